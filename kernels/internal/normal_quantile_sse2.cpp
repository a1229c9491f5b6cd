// ndtri's SSE2 routine (two lanes, no fused multiply-add: the scalar path's roundings), and the
// choice of the AVX2 path's routine.
#include <cstdint>

#include "kernels/internal/dispatch.hpp"
#include "kernels/internal/normal_quantile_paths.hpp"
#include "kernels/internal/vector_paths.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

#include "kernels/internal/normal_quantile_math.hpp"

namespace sobol::internal {

namespace {

// The operations normal_quantile::run is instantiated with. A Mask lane is all ones or all zeros,
// as the SSE2 comparisons leave it, and select depends on that to merge bit by bit.
struct Sse2Ops {
    using V = __m128d;
    using Mask = __m128d;
    static constexpr bool kFused = false;
    static constexpr unsigned kWidth = 2;
    static V splat(double x) noexcept { return _mm_set1_pd(x); }
    static V load(const double* p) noexcept { return _mm_loadu_pd(p); }
    static void store(double* p, V x) noexcept { _mm_storeu_pd(p, x); }
    static V mulAdd(V a, V b, V c) noexcept { return _mm_add_pd(_mm_mul_pd(a, b), c); }
    static V sqrt(V x) noexcept { return _mm_sqrt_pd(x); }
    static V keepBits(V x, std::uint64_t mask) noexcept {
        return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(mask))));
    }
    // SSE2 cannot convert 64-bit integers to doubles, so the eleven exponent bits are placed in
    // the mantissa of 2^52 and 2^52 is subtracted, which is exact. The sign is dropped and the
    // bias kept: 1.0 and -1.0 both give 1023.0, zero and subnormals 0.0.
    static V exponentField(V x) noexcept {
        const __m128i field =
            _mm_and_si128(_mm_srli_epi64(_mm_castpd_si128(x), 52), _mm_set1_epi64x(0x7FF));
        const __m128i biased = _mm_or_si128(field, _mm_set1_epi64x(0x4330000000000000));
        return _mm_sub_pd(_mm_castsi128_pd(biased), _mm_set1_pd(0x1p52));
    }
    // Sign and exponent are replaced by those of 1.0, so a normal x lands in [1, 2): 12.0 = 1.5 *
    // 2^3 gives 1.5. Zero gives 1.0.
    static V mantissa(V x) noexcept {
        const __m128i bits =
            _mm_and_si128(_mm_castpd_si128(x), _mm_set1_epi64x(0x000FFFFFFFFFFFFF));
        return _mm_castsi128_pd(_mm_or_si128(bits, _mm_set1_epi64x(0x3FF0000000000000)));
    }
    // j must be a whole number from -1022 to 1023. Doubles from 2^52 to 2^53 are 1 apart, so the
    // sum holds j + 1023 in its lowest bits, and the shift moves that into the exponent field: j =
    // -1 leaves 1022 there, which is 0.5.
    static V powerOfTwo(V j) noexcept {
        const V shifted = _mm_add_pd(j, _mm_set1_pd(0x1p52 + 1023.0));
        return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(shifted), 52));
    }
    static Mask less(V a, V b) noexcept { return _mm_cmplt_pd(a, b); }
    static Mask lessEqual(V a, V b) noexcept { return _mm_cmple_pd(a, b); }
    static Mask equal(V a, V b) noexcept { return _mm_cmpeq_pd(a, b); }
    static V select(Mask mask, V ifTrue, V ifFalse) noexcept {
        return _mm_or_pd(_mm_and_pd(mask, ifTrue), _mm_andnot_pd(mask, ifFalse));
    }
    static unsigned laneBits(Mask mask) noexcept {
        return static_cast<unsigned>(_mm_movemask_pd(mask));
    }
    // Both lanes written, the count moved past those that are not central: no branch.
    static unsigned list(V x, unsigned at, double* values, std::uint32_t* listed) noexcept {
        const unsigned outside = ~laneBits(normal_quantile::isCentral<Sse2Ops>(x)) & 3U;
        _mm_storel_pd(values, x);
        listed[0] = at;
        // Where lane 0 is central, first is 0 and lane 1 overwrites its entry: outside = 2 leaves
        // lane 1 in slot 0 and returns 1. With outside = 1 slot 1 is written but not counted, so
        // both arrays need room for it.
        const unsigned first = outside & 1U;
        _mm_storeh_pd(values + first, x);
        listed[first] = at + 1;
        return first + (outside >> 1);
    }
};

}  // namespace

unsigned normalQuantileWidth() noexcept {
    return processor().normalQuantileWidth;
}

std::uint64_t normalQuantileSse2(const double* p, double* z, std::uint64_t count) noexcept {
    normal_quantile::run<Sse2Ops>(p, z, count);
    return count;
}

// The chosen routine's count is passed on unchanged, so a 0 from one that did nothing still
// reaches the caller.
std::uint64_t normalQuantileAvx2(const double* p, double* z, std::uint64_t count) noexcept {
    switch (normalQuantileWidth()) {
        case 2:
            return normalQuantileAvx512(p, z, count);
        case 1:
            return normalQuantileAvx2Fma(p, z, count);
        default:
            return normalQuantileSse2(p, z, count);
    }
}

}  // namespace sobol::internal

#else

namespace sobol::internal {

std::uint64_t normalQuantileSse2(const double* /*p*/, double* /*z*/,
                                 std::uint64_t /*count*/) noexcept {
    return 0;
}

std::uint64_t normalQuantileAvx2(const double* /*p*/, double* /*z*/,
                                 std::uint64_t /*count*/) noexcept {
    return 0;
}

unsigned normalQuantileWidth() noexcept {
    return 0;
}

}  // namespace sobol::internal

#endif

namespace sobol::internal {

// Each routine returns 0 in a build without its instructions, and the caller does the rest.
constexpr PathRoutines<NormalQuantile> kNormalQuantile = {kNothing<NormalQuantile>,
                                                          normalQuantileSse2, normalQuantileAvx2};

}  // namespace sobol::internal
