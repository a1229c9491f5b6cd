// Listed indices on the vector paths (listed_indices.cpp): the conversion of a chunk of the list,
// the length of a run of consecutive values, and the XOR stores of a run's lines while its values
// follow on (the jobs kConvertList, kConsecutiveValues and kXorListedLines).
#include <cstdint>

#include "kernels/internal/listed_chunk.hpp"
#include "kernels/internal/store_policy.hpp"
#include "kernels/internal/vector_isa.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

#if defined(SOBOL_HAVE_AVX2)

constexpr double kTwoTo52 = 4503599627370496.0;

// While the chunk goes on with the run of consecutive indices that ends at `before`, entry j
// continues it exactly when its value lies in [before + 1 + j, before + 2 + j), bounds that
// doubles hold exactly below 2^53; such entries need no conversion. Past the run, values in
// [0, 2^52) are truncated and read off the mantissa of t + 2^52, which is exact there, and a
// group of four with any other value goes through listedIndex lane by lane, so the mapping of
// every value stays the one of listedIndex. Each value is loaded once.
SOBOL_AVX2 std::uint64_t convertListAvx2(const double* values, std::uint64_t count,
                                         std::uint64_t before, bool hasBefore,
                                         ListChunk& chunk) noexcept {
    const __m256i one = _mm256_set1_epi64x(1);
    std::uint64_t j = 0;
    __m256d value = _mm256_setzero_pd();
    bool loaded = false;  // whether `value` holds the group at j, loaded by the run's loop
    if (hasBefore && before < kTwoTo53 - 2 * kChunk) {
        const std::uint64_t next = before + 1;
        __m256i expected = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(next)),
                                            _mm256_set_epi64x(3, 2, 1, 0));
        const auto low0 = static_cast<double>(next);
        __m256d low = _mm256_add_pd(_mm256_set1_pd(low0), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
        const __m256d oneD = _mm256_set1_pd(1.0);
        const __m256d fourD = _mm256_set1_pd(4.0);
        const __m256i four = _mm256_set1_epi64x(4);
        for (; j + 4 <= count; j += 4) {
            value = _mm256_loadu_pd(values + j);
            const __m256d inside =
                _mm256_and_pd(_mm256_cmp_pd(value, low, _CMP_GE_OQ),
                              _mm256_cmp_pd(value, _mm256_add_pd(low, oneD), _CMP_LT_OQ));
            if (_mm256_movemask_pd(inside) != 0xF) {
                loaded = true;
                break;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.index + j), expected);
            expected = _mm256_add_epi64(expected, four);
            low = _mm256_add_pd(low, fourD);
        }
        for (std::uint64_t w = 0; w < j / 64; ++w) {
            chunk.follows[w] = ~std::uint64_t{0};
        }
        before += j;
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d magic = _mm256_set1_pd(kTwoTo52);
    const __m256i magicBits = _mm256_castpd_si256(magic);
    // The index before each lane of the next group sits in lane 3 of `last`.
    __m256i last = _mm256_set1_epi64x(static_cast<long long>(before));
    // The bits of follows[j / 64], kept out of memory until the word is full; those of the
    // run's entries before j are set.
    std::uint64_t flags = (std::uint64_t{1} << (j % 64)) - 1;
    for (; j + 4 <= count; j += 4) {
        if (!loaded) {
            value = _mm256_loadu_pd(values + j);
        }
        loaded = false;
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(value, zero, _CMP_GE_OQ),
                                              _mm256_cmp_pd(value, magic, _CMP_LT_OQ));
        __m256i index;
        if (_mm256_movemask_pd(inRange) == 0xF) {
            const __m256d whole = _mm256_round_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            index = _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(whole, magic)), magicBits);
        } else {
            alignas(32) double lanes[4];
            alignas(32) std::uint64_t converted[4];
            _mm256_store_pd(lanes, value);
            for (int l = 0; l < 4; ++l) {
                converted[l] = listedIndex(lanes[l]);
            }
            index = _mm256_load_si256(reinterpret_cast<const __m256i*>(converted));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.index + j), index);
        // [last[3], index[0], index[1], index[2]]
        const __m256i previous = _mm256_blend_epi32(_mm256_permute4x64_epi64(index, 0x90),
                                                    _mm256_permute4x64_epi64(last, 0xFF), 0x03);
        const auto bits = static_cast<unsigned>(_mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(index, _mm256_add_epi64(previous, one)))));
        flags |= static_cast<std::uint64_t>(bits) << (j % 64);
        if (j % 64 == 60) {
            chunk.follows[j / 64] = flags;
            flags = 0;
        }
        last = index;
    }
    if (j % 64 != 0) {
        chunk.follows[j / 64] = flags;
    }
    return j;
}

