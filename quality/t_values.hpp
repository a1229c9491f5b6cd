// Exact t-values of the projections of a digital net in base 2, from its generating matrices.
//
// The matrices come as a direction table, the layout the kernels consume: row b holds column b of
// every dimension's matrix, one 64-bit word per dimension (table[b * dimCount + k] for dimension
// k), the matrix's first row (the most significant digit) in bit 63. The first 2^m points of the
// sequence are the net of the first m columns; the embedded set, a net read from a file and an
// interlaced net are all such tables.
//
// The t-value of the first 2^m points of a projection onto dimensions k_1 .. k_s is the least t
// such that for every split d_1 + ... + d_s = m - t (d_j >= 0) the first d_j rows of the matrices
// of k_1 .. k_s, restricted to their first m columns, are linearly independent over GF(2): then
// every elementary box of volume 2^(t - m) holds exactly 2^t of the points. It is computed by
// elimination on the rows as m-bit words, reusing the reduced rows of the leading dimensions for
// every split of the rest, exactly (no sampling) and in O(m^3) word operations per pair at most.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace sobol::quality {

// The most columns (log2 of the point count) a t-value is computed for: one per bit of a row word.
inline constexpr unsigned kMaxNetColumns = 64;

// Told during a long computation how many projections are done so far (never fewer than it was
// told before); returns whether to go on. It is called on the calling thread alone, one call
// after the other: once before the work starts and once as each chunk of projections ends,
// whichever thread measured it (parallel::forEachChunk), so that it hears of the work on any
// number of threads. It must not throw. Once it returns false it is not called again, no
// further chunk is started, and the call returns no values at all (an empty vector).
using TValuesProgress = std::function<bool(std::uint64_t done)>;

// The t-value of the first 2^m points of the projection onto `dimensions` (0-based columns of
// the table, any order; none gives 0; a repeated dimension gives t = m - 1 once m > 0). Reads rows
// 0 .. m - 1 of the table. Requires 0 <= m <= kMaxNetColumns, the table of at least m rows of
// dimCount words, and every listed dimension below dimCount.
unsigned tValue(const std::uint64_t* table, std::uint64_t dimCount, unsigned m,
                std::span<const std::uint64_t> dimensions);

// The t-values of every pair (i, j), i < j < dimCount, in the order (0, 1), (0, 2), ..., (0, d -
// 1), (1, 2), ...: dimCount * (dimCount - 1) / 2 values. `threadCount` threads share the pairs (0:
// every core); the values do not depend on it. `progress`, if given, follows the work and may stop
// it. Same requirements as tValue.
std::vector<std::uint8_t> pairTValues(const std::uint64_t* table, std::uint64_t dimCount,
                                      unsigned m, unsigned threadCount,
                                      const TValuesProgress& progress = {});

// The same for every triple (i, j, k), i < j < k < dimCount, in lexicographic order.
std::vector<std::uint8_t> tripleTValues(const std::uint64_t* table, std::uint64_t dimCount,
                                        unsigned m, unsigned threadCount,
                                        const TValuesProgress& progress = {});

}  // namespace sobol::quality
