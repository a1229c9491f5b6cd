// The vector routines of ndtri (kernels/normal_quantile.hpp), one per instruction path, each for
// the whole array: normal_quantile_sse2.cpp and normal_quantile_avx2.cpp, the latter compiled
// for AVX2 with fused multiply-adds. In a build without the path (another processor) a routine
// does nothing and returns 0; otherwise it returns `count`.
#pragma once

#include <cstdint>

namespace sobol::internal {

std::uint64_t normalQuantileSse2(const double* p, double* z, std::uint64_t count) noexcept;

// The AVX2 routine where the processor has fused multiply-adds too, otherwise the SSE2 one.
std::uint64_t normalQuantileAvx2(const double* p, double* z, std::uint64_t count) noexcept;

// The AVX2 routine itself, for processors with AVX2 and FMA (normal_quantile_avx2.cpp).
std::uint64_t normalQuantileAvx2Fma(const double* p, double* z, std::uint64_t count) noexcept;

}  // namespace sobol::internal
