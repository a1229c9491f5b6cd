// The O(n^2 d) part of a discrepancy: for each point i of a group of four (4 g .. 4 g + 3), the
// sum over the points j > i of the product over the dimensions of the method's pair factor, in
// four lanes (lane l takes the j with j % 4 == l) of double-double sums, each in the order of j.
// Each instruction path runs the same operations in the same order on four lanes, so every path
// gives the same bits.
#pragma once

#include <cstdint>

#include "quality/discrepancy.hpp"
#include "quality/internal/double_double.hpp"

namespace sobol::quality::internal {

// The sample as the pair factors read it: column-major, `stride` (a multiple of 4, at least n)
// values per column, the rows from n to stride padding whose weight is 0.
//   kCentered:   first = max(x - 1/2, 0), second = min(x - 1/2, 0); the factor is
//                1 + min(first_i, first_j) - max(second_i, second_j), which is exactly
//                1 + a_i/2 + a_j/2 - |x_i - x_j|/2
//   kWrapAround: first = x; 3/2 - D (1 - D) with D = |x_i - x_j|
//   kMixture:    first = x, second = |x - 1/2| / 4; 15/8 - s_i - s_j - D (3/4 - D/2)
//   kL2Star:     first = x; 1 - max(x_i, x_j)
struct PairColumns {
    Discrepancy method;
    std::uint64_t n;
    std::uint64_t stride;
    std::uint64_t d;
    const double* first;
    const double* second;
    const double* weight;  // 1 for a point, 0 for a padding row
};

// lanes[4 r + l] = the double-double sum over j > i = 4 group + r, j % 4 == l, of the pair
// product of (i, j). Rows i >= n (padding rows of the columns) give sums to be ignored.
void pairRowSumScalar(const PairColumns& columns, std::uint64_t group,
                      DoubleDouble* lanes) noexcept;
void pairRowSumSse2(const PairColumns& columns, std::uint64_t group, DoubleDouble* lanes) noexcept;
void pairRowSumAvx2(const PairColumns& columns, std::uint64_t group, DoubleDouble* lanes) noexcept;

// Whether this build has the SSE2 and AVX2 paths.
bool haveSse2Path() noexcept;
bool haveAvx2Path() noexcept;

}  // namespace sobol::quality::internal
