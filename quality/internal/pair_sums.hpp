// The O(n^2 d) part of a discrepancy: for each point i, the sum over the points j > i of the
// product over the dimensions of the method's pair factor, in four lanes (lane l takes the j
// with j % 4 == l) of double-double sums, each in the order of j. The points come in blocks of
// four; a call adds the blocks of one range of j to the rows of one or two blocks of i, so that a
// caller can walk the j in tiles that stay in cache while several row blocks read them. However
// the j are cut into ranges, each lane receives its terms in the order of j, and each instruction
// path runs the same operations in the same order on four lanes, so every tiling, thread count
// and path gives the same bits.
#pragma once

#include <cstdint>

#include "quality/discrepancy.hpp"
#include "quality/internal/double_double.hpp"

namespace sobol::quality::internal {

// The sample as the pair factors read it, in panels: block b (points 4 b .. 4 b + 3) starts at
// values + b * blockStride, and holds for each dimension k, at k * width, the four points' first
// values and then (width 8) their second values; blockStride is a multiple of 8 (one 64-byte
// line) and at least d * width. Points from n on up to the end of the last block are padding
// (their values those of x = 1/2), and no term of theirs is added.
//   kCentered:   first = max(x - 1/2, 0), second = min(x - 1/2, 0); the factor is
//                1 + min(first_i, first_j) - max(second_i, second_j), which is exactly
//                1 + a_i/2 + a_j/2 - |x_i - x_j|/2
//   kWrapAround: first = x; 3/2 - D (1 - D) with D = |x_i - x_j|
//   kMixture:    first = x, second = |x - 1/2| / 4; 15/8 - s_i - s_j - D (3/4 - D/2)
//   kL2Star:     first = x; 1 - max(x_i, x_j)
struct PairPanels {
    Discrepancy method;
    std::uint64_t n;
    std::uint64_t d;
    std::uint64_t width;  // 8 for kCentered and kMixture (first and second), 4 for the others
    std::uint64_t blockStride;
    const double* values;
};

// The running double-double sums of one row i: lane l in hi[l], lo[l].
struct alignas(32) RowLanes {
    double hi[4];
    double lo[4];
};

// The sample as the caller gives it: coordinate k of point i at
// values[i * pointStride + k * dimStride].
struct StridedSample {
    const double* values;
    std::int64_t pointStride;
    std::int64_t dimStride;
};

// The per-point part, by blocks of four points: writes blocks blockBegin .. blockEnd - 1 of the
// panels (storage: that of PairPanels::values; d * width values a block, the padding lanes those
// of x = 1/2) and, for each point i of them below n, single[i] = the product over the dimensions
// of its single factor (kCentered: 1 + a/2 - a^2/2, kMixture: 5/3 - a/4 - a^2/4,
// kL2Star: (1 - x^2)/2, kWrapAround: none, 1) and self[i] = that of its pair factor with itself
// (1 + a, 3/2, 15/8 - a/2, 1 - x), with a = |x - 1/2|: each factor exact in double-double, the
// products in double-double in the order of the dimensions. fiveThirds is 5/3 in double-double.
void pointBlocksScalar(const PairPanels& panels, const StridedSample& sample,
                       std::uint64_t blockBegin, std::uint64_t blockEnd, double* storage,
                       DoubleDouble fiveThirds, DoubleDouble* single, DoubleDouble* self) noexcept;
void pointBlocksSse2(const PairPanels& panels, const StridedSample& sample,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, double* storage,
                     DoubleDouble fiveThirds, DoubleDouble* single, DoubleDouble* self) noexcept;
void pointBlocksAvx2(const PairPanels& panels, const StridedSample& sample,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, double* storage,
                     DoubleDouble fiveThirds, DoubleDouble* single, DoubleDouble* self) noexcept;

// Whether the method's panels hold a second value per point and dimension (width 8).
constexpr bool hasSecond(Discrepancy method) noexcept {
    return method == Discrepancy::kCentered || method == Discrepancy::kMixture;
}

// Adds to rows[r] (r < 4 * rowBlocks) the pair products of row i = 4 * rowBlock + r with the
// points j > i, j < n, of the blocks blockBegin .. blockEnd - 1, lane by lane in the order of j.
// rowBlocks is 1 or 2 (the rows of blocks rowBlock and rowBlock + 1); blocks below rowBlock add
// nothing. The blocks read must exist, padding included (rowBlock + rowBlocks - 1 among them).
void pairTileSumScalar(const PairPanels& panels, std::uint64_t rowBlock, unsigned rowBlocks,
                       std::uint64_t blockBegin, std::uint64_t blockEnd, RowLanes* rows) noexcept;
void pairTileSumSse2(const PairPanels& panels, std::uint64_t rowBlock, unsigned rowBlocks,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, RowLanes* rows) noexcept;
void pairTileSumAvx2(const PairPanels& panels, std::uint64_t rowBlock, unsigned rowBlocks,
                     std::uint64_t blockBegin, std::uint64_t blockEnd, RowLanes* rows) noexcept;

// Whether this build has the SSE2 and AVX2 paths.
bool haveSse2Path() noexcept;
bool haveAvx2Path() noexcept;

}  // namespace sobol::quality::internal
