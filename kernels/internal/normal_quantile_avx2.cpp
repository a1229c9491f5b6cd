// ndtri's AVX2 routine: four lanes, fused multiply-adds. This file alone is compiled for AVX2 and
// FMA (kernels/CMakeLists.txt); it is called only where the processor has both
// (normalQuantileAvx2), and every function it makes is its own (templates on Avx2Ops).
#include <cstddef>
#include <cstdint>

#include "kernels/internal/normal_quantile_paths.hpp"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include "kernels/internal/normal_quantile_math.hpp"

namespace sobol::internal {

namespace {

struct Avx2Ops {
    using V = __m256d;
    using Mask = __m256d;
    static constexpr bool kFused = true;
    static constexpr unsigned kWidth = 4;
    static V splat(double x) noexcept { return _mm256_set1_pd(x); }
    static V load(const double* p) noexcept { return _mm256_loadu_pd(p); }
    static void store(double* p, V x) noexcept { _mm256_storeu_pd(p, x); }
    static V mulAdd(V a, V b, V c) noexcept { return _mm256_fmadd_pd(a, b, c); }
    static V sqrt(V x) noexcept { return _mm256_sqrt_pd(x); }
    static V keepBits(V x, std::uint64_t mask) noexcept {
        return _mm256_and_pd(x,
                             _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(mask))));
    }
    static V exponentField(V x) noexcept {
        const __m256i field = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52),
                                               _mm256_set1_epi64x(0x7FF));
        const __m256i biased = _mm256_or_si256(field, _mm256_set1_epi64x(0x4330000000000000));
        return _mm256_sub_pd(_mm256_castsi256_pd(biased), _mm256_set1_pd(0x1p52));
    }
    static V mantissa(V x) noexcept {
        const __m256i bits =
            _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x000FFFFFFFFFFFFF));
        return _mm256_castsi256_pd(_mm256_or_si256(bits, _mm256_set1_epi64x(0x3FF0000000000000)));
    }
    static V powerOfTwo(V j) noexcept {
        const V shifted = _mm256_add_pd(j, _mm256_set1_pd(0x1p52 + 1023.0));
        return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(shifted), 52));
    }
    static Mask less(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static Mask lessEqual(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Mask equal(V a, V b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static V select(Mask mask, V ifTrue, V ifFalse) noexcept {
        return _mm256_blendv_pd(ifFalse, ifTrue, mask);
    }
    static unsigned laneBits(Mask mask) noexcept {
        return static_cast<unsigned>(_mm256_movemask_pd(mask));
    }
    // The lanes that are not central moved to the front by a permutation from a table of the 16
    // masks, stored whole, the count moved past them: no branch.
    static unsigned list(V x, unsigned at, double* values, std::uint32_t* listed) noexcept;
};

struct Compression {
    alignas(32) std::uint32_t words[16][8];  // the 32-bit lanes that bring the kept doubles first
    std::uint32_t lanes[16];                 // the kept lanes' numbers, a byte each
};

constexpr Compression kCompression = [] {
    Compression c{};
    for (std::size_t mask = 0; mask < 16; ++mask) {
        std::size_t kept = 0;
        for (std::uint32_t lane = 0; lane < 4; ++lane) {
            if ((mask >> lane & 1U) != 0) {
                c.words[mask][2 * kept] = 2 * lane;
                c.words[mask][2 * kept + 1] = 2 * lane + 1;
                c.lanes[mask] |= lane << (8 * kept);
                ++kept;
            }
        }
    }
    return c;
}();

unsigned Avx2Ops::list(V x, unsigned at, double* values, std::uint32_t* listed) noexcept {
    const unsigned outside = ~laneBits(normal_quantile::isCentral<Avx2Ops>(x)) & 15U;
    const __m256i words =
        _mm256_load_si256(reinterpret_cast<const __m256i*>(kCompression.words[outside]));
    _mm256_storeu_pd(values,
                     _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), words)));
    const __m128i lanes =
        _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(kCompression.lanes[outside])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(listed),
                     _mm_add_epi32(lanes, _mm_set1_epi32(static_cast<int>(at))));
    return static_cast<unsigned>(__builtin_popcount(outside));
}

}  // namespace

std::uint64_t normalQuantileAvx2Fma(const double* p, double* z, std::uint64_t count) noexcept {
    // Two vectors side by side for the central formula and the tail's.
    normal_quantile::run<normal_quantile::TwiceOps<Avx2Ops>>(p, z, count);
    return count;
}

}  // namespace sobol::internal

#else

namespace sobol::internal {

std::uint64_t normalQuantileAvx2Fma(const double* /*p*/, double* /*z*/,
                                    std::uint64_t /*count*/) noexcept {
    return 0;
}

}  // namespace sobol::internal

#endif
