// vornFunction: the direction numbers of one dimension in, their N-by-N bit matrix out.
//
// Column j of the result holds the N low bits of direction number j, bit N-1 in row 0 down to
// bit 0 in row N-1; bits 64 and above count as zero. The matrix is stored column by column and
// filled from its last column back to its first, each position written once: in a column, the
// bit rows from the bottom up (four rows of a nibble go in one store of 32 bytes), then the zero
// rows above bit 63, which in a matrix of 12 MiB or more go out in streaming stores that bypass
// the cache. The module stands on its own: it calls nothing of the kernels that it carries.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "host/vorn.h"
#include "host/zel.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define SOBOL_ENTRY_STREAMS 1
#endif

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

// Matrices of this many bytes and more have their zero rows streamed past the cache: at 12 MiB
// streamed and ordinary stores cost about the same, and beyond it the matrix leaves the cache to
// the rest of the host's work.
constexpr uint64_t kStreamingBytes = uint64_t{12} << 20;

// `count` zero doubles from `dst`; with `streaming`, the whole 64-byte lines among them in
// streamed stores (SSE2, part of the x86-64 baseline), the values before and after them in
// ordinary ones, so that no line is written partly past the cache.
void zeroDoubles(double* dst, uint64_t count, bool streaming) {
    uint64_t done = 0;
#if SOBOL_ENTRY_STREAMS
    constexpr uint64_t kLineDoubles = 8;
    if (streaming && count >= 2 * kLineDoubles) {
        const auto misalign = (reinterpret_cast<uintptr_t>(dst) / 8U) % kLineDoubles;
        done = (kLineDoubles - misalign) % kLineDoubles;
        std::memset(dst, 0, done * sizeof(double));
        const __m128i zero = _mm_setzero_si128();
        for (; done + kLineDoubles <= count; done += kLineDoubles) {
            auto* line = reinterpret_cast<__m128i*>(dst + done);
            _mm_stream_si128(line, zero);
            _mm_stream_si128(line + 1, zero);
            _mm_stream_si128(line + 2, zero);
            _mm_stream_si128(line + 3, zero);
        }
    }
#else
    (void)streaming;
#endif
    std::memset(dst + done, 0, (count - done) * sizeof(double));
}

// Orders the streamed stores before the host reads the matrix.
void fenceStreamedStores() {
#if SOBOL_ENTRY_STREAMS
    _mm_sfence();
#endif
}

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
    zeroDoubles(column, static_cast<uint64_t>(out - column), streaming);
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
    const bool streaming = n * n * sizeof(double) >= kStreamingBytes;  // fits: the matrix exists
    for (uint64_t j = n; j-- > 0;) {
        fillColumn(values + j * n, n, directions[j], streaming);
    }
    if (streaming) {
        fenceStreamedStores();
    }
}
