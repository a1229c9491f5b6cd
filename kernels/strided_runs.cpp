#include "kernels/point_kernels.hpp"

#include "kernels/internal/codes.hpp"
#include "kernels/internal/column_walks.hpp"
#include "kernels/internal/store_policy.hpp"

namespace sobol {

using internal::cappedCode;
using internal::indexCode;

// Slot 1 comes from slot 0 by the code difference the caller gives. After it, a long run whose
// step has a small odd factor goes down the block's dimensions one by one, and any other run
// point by point, a few dimensions at a time (see column_walks.hpp). The stores stream or not
// as those of the whole block would.
void extendStridedRun(std::uint64_t index, std::uint64_t step, std::uint64_t pointCount,
                      std::uint64_t dimCount, DirectionTable table, bool useGray,
                      std::uint64_t* slot, std::uint64_t prevCode) noexcept {
    if (pointCount < 2) {
        return;
    }
    const std::uint64_t code = indexCode(index, useGray);
    stepPoint(table, dimCount, code ^ prevCode, slot, pointCount, slot - 1, pointCount);
    if (internal::columnWalkFits(step, pointCount - 1)) {
        internal::extendByColumns({index, step, useGray, internal::kCappedLevels}, pointCount - 1,
                                  dimCount, table, slot, pointCount,
                                  internal::streamsBlock(pointCount, dimCount));
        return;
    }
    // Slot i (i >= 1 from `slot` on) holds the index index + i * step.
    const auto codeAt = [&](std::uint64_t i) { return cappedCode(index + i * step, useGray); };
    internal::walkByGroups(codeAt, code & internal::kCappedLevels, 1, pointCount - 1, dimCount,
                           table, slot, pointCount);
}

// The starting kernels return at once when the block holds no element: with no points there is
// no slot 0, and with no dimensions `block` may be null, where even `block + 1` is not to be
// formed.
void stridedRun(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                std::uint64_t dimCount, DirectionTable table, bool useGray,
                PointBlock block) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const std::uint64_t step = leap + 1;
    const std::uint64_t code = indexCode(first, useGray);
    accumulatePoint(table, dimCount, code, block, pointCount);
    extendStridedRun(first + step, step, pointCount, dimCount, table, useGray, block + 1, code);
}

void stridedRunFrom(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                    std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                    const std::uint64_t* prevPoint) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const std::uint64_t step = leap + 1;
    const std::uint64_t code = indexCode(first, useGray);
    const std::uint64_t prevCode = indexCode(first - step, useGray);
    stepPoint(table, dimCount, prevCode ^ code, block, pointCount, prevPoint, 1);
    extendStridedRun(first + step, step, pointCount, dimCount, table, useGray, block + 1, code);
}

}  // namespace sobol
