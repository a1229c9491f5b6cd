// The AVX2 path of the pair sums. This file alone is compiled for AVX2 and runs only where the
// processor has it, so it includes no library header whose inline functions could be shared
// with code for the baseline: only the intrinsics and the path's own template.
#include "quality/internal/pair_row.hpp"

#if defined(SOBOL_QUALITY_AVX2)
#include <immintrin.h>
#endif

namespace sobol::quality::internal {

#if defined(SOBOL_QUALITY_AVX2)

namespace {

struct Avx2 {
    __m256d v;

    static Avx2 broadcast(double x) noexcept { return {_mm256_set1_pd(x)}; }
    static Avx2 load(const double* p) noexcept { return {_mm256_load_pd(p)}; }
    static Avx2 leadingMask(std::uint64_t zeros) noexcept {
        return {_mm256_set_pd(zeros > 3 ? 0.0 : 1.0, zeros > 2 ? 0.0 : 1.0, zeros > 1 ? 0.0 : 1.0,
                              zeros > 0 ? 0.0 : 1.0)};
    }
    void store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
    friend Avx2 operator+(Avx2 x, Avx2 y) noexcept { return {_mm256_add_pd(x.v, y.v)}; }
    friend Avx2 operator-(Avx2 x, Avx2 y) noexcept { return {_mm256_sub_pd(x.v, y.v)}; }
    friend Avx2 operator*(Avx2 x, Avx2 y) noexcept { return {_mm256_mul_pd(x.v, y.v)}; }
    static Avx2 min(Avx2 x, Avx2 y) noexcept { return {_mm256_min_pd(x.v, y.v)}; }
    static Avx2 max(Avx2 x, Avx2 y) noexcept { return {_mm256_max_pd(x.v, y.v)}; }
    static Avx2 abs(Avx2 x) noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), x.v)}; }
};

}  // namespace

void pairRowSumAvx2(const PairColumns& columns, std::uint64_t group, DoubleDouble* lanes) noexcept {
    pairRowSumOn<Avx2>(columns, group, lanes);
}

bool haveAvx2Path() noexcept {
    return true;
}

#else

void pairRowSumAvx2(const PairColumns& columns, std::uint64_t group, DoubleDouble* lanes) noexcept {
    pairRowSumScalar(columns, group, lanes);
}

bool haveAvx2Path() noexcept {
    return false;
}

#endif

}  // namespace sobol::quality::internal
