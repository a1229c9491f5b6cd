// The vector routines of ndtri (kernels/normal_quantile.hpp), one per instruction path, each for
// the whole array: normal_quantile_sse2.cpp, and normal_quantile_avx2.cpp and
// normal_quantile_avx512.cpp, compiled for those instruction sets with fused multiply-adds. In a
// build without the instructions (another processor) a routine does nothing and returns 0;
// otherwise it returns `count`.
#pragma once

#include <cstdint>

namespace sobol::internal {

std::uint64_t normalQuantileSse2(const double* p, double* z, std::uint64_t count) noexcept;

// The routine of the AVX2 path: the AVX-512 one where the processor has AVX-512 (F and VL), the
// AVX2 one where it has fused multiply-adds, otherwise the SSE2 one. The first two give the same
// bits (the same operations, fused, on more lanes at once).
std::uint64_t normalQuantileAvx2(const double* p, double* z, std::uint64_t count) noexcept;

// The AVX2 and FMA routine (normal_quantile_avx2.cpp), for processors with both.
std::uint64_t normalQuantileAvx2Fma(const double* p, double* z, std::uint64_t count) noexcept;

// The AVX-512 routine (normal_quantile_avx512.cpp), for processors with AVX-512 F and VL.
std::uint64_t normalQuantileAvx512(const double* p, double* z, std::uint64_t count) noexcept;

// Which of those the processor runs: 0 none, 1 AVX2 and FMA, 2 AVX-512 too.
unsigned normalQuantileWidth() noexcept;

}  // namespace sobol::internal
