// Sobol coordinates as doubles in the unit interval (unit_interval.cpp).
#pragma once

#include <cstdint>

#include "kernels/point_kernels.hpp"

namespace sobol {

// How a 64-bit coordinate becomes a double (the value v / 2^64 rounded down to a grid):
//   kHalfOpen  [0, 1): the top `bits` bits of v over 2^bits; 0 for v = 0, never 1.0.
//   kOpen      (0, 1): the centre of the cell of width 2^-c (c = min(bits, 52)) that holds v, that
//              is (the top c bits of v + 1/2) / 2^c, exact; never 0 or 1, so an inverse normal
//              CDF (or a logarithm) of the value is always finite.
enum class Interval { kHalfOpen, kOpen };

// out[i] = values[i] as a double of the given interval, for i = 0..count-1; every result is
// exact (no rounding). `out` may be the same memory as `values` (in place: each value is read
// before its double is written); otherwise the two share no byte.
// Requires: 1 <= bits <= 53; `values` and `out` hold `count` elements. `count` 0 touches nothing.
void toUnitInterval(const std::uint64_t* values, double* out, std::uint64_t count, unsigned bits,
                    Interval interval) noexcept;

// The same conversion from a column-major block into records: out[i * dimCount + k] = the double
// of block[i + k * columnStride] as toUnitInterval gives it, for rows i < rowCount and dimensions
// k < dimCount (the rows of the block, one after another: the layout of a row-major array of
// rowCount x dimCount doubles). Reads only those elements; `out` shares no byte with `block`.
// Requires: 1 <= bits <= 53; columnStride >= rowCount; `out` holds rowCount * dimCount doubles.
// A `rowCount` or `dimCount` of 0 touches nothing.
void toUnitIntervalRows(const std::uint64_t* block, std::uint64_t columnStride,
                        std::uint64_t dimCount, std::uint64_t rowCount, double* out, unsigned bits,
                        Interval interval) noexcept;

// A Gray-code-order run made straight into records of doubles, with no block of words in
// between: out[i * dimCount + k] = the double (as toUnitInterval gives it) of dimension k of the
// point of index first + i, the point that slot i of grayRun gives, for i < pointCount. `point`
// is a point vector that stands for grayRun's slot 0: it holds the starting content on entry,
// the rows of grayCode(first) are XORed into it, and on return it holds the point of the run's
// last index. Reads the table as grayRun does. `out` shares no byte with `point` or the table.
// Requires: 1 <= bits <= 53; the table rows and the index bound of grayRun; `point` holds
// dimCount values and `out` pointCount * dimCount doubles. A `pointCount` or `dimCount` of 0
// touches nothing.
void grayRunToUnitInterval(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                           DirectionTable table, std::uint64_t* point, double* out, unsigned bits,
                           Interval interval) noexcept;

}  // namespace sobol
