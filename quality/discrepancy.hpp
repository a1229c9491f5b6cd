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
// their sums in double-double. So the result is the formula's value at the pair products as
// rounded, summed exactly, to within 2^-52 relative. The products carry the rounding: for
// coordinates on a grid of 2^-53 (random doubles, points of up to 53 bits), a pair factor is
// rounded r times (r = 2 for kCentered and kWrapAround, 5 for kMixture, 0 for kL2Star), and a
// product of d of them is within (r + 1) d 2^-53 of its exact value. Against the exact value D of
// the formula at the given doubles, the result is therefore within
//     2^-52 |D| + (r + 1) d 2^-53 P,
// P the pair term (1/n^2 sum_ij; about the constant term for a good set): relative to D, the
// second part grows with the cancellation P / D (1e4 to 1e6 for 2^10 points in a few
// dimensions). The roundings mostly cancel one another: the errors measured stay below a tenth
// of that bound (docs/quality.md).
//
// The pairs are cut into fixed chunks of 16 rows whose sums are added in chunk order, each row
// summing its terms in four lanes in the order of j, so the value is the same to the bit for
// every thread count and every cache tiling of the pairs, and on every instruction path (the
// paths make the same operations in the same order).
//
// A term beyond about 1e300 (where the double-double products' splitting overflows) makes the
// result +inf: the pair products, up to 1.5^d for kCentered and kWrapAround and 1.875^d for
// kMixture, get there beyond some 1700 and 1100 dimensions, and every kWrapAround and kMixture
// sample beyond 1700 and 1450 (their diagonal factors are at least 1.5 and 1.625). In more than
// about 640 dimensions the kL2Star terms (about 3^-d) fall below the normal doubles and the
// bound above no longer holds.
#pragma once

#include <cstdint>
#include <functional>

namespace sobol::quality {

enum class Discrepancy { kCentered, kWrapAround, kMixture, kL2Star };

// Asked between the chunks of a long computation whether to go on (on the calling thread, with
// at most a fraction of a second of work between two calls); must not throw. Once it returns
// false no further chunk is started and the computation returns NaN.
using KeepGoing = std::function<bool()>;

// The discrepancy `method` of n points in d dimensions: coordinate k of point i at
// sample[i * pointStride + k * dimStride] (strides in elements, so both the row-major and the
// column-major layouts are read in place). O(n^2 d) work on `threadCount` threads (0: every
// core); `keepGoing`, if given, may stop it. Requires n >= 1, d >= 1 and every coordinate in
// [0, 1].
double discrepancy(const double* sample, std::uint64_t n, std::uint64_t d, std::int64_t pointStride,
                   std::int64_t dimStride, Discrepancy method, bool iterative, unsigned threadCount,
                   const KeepGoing& keepGoing = {});

// Lowers the centred discrepancy of a column-major sample (coordinate k of point i at
// sample[i + k * n]) by random swaps of one coordinate between two points, each kept only when
// it lowers the discrepancy; stops after `iterations` swaps tried or `patience` tried in a row
// that were not kept. Every swap is decided by an O(n d) update of the discrepancy. The swaps
// are drawn from a generator seeded by `seed`, so a seed gives the same sample. Each column
// keeps its values (a permutation of them), so the sample stays a Latin set where it was one.
// Returns the discrepancy of the result, which is never above that of the input; the input's
// and the result's discrepancies are computed on `threadCount` threads (0: every core), the
// swaps on the calling thread. When `keepGoing` stops the work (it is asked between the chunks
// of the discrepancies and every few swaps), the sample is left as it was and the result is
// NaN.
double lowerCenteredDiscrepancy(double* sample, std::uint64_t n, std::uint64_t d,
                                std::uint64_t seed, std::uint64_t iterations,
                                std::uint64_t patience, unsigned threadCount = 1,
                                const KeepGoing& keepGoing = {});

}  // namespace sobol::quality
