// Student's t distribution, for the intervals on the means of replicates: its distribution
// function and its quantiles, through the regularized incomplete beta function.
//
// With nu degrees of freedom and x = nu / (nu + t^2), the upper tail beyond t >= 0 is
// I_x(nu / 2, 1 / 2) / 2, and the distribution is symmetric about 0. The quantiles are within
// 1e-13 relative of the exact ones for nu up to 1000 and 1e-11 up to 1e5 (as the tests measure
// against 40-digit values), the incomplete beta function likewise for a + b up to 200 and 2000.
#pragma once

namespace sobol::estimators {

// I_x(a, b) = B(x; a, b) / B(a, b), the regularized incomplete beta function, for a > 0, b > 0
// and x in [0, 1]. Throws std::invalid_argument naming the argument that is out of range.
double regularizedIncompleteBeta(double a, double b, double x);

// P(T <= t) for T of Student's t distribution with `dof` > 0 degrees of freedom (not necessarily
// whole); t may be infinite. Throws std::invalid_argument for dof <= 0 or a NaN.
double studentTCdf(double t, double dof);

// The t with P(T <= t) = p, for p in (0, 1) and dof > 0: the quantile of a two-sided interval
// of confidence c is studentTQuantile((1 + c) / 2, dof). Throws std::invalid_argument naming
// p or dof when it is out of range.
double studentTQuantile(double p, double dof);

}  // namespace sobol::estimators
