#include "kernels/internal/vector_paths.hpp"

#include "kernels/internal/store_policy.hpp"

// SSE2 is part of the x86-64 baseline for which the library is built; AVX2 code is compiled
// beside it in functions marked for that target and run only where the processor has it.
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define SOBOL_HAVE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
#define SOBOL_HAVE_AVX2 1
#endif
#endif

namespace sobol::internal {

Isa widestIsa() noexcept {
#if defined(SOBOL_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2") != 0) {
        return Isa::kAvx2;
    }
#endif
#if defined(SOBOL_HAVE_SSE2)
    return Isa::kSse2;
#else
    return Isa::kScalar;
#endif
}

#if defined(SOBOL_HAVE_SSE2)

namespace {

// One 64-byte line, four 16-byte vectors: dst = src ^ mask, streamed past the cache or stored.
template <bool Stream>
inline void xorLine(std::uint64_t* dst, const std::uint64_t* src, __m128i mask) noexcept {
    const auto* from = reinterpret_cast<const __m128i*>(src);
    auto* to = reinterpret_cast<__m128i*>(dst);
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(from), mask);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(from + 1), mask);
    const __m128i c = _mm_xor_si128(_mm_loadu_si128(from + 2), mask);
    const __m128i d = _mm_xor_si128(_mm_loadu_si128(from + 3), mask);
    if constexpr (Stream) {
        _mm_stream_si128(to, a);
        _mm_stream_si128(to + 1, b);
        _mm_stream_si128(to + 2, c);
        _mm_stream_si128(to + 3, d);
    } else {
        _mm_storeu_si128(to, a);
        _mm_storeu_si128(to + 1, b);
        _mm_storeu_si128(to + 2, c);
        _mm_storeu_si128(to + 3, d);
    }
}

template <bool Stream>
std::uint64_t xorLines(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                       std::uint64_t length) noexcept {
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(value));
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues) {
        xorLine<Stream>(dst + j, src + j, mask);
    }
    return j;
}

}  // namespace

std::uint64_t xorLinesSse2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                           std::uint64_t length, bool stream) noexcept {
    return stream ? xorLines<true>(dst, src, value, length)
                  : xorLines<false>(dst, src, value, length);
}

std::uint64_t zeroLinesStreamed(void* dst, std::uint64_t length) noexcept {
    const __m128i zero = _mm_setzero_si128();
    auto* line = static_cast<__m128i*>(dst);
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues, line += 4) {
        _mm_stream_si128(line, zero);
        _mm_stream_si128(line + 1, zero);
        _mm_stream_si128(line + 2, zero);
        _mm_stream_si128(line + 3, zero);
    }
    return j;
}

void fenceStreamedStores() noexcept {
    _mm_sfence();
}

#else

std::uint64_t xorLinesSse2(std::uint64_t* /*dst*/, const std::uint64_t* /*src*/,
                           std::uint64_t /*value*/, std::uint64_t /*length*/,
                           bool /*stream*/) noexcept {
    return 0;
}

std::uint64_t zeroLinesStreamed(void* /*dst*/, std::uint64_t /*length*/) noexcept {
    return 0;
}

void fenceStreamedStores() noexcept {}

#endif

#if defined(SOBOL_HAVE_AVX2)

__attribute__((target("avx2"))) std::uint64_t xorLinesAvx2(std::uint64_t* dst,
                                                           const std::uint64_t* src,
                                                           std::uint64_t value,
                                                           std::uint64_t length) noexcept {
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(value));
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues) {
        const auto* from = reinterpret_cast<const __m256i*>(src + j);
        auto* to = reinterpret_cast<__m256i*>(dst + j);
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(from), mask);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(from + 1), mask);
        _mm256_storeu_si256(to, a);
        _mm256_storeu_si256(to + 1, b);
    }
    return j;
}

namespace {

constexpr double kTwoTo52 = 4503599627370496.0;
constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

}  // namespace

// While the chunk goes on with the run of consecutive indices that ends at `before`, entry j
// continues it exactly when its value lies in [before + 1 + j, before + 2 + j), bounds that
// doubles hold exactly below 2^53; such entries need no conversion. Past the run, values in
// [0, 2^52) are truncated and read off the mantissa of t + 2^52, which is exact there, and a
// group of four with any other value goes through listedIndex lane by lane, so the mapping of
// every value stays the one of listedIndex. Each value is loaded once.
__attribute__((target("avx2"))) std::uint64_t convertListAvx2(const double* values,
                                                              std::uint64_t count,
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

#else

std::uint64_t xorLinesAvx2(std::uint64_t* /*dst*/, const std::uint64_t* /*src*/,
                           std::uint64_t /*value*/, std::uint64_t /*length*/) noexcept {
    return 0;
}

std::uint64_t convertListAvx2(const double* /*values*/, std::uint64_t /*count*/,
                              std::uint64_t /*before*/, bool /*hasBefore*/,
                              ListChunk& /*chunk*/) noexcept {
    return 0;
}

#endif

}  // namespace sobol::internal
