// vornFunction: the direction numbers of one dimension in, their N-by-N bit matrix out.
//
// Column j of the result holds the N low bits of direction number j, bit N-1 in row 0 down to
// bit 0 in row N-1; bits 64 and above count as zero. The matrix is stored column by column and
// filled from its last column back to its first, each position written once: in a column, the
// bit rows from the bottom up (four rows of a nibble go in one store of 32 bytes), then the zero
// rows above bit 63, which in a matrix of the kernels' streaming size (12 MiB) or more go out in
// streaming stores that bypass the cache.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "host/vorn.h"
#include "host/zel.h"
#include "kernels/internal/store_policy.hpp"
#include "kernels/point_kernels.hpp"

extern "C" VORN_EXPORT void vornFunction(int32_t outputCount, ZelArray* outputs[],
                                         int32_t inputCount, const ZelArray* inputs[]);

static_assert(std::is_same_v<decltype(vornFunction), VornFunction>);

namespace {

constexpr uint64_t kOneBits = std::bit_cast<uint64_t>(1.0);
static_assert(std::bit_cast<uint64_t>(0.0) == 0);

// The four doubles of a nibble, highest bit first: the rows its bits take in a column.
struct NibbleRows {
    double rows[16][4];
};
constexpr NibbleRows kNibbleRows = [] {
    NibbleRows t{};
    for (unsigned b = 0; b < 16; ++b) {
        for (unsigned r = 0; r < 4; ++r) {
            t.rows[b][r] = ((b >> (3 - r)) & 1U) != 0 ? 1.0 : 0.0;
        }
    }
    return t;
}();

// Column of `n` doubles from the bits of `v`: position n-1-k gets bit k, rows above bit 63 zero.
// Written from the bottom up, four rows per nibble, then the rows left above.
inline void fillColumn(double* column, uint64_t n, uint64_t v, bool streaming) {
    const uint64_t bitRows = n < 64 ? n : 64;
    double* out = column + n;
    uint64_t k = 0;
    for (; k + 4 <= bitRows; k += 4) {
        out -= 4;
        std::memcpy(out, kNibbleRows.rows[v & 0xFU], sizeof kNibbleRows.rows[0]);
        v >>= 4U;
    }
    for (; k < bitRows; ++k) {
        // 0 or all ones, masked down to the bits of 1.0: no branch, no conversion.
        *--out = std::bit_cast<double>((uint64_t{0} - (v & 1U)) & kOneBits);
        v >>= 1U;
    }
    sobol::internal::zeroValues(column, static_cast<uint64_t>(out - column), streaming);
}

}  // namespace

extern "C" VORN_EXPORT void vornFunction(int32_t /*outputCount*/, ZelArray* outputs[],
                                         int32_t inputCount, const ZelArray* inputs[]) {
    if (inputCount < 1) {
        zelReportError("bitmatrix:noInput",
                       "expected the direction numbers as input 1, but no input was given");
        return;
    }
    const ZelArray* input = inputs[0];
    if (zelClassOf(input) != ZEL_UINT64) {
        zelReportError("bitmatrix:notUint64",
                       "the direction numbers must be unsigned 64-bit integers");
        return;
    }
    const auto* directions = static_cast<const uint64_t*>(zelData(input));
    const uint64_t n = zelElementCount(input);

    ZelArray* matrix = zelNewDoubleMatrix(n, n, ZEL_REAL);
    if (matrix == nullptr) {
        char message[120];
        std::snprintf(message, sizeof message,
                      "the host cannot create the %" PRIu64 "-by-%" PRIu64 " bit matrix", n, n);
        zelReportError("bitmatrix:tooLarge", message);
        return;
    }
    outputs[0] = matrix;
    if (n == 0) {
        return;
    }

    auto* values = static_cast<double*>(zelData(matrix));
    const bool streaming =
        sobol::internal::streamsOutput(n * n * sizeof(double));  // fits: the matrix exists
    for (uint64_t j = n; j-- > 0;) {
        fillColumn(values + j * n, n, directions[j], streaming);
    }
    if (streaming) {
        sobol::streamingFence();  // the streamed stores are done before the host reads the matrix
    }
}