// Sixteen entries at a time, four vectors compared with the values they must hold; one test of
// the four masks per group.
SOBOL_AVX2 std::uint64_t consecutiveValuesAvx2(const double* values, std::uint64_t count,
                                               double first) noexcept {
    __m256d e0 = _mm256_add_pd(_mm256_set1_pd(first), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    __m256d e1 = _mm256_add_pd(e0, _mm256_set1_pd(4.0));
    __m256d e2 = _mm256_add_pd(e0, _mm256_set1_pd(8.0));
    __m256d e3 = _mm256_add_pd(e0, _mm256_set1_pd(12.0));
    const __m256d sixteen = _mm256_set1_pd(16.0);
    std::uint64_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m256d a = _mm256_cmp_pd(_mm256_loadu_pd(values + j), e0, _CMP_EQ_OQ);
        const __m256d b = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 4), e1, _CMP_EQ_OQ);
        const __m256d c = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 8), e2, _CMP_EQ_OQ);
        const __m256d d = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 12), e3, _CMP_EQ_OQ);
        if (_mm256_movemask_pd(_mm256_and_pd(_mm256_and_pd(a, b), _mm256_and_pd(c, d))) != 0xF) {
            break;
        }
        e0 = _mm256_add_pd(e0, sixteen);
        e1 = _mm256_add_pd(e1, sixteen);
        e2 = _mm256_add_pd(e2, sixteen);
        e3 = _mm256_add_pd(e3, sixteen);
    }
    return j;
}

template <bool Stream>
SOBOL_AVX2 std::uint64_t xorListedLines(std::uint64_t* dst, const std::uint64_t* src,
                                        std::uint64_t value, std::uint64_t length,
                                        const double* values, double first) noexcept {
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(value));
    __m256d e0 = _mm256_add_pd(_mm256_set1_pd(first), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    __m256d e1 = _mm256_add_pd(e0, _mm256_set1_pd(4.0));
    const __m256d eight = _mm256_set1_pd(8.0);
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues) {
        const __m256d a = _mm256_cmp_pd(_mm256_loadu_pd(values + j), e0, _CMP_EQ_OQ);
        const __m256d b = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 4), e1, _CMP_EQ_OQ);
        if (_mm256_movemask_pd(_mm256_and_pd(a, b)) != 0xF) {
            break;
        }
        e0 = _mm256_add_pd(e0, eight);
        e1 = _mm256_add_pd(e1, eight);
        const auto* from = reinterpret_cast<const __m256i*>(src + j);
        auto* to = reinterpret_cast<__m256i*>(dst + j);
        const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(from), mask);
        const __m256i y = _mm256_xor_si256(_mm256_loadu_si256(from + 1), mask);
        if constexpr (Stream) {
            _mm256_stream_si256(to, x);
            _mm256_stream_si256(to + 1, y);
        } else {
            _mm256_storeu_si256(to, x);
            _mm256_storeu_si256(to + 1, y);
        }
    }
    return j;
}

// A line's eight values are compared before its stores, so that no slot of an entry that
// breaks the run is written.
SOBOL_AVX2 std::uint64_t xorListedLinesAvx2(std::uint64_t* dst, const std::uint64_t* src,
                                            std::uint64_t value, std::uint64_t length,
                                            const double* values, double first,
                                            bool stream) noexcept {
    return stream ? xorListedLines<true>(dst, src, value, length, values, first)
                  : xorListedLines<false>(dst, src, value, length, values, first);
}

#endif

}  // namespace

constexpr PathRoutines<ConvertList> kConvertList = {kNothing<ConvertList>, nullptr,
                                                    SOBOL_AVX2_ROUTINE(convertListAvx2)};
constexpr PathRoutines<ConsecutiveValues> kConsecutiveValues = {
    kNothing<ConsecutiveValues>, nullptr, SOBOL_AVX2_ROUTINE(consecutiveValuesAvx2)};
constexpr PathRoutines<XorListedLines> kXorListedLines = {kNothing<XorListedLines>, nullptr,
                                                          SOBOL_AVX2_ROUTINE(xorListedLinesAvx2)};

}  // namespace sobol::internal
