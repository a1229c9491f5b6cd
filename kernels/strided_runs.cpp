#include "kernels/point_kernels.hpp"

#include <algorithm>
#include <bit>

#include "kernels/internal/codes.hpp"
#include "kernels/internal/column_walks.hpp"
#include "kernels/internal/store_policy.hpp"

namespace sobol {

using internal::cappedCode;
using internal::indexCode;

namespace {

// Runs shorter than this go point by point: the tables of a column cost up to 7 * 256 XORs.
// So do blocks of this many dimensions or more, where the group walk takes four dimensions at
// once and costs about half as much per value as a direct point of a 2^37 index.
constexpr std::uint64_t kMinDirectRun = 2048;
constexpr std::uint64_t kMaxDirectDims = 4;

// A long run of few dimensions that neither column walk serves (a step with a large odd factor
// that splits into no small parts) goes by direct points (see column_walks.hpp) when it climbs
// from slot 1 to its last slot below 2^53 without wrapping: slot j is slot 0 XOR the rows of its
// code XOR `prevCode`. The rows read are those of the levels below the highest in which a code
// differs from `prevCode`: above the highest level in which the first and last index differ, every
// code of the run has the bits of the first, so that is the higher of that level and the highest
// in which the first code differs from `prevCode`, and the run's own code differences reach
// both. `stride` is the block's column stride. Returns whether it wrote the run.
bool writeDirectly(std::uint64_t index, std::uint64_t step, std::uint64_t pointCount,
                   std::uint64_t dimCount, DirectionTable table, bool useGray, std::uint64_t* slot,
                   std::uint64_t prevCode, std::uint64_t stride) noexcept {
    std::uint64_t span = 0;
    std::uint64_t last = 0;  // the largest index from slot 1 on, that of the last slot
    if (dimCount >= kMaxDirectDims || pointCount - 1 < kMinDirectRun ||
        __builtin_mul_overflow(pointCount - 2, step, &span) ||
        __builtin_add_overflow(index, span, &last) || last > internal::kCappedLevels) {
        return false;
    }
    const std::uint64_t reference = prevCode & internal::kCappedLevels;
    const std::uint64_t reach = (index ^ last) | (cappedCode(index, useGray) ^ reference);
    const std::uint64_t used = reach == 0 ? 0 : (std::bit_floor(reach) << 1) - 1;
    internal::ByteTables tables;
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        std::uint64_t* column = slot + k * stride;
        internal::buildByteTables(table, k, dimCount, used, tables);
        const auto codeAt = [=](std::uint64_t j) {
            return cappedCode(index + j * step, useGray) ^ reference;
        };
        internal::writeDirect(codeAt, pointCount - 1, tables, column[-1], column);
    }
    return true;
}

// extendStridedRun on a block of column stride `stride`. Slot 1 comes from slot 0 by the code
// difference the caller gives. After it, a long run whose step has a small odd factor, or splits
// into parts that have (m 2^K + r), goes down the block's dimensions one by one, and any other
// run point by point, a few dimensions at a time (see column_walks.hpp). The stores stream or not
// as those of the whole block would.
void extendStrided(std::uint64_t index, std::uint64_t step, std::uint64_t pointCount,
                   std::uint64_t dimCount, DirectionTable table, bool useGray, std::uint64_t* slot,
                   std::uint64_t prevCode, std::uint64_t stride) noexcept {
    if (pointCount < 2) {
        return;
    }
    const std::uint64_t code = indexCode(index, useGray);
    stepPoint(table, dimCount, code ^ prevCode, slot, stride, slot - 1, stride);
    if (internal::columnWalkFits(step, pointCount - 1)) {
        internal::extendByColumns({index, step, useGray, internal::kCappedLevels}, pointCount - 1,
                                  dimCount, table, slot, stride,
                                  internal::streamsBlock(pointCount, dimCount));
        return;
    }
    internal::SplitStep split{};
    if (internal::splitWalkFits(step, pointCount - 1, split)) {
        internal::extendBySplitColumns({index, step, useGray, internal::kCappedLevels}, split,
                                       pointCount - 1, dimCount, table, slot, stride,
                                       internal::streamsBlock(pointCount, dimCount));
        return;
    }
    if (writeDirectly(index, step, pointCount, dimCount, table, useGray, slot, prevCode, stride)) {
        return;
    }
    // Slot i (i >= 1 from `slot` on) holds the index index + i * step.
    const auto codeAt = [&](std::uint64_t i) { return cappedCode(index + i * step, useGray); };
    internal::walkByGroups(codeAt, code & internal::kCappedLevels, 1, pointCount - 1, dimCount,
                           table, slot, stride);
}

}  // namespace

void extendStridedRun(std::uint64_t index, std::uint64_t step, std::uint64_t pointCount,
                      std::uint64_t dimCount, DirectionTable table, bool useGray,
                      std::uint64_t* slot, std::uint64_t prevCode) noexcept {
    extendStrided(index, step, pointCount, dimCount, table, useGray, slot, prevCode, pointCount);
}

void stridedRun(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                std::uint64_t dimCount, DirectionTable table, bool useGray,
                PointBlock block) noexcept {
    stridedRun(first, leap, pointCount, dimCount, table, useGray, block, pointCount);
}

void stridedRunFrom(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                    std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                    const std::uint64_t* prevPoint) noexcept {
    stridedRunFrom(first, leap, pointCount, dimCount, table, useGray, block, pointCount, prevPoint);
}

// The starting kernels return at once when the block holds no element: with no points there is
// no slot 0, and with no dimensions `block` may be null, where even `block + 1` is not to be
// formed.
void stridedRun(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                std::uint64_t columnStride) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const std::uint64_t step = leap + 1;
    const std::uint64_t code = indexCode(first, useGray);
    accumulatePoint(table, dimCount, code, block, columnStride);
    extendStrided(first + step, step, pointCount, dimCount, table, useGray, block + 1, code,
                  columnStride);
}

void stridedRunFrom(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                    std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                    std::uint64_t columnStride, const std::uint64_t* prevPoint) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const std::uint64_t step = leap + 1;
    const std::uint64_t code = indexCode(first, useGray);
    const std::uint64_t prevCode = indexCode(first - step, useGray);
    stepPoint(table, dimCount, prevCode ^ code, block, columnStride, prevPoint, 1);
    extendStrided(first + step, step, pointCount, dimCount, table, useGray, block + 1, code,
                  columnStride);
}

}  // namespace sobol
