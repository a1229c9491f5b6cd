// ndtri's AVX-512 routine: eight lanes, fused multiply-adds, the lanes' masks in mask registers.
// The same operations as the AVX2 routine, so the same bits. This file alone is compiled for
// AVX-512 (F and VL; kernels/CMakeLists.txt); it is called only where the processor has them
// (normalQuantileAvx2), and every function it makes is its own (templates on Avx512Ops).
#include <cstdint>

#include "kernels/internal/normal_quantile_paths.hpp"

#if defined(__AVX512F__) && defined(__AVX512VL__)
// GCC 12's AVX-512 intrinsics read an undefined vector on purpose (as the source of lanes that
// are overwritten) and warn of it where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "kernels/internal/normal_quantile_math.hpp"

namespace sobol::internal {

namespace {

struct Avx512Ops {
    using V = __m512d;
    using Mask = __mmask8;
    static constexpr bool kFused = true;
    static constexpr unsigned kWidth = 8;
    static __m512i bits(V x) noexcept { return _mm512_castpd_si512(x); }
    static V splat(double x) noexcept { return _mm512_set1_pd(x); }
    static V load(const double* p) noexcept { return _mm512_loadu_pd(p); }
    static void store(double* p, V x) noexcept { _mm512_storeu_pd(p, x); }
    static V mulAdd(V a, V b, V c) noexcept { return _mm512_fmadd_pd(a, b, c); }
    static V sqrt(V x) noexcept { return _mm512_sqrt_pd(x); }
    static V keepBits(V x, std::uint64_t mask) noexcept {
        return _mm512_castsi512_pd(
            _mm512_and_si512(bits(x), _mm512_set1_epi64(static_cast<long long>(mask))));
    }
    static V exponentField(V x) noexcept {
        const __m512i field =
            _mm512_and_si512(_mm512_srli_epi64(bits(x), 52), _mm512_set1_epi64(0x7FF));
        const __m512i biased = _mm512_or_si512(field, _mm512_set1_epi64(0x4330000000000000));
        return _mm512_sub_pd(_mm512_castsi512_pd(biased), _mm512_set1_pd(0x1p52));
    }
    static V mantissa(V x) noexcept {
        const __m512i kept = _mm512_and_si512(bits(x), _mm512_set1_epi64(0x000FFFFFFFFFFFFF));
        return _mm512_castsi512_pd(_mm512_or_si512(kept, _mm512_set1_epi64(0x3FF0000000000000)));
    }
    static V powerOfTwo(V j) noexcept {
        const V shifted = _mm512_add_pd(j, _mm512_set1_pd(0x1p52 + 1023.0));
        return _mm512_castsi512_pd(_mm512_slli_epi64(bits(shifted), 52));
    }
    static Mask less(V a, V b) noexcept { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static Mask lessEqual(V a, V b) noexcept { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
    static Mask equal(V a, V b) noexcept { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static V select(Mask mask, V ifTrue, V ifFalse) noexcept {
        return _mm512_mask_blend_pd(mask, ifFalse, ifTrue);
    }
    // The lanes that are not central compressed to the front in registers and stored whole.
    static unsigned list(V x, unsigned at, double* values, std::uint32_t* listed) noexcept {
        const auto outside = static_cast<__mmask8>(~normal_quantile::isCentral<Avx512Ops>(x));
        _mm512_storeu_pd(values, _mm512_maskz_compress_pd(outside, x));
        const __m256i lanes = _mm256_add_epi32(_mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0),
                                               _mm256_set1_epi32(static_cast<int>(at)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(listed),
                            _mm256_maskz_compress_epi32(outside, lanes));
        return static_cast<unsigned>(__builtin_popcount(outside));
    }
};

}  // namespace

std::uint64_t normalQuantileAvx512(const double* p, double* z, std::uint64_t count) noexcept {
    // Two vectors side by side for the central formula, four for the tail's long chain of steps
    // (AVX-512 has registers for them).
    normal_quantile::run<normal_quantile::TwiceOps<Avx512Ops>,
                         normal_quantile::TwiceOps<normal_quantile::TwiceOps<Avx512Ops>>>(p, z,
                                                                                          count);
    return count;
}

}  // namespace sobol::internal

#else

namespace sobol::internal {

std::uint64_t normalQuantileAvx512(const double* /*p*/, double* /*z*/,
                                   std::uint64_t /*count*/) noexcept {
    return 0;
}

}  // namespace sobol::internal

#endif
