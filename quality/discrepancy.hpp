// Discrepancies of a point set in [0, 1]^d: L2-type measures of its uniformity, each the
// squared norm of a kernel's mean over the points minus its mean over the cube.
//
// With n points x_1 .. x_n and a_ik = |x_ik - 1/2|:
//   centred (CD):        (13/12)^d - 2/n sum_i prod_k (1 + a_ik/2 - a_ik^2/2)
//                        + 1/n^2 sum_ij prod_k (1 + a_ik/2 + a_jk/2 - |x_ik - x_jk|/2)
//   wrap-around (WD):    -(4/3)^d + 1/n^2 sum_ij prod_k (3/2 - |x_ik - x_jk| (1 - |x_ik - x_jk|))
//   mixture (MD):        (19/12)^d - 2/n sum_i prod_k (5/3 - a_ik/4 - a_ik^2/4)
//                        + 1/n^2 sum_ij prod_k (15/8 - a_ik/4 - a_jk/4 - 3|x_ik - x_jk|/4
//                                               + |x_ik - x_jk|^2/2)
//   L2-star:             3^-d - 2^(1-d)/n sum_i prod_k (1 - x_ik^2)
//                        + 1/n^2 sum_ij prod_k (1 - max(x_ik, x_jk))
// The L2-star discrepancy is given as the square root of its formula (the L2 norm itself), the
// other three as their formulas (squared norms), as is the custom for each.
// With `iterative`, n + 1 takes the place of n in the weights 1/n and 1/n^2 (the value from
// which adding one more point is an update).
//
// For good sets the three terms cancel to a few digits, so the sums are carried in double-double
// arithmetic: the single-point terms exactly to about 2^-100, the pair products in double and
// their sums in double-double. The result is within about 1e-14 relative of the exact value of
// the formula at the given doubles (for coordinates on a grid of 2^-54 or coarser, as every
// point set of up to 53 bits is). The pairs are cut into fixed chunks of rows whose sums are
// added in chunk order, so the value is the same to the bit for every thread count, and on
// every instruction path (the paths make the same operations in the same order).
#pragma once

#include <cstdint>

namespace sobol::quality {

enum class Discrepancy { kCentered, kWrapAround, kMixture, kL2Star };

// The discrepancy `method` of n points in d dimensions: coordinate k of point i at
// sample[i * pointStride + k * dimStride] (strides in elements, so both the row-major and the
// column-major layouts are read in place). O(n^2 d) work on `threadCount` threads (0: every
// core). Requires n >= 1, d >= 1 and every coordinate in [0, 1].
double discrepancy(const double* sample, std::uint64_t n, std::uint64_t d, std::int64_t pointStride,
                   std::int64_t dimStride, Discrepancy method, bool iterative,
                   unsigned threadCount);

// Lowers the centred discrepancy of a column-major sample (coordinate k of point i at
// sample[i + k * n]) by random swaps of one coordinate between two points, each kept only when
// it lowers the discrepancy; stops after `iterations` swaps tried or `patience` tried in a row
// that were not kept. Every swap is decided by an O(n d) update of the discrepancy. The swaps
// are drawn from a generator seeded by `seed`, so a seed gives the same sample. Each column
// keeps its values (a permutation of them), so the sample stays a Latin set where it was one.
// Returns the discrepancy of the result, which is never above that of the input.
double lowerCenteredDiscrepancy(double* sample, std::uint64_t n, std::uint64_t d,
                                std::uint64_t seed, std::uint64_t iterations,
                                std::uint64_t patience);

}  // namespace sobol::quality
