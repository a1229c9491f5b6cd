// A Gray-code run as records on the AVX2 path (gray_runs.cpp; the job kGrayRunRecords).
#include <bit>
#include <cstdint>

#include "kernels/internal/vector_isa.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

#if defined(SOBOL_HAVE_AVX2)

// Builds each record from the one before it by XOR with a single table row, so record 0 must
// already be in place. Returns how many leading columns of each record were done; the dimCount % 4
// columns after them stay unwritten in records 1 and up.
SOBOL_AVX2 std::uint64_t grayRunRecordsAvx2(std::uint64_t first, std::uint64_t pointCount,
                                            std::uint64_t dimCount, const std::uint64_t* table,
                                            std::uint64_t* records) noexcept {
    const std::uint64_t vectors = dimCount / 4;
    std::uint64_t* record = records;
    for (std::uint64_t i = 1; i < pointCount; ++i) {
        // Gray codes of neighbouring indices differ in one bit, the lowest set bit of the larger
        // index: for first = 5 and i = 1, index 6 picks row 1.
        const auto* row = reinterpret_cast<const __m256i*>(
            table + static_cast<std::uint64_t>(std::countr_zero(first + i)) * dimCount);
        const auto* from = reinterpret_cast<const __m256i*>(record);
        record += dimCount;
        auto* to = reinterpret_cast<__m256i*>(record);
        // Rounds down to an even vector count: dimCount = 13 gives 3 vectors, two taken by the
        // loop and one by the step after it, so 12 is returned.
        const __m256i* const end = from + (vectors & ~std::uint64_t{1});
        for (; from != end; from += 2, row += 2, to += 2) {
            const __m256i v0 = _mm256_xor_si256(_mm256_loadu_si256(from), _mm256_loadu_si256(row));
            const __m256i v1 =
                _mm256_xor_si256(_mm256_loadu_si256(from + 1), _mm256_loadu_si256(row + 1));
            _mm256_storeu_si256(to, v0);
            _mm256_storeu_si256(to + 1, v1);
        }
        if ((vectors & 1U) != 0) {
            _mm256_storeu_si256(
                to, _mm256_xor_si256(_mm256_loadu_si256(from), _mm256_loadu_si256(row)));
        }
    }
    return 4 * vectors;
}

#endif

}  // namespace

constexpr PathRoutines<GrayRunRecords> kGrayRunRecords = {kNothing<GrayRunRecords>, nullptr,
                                                          SOBOL_AVX2_ROUTINE(grayRunRecordsAvx2)};

}  // namespace sobol::internal
