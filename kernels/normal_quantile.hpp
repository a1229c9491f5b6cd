// The inverse of the standard normal CDF over arrays (normal_quantile.cpp).
#pragma once

#include <cstdint>

namespace sobol {

// z[i] = the quantile of the standard normal distribution at p[i], for i = 0..count-1: the z with
// Phi(z) = p[i], Phi(z) the integral of exp(-t^2 / 2) / sqrt(2 pi) from -inf to z (SciPy's
// special.ndtri). Within 2 ulp of the correctly rounded value for every p in (0, 1), subnormals
// included; 0 gives -inf, 1 gives +inf, and NaN or a value outside [0, 1] gives NaN. The vector
// paths with fused multiply-adds (AVX2) may give another last bit than the others for some p;
// the value of an element never depends on its position or on the count.
// `z` may be the same memory as `p` (in place); otherwise the two share no byte.
// Requires: `p` and `z` hold `count` doubles. `count` 0 touches nothing.
void ndtri(const double* p, double* z, std::uint64_t count) noexcept;

}  // namespace sobol
