#include "kernels/unit_interval.hpp"

#include <cmath>
#include <cstring>

#include "kernels/internal/dispatch.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SOBOL_UNIT_SSE2 1
#endif
#if defined(SOBOL_UNIT_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SOBOL_UNIT_AVX2 1
#endif

namespace sobol {

namespace {

// Each value becomes the integer u = (v >> shift) | low (below 2^53), then u * scale. In the
// vector paths u is converted exactly in two 32-bit halves: the low half as 2^52 + lo by its bit
// pattern, the high half as 2^84 + hi * 2^32, and (high - (2^84 + 2^52)) + low is u exactly.
constexpr std::uint64_t kLowExponent = 0x4330000000000000ULL;   // 2^52
constexpr std::uint64_t kHighExponent = 0x4530000000000000ULL;  // 2^84
constexpr double kBias = 0x1.00000001p84;                       // 2^84 + 2^52

struct Conversion {
    int shift;
    std::uint64_t low;
    double scale;
};

Conversion conversionFor(unsigned bits, Interval interval) noexcept {
    if (interval == Interval::kHalfOpen) {
        return {64 - static_cast<int>(bits), 0, std::ldexp(1.0, -static_cast<int>(bits))};
    }
    const int cell = bits < 52 ? static_cast<int>(bits) : 52;
    // (top c bits) * 2 + 1 over 2^(c + 1): the bit below the top c is overwritten by the 1.
    return {63 - cell, 1, std::ldexp(1.0, -(cell + 1))};
}

#if defined(SOBOL_UNIT_SSE2)
std::uint64_t convertSse2(const std::uint64_t* values, double* out, std::uint64_t count,
                          const Conversion& c) noexcept {
    const __m128i low = _mm_set1_epi64x(static_cast<long long>(c.low));
    const __m128i mask32 = _mm_set1_epi64x(0xFFFFFFFFLL);
    const __m128i lowExp = _mm_set1_epi64x(static_cast<long long>(kLowExponent));
    const __m128i highExp = _mm_set1_epi64x(static_cast<long long>(kHighExponent));
    const __m128d bias = _mm_set1_pd(kBias);
    const __m128d scale = _mm_set1_pd(c.scale);
    const __m128i shift = _mm_cvtsi32_si128(c.shift);
    std::uint64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i u = _mm_or_si128(_mm_srl_epi64(v, shift), low);
        const __m128d lo = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(u, mask32), lowExp));
        const __m128d hi = _mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(u, 32), highExp));
        const __m128d d = _mm_add_pd(_mm_sub_pd(hi, bias), lo);
        _mm_storeu_pd(out + i, _mm_mul_pd(d, scale));
    }
    return i;
}
#endif

#if defined(SOBOL_UNIT_AVX2)
__attribute__((target("avx2"))) std::uint64_t convertAvx2(const std::uint64_t* values, double* out,
                                                          std::uint64_t count,
                                                          const Conversion& c) noexcept {
    const __m256i low = _mm256_set1_epi64x(static_cast<long long>(c.low));
    const __m256i mask32 = _mm256_set1_epi64x(0xFFFFFFFFLL);
    const __m256i lowExp = _mm256_set1_epi64x(static_cast<long long>(kLowExponent));
    const __m256i highExp = _mm256_set1_epi64x(static_cast<long long>(kHighExponent));
    const __m256d bias = _mm256_set1_pd(kBias);
    const __m256d scale = _mm256_set1_pd(c.scale);
    const __m128i shift = _mm_cvtsi32_si128(c.shift);
    std::uint64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
        const __m256i u = _mm256_or_si256(_mm256_srl_epi64(v, shift), low);
        const __m256d lo =
            _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(u, mask32), lowExp));
        const __m256d hi = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(u, 32), highExp));
        const __m256d d = _mm256_add_pd(_mm256_sub_pd(hi, bias), lo);
        _mm256_storeu_pd(out + i, _mm256_mul_pd(d, scale));
    }
    return i;
}
#endif

}  // namespace

void toUnitInterval(const std::uint64_t* values, double* out, std::uint64_t count, unsigned bits,
                    Interval interval) noexcept {
    const Conversion c = conversionFor(bits, interval);
    std::uint64_t i = 0;
    const internal::Isa isa = internal::activeIsa();
#if defined(SOBOL_UNIT_AVX2)
    if (isa >= internal::Isa::kAvx2) {
        i = convertAvx2(values, out, count, c);
    }
#endif
#if defined(SOBOL_UNIT_SSE2)
    if (isa >= internal::Isa::kSse2) {
        i += convertSse2(values + i, out + i, count - i, c);
    }
#else
    static_cast<void>(isa);
#endif
    // Through memcpy: `out` may hold the very bytes of `values`.
    for (; i < count; ++i) {
        std::uint64_t v = 0;
        std::memcpy(&v, values + i, sizeof v);
        const double d = static_cast<double>((v >> c.shift) | c.low) * c.scale;
        std::memcpy(out + i, &d, sizeof d);
    }
}

}  // namespace sobol
