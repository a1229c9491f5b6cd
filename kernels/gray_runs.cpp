#include "kernels/point_kernels.hpp"

#include "kernels/internal/codes.hpp"
#include "kernels/internal/column_walks.hpp"
#include "kernels/internal/store_policy.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol {

namespace {

// extendGrayRun on a block of column stride `stride`. A long run goes down the block's
// dimensions one by one (see column_walks.hpp); a short one point by point, one row per point.
void extendGray(std::uint64_t index, std::uint64_t pointCount, std::uint64_t dimCount,
                DirectionTable table, std::uint64_t* slot, std::uint64_t stride) noexcept {
    if (index == 0) {
        return;
    }
    if (internal::columnWalkFits(1, pointCount)) {
        internal::extendByColumns({index - 1, 1, true, internal::kAllLevels}, pointCount, dimCount,
                                  table, slot - 1, stride,
                                  internal::streamsBlock(pointCount, dimCount));
        return;
    }
    for (std::uint64_t n = 1; n < pointCount; ++n, ++slot, ++index) {
        xorStrided(slot, slot - 1, table + internal::grayStepRow(index) * dimCount, dimCount,
                   stride, stride);
    }
}

}  // namespace

void extendGrayRun(std::uint64_t index, std::uint64_t pointCount, std::uint64_t dimCount,
                   DirectionTable table, std::uint64_t* slot) noexcept {
    extendGray(index, pointCount, dimCount, table, slot, pointCount);
}

void grayRun(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
             DirectionTable table, PointBlock block) noexcept {
    grayRun(first, pointCount, dimCount, table, block, pointCount);
}

void grayRunFrom(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                 DirectionTable table, PointBlock block, const std::uint64_t* prevPoint) noexcept {
    grayRunFrom(first, pointCount, dimCount, table, block, pointCount, prevPoint);
}

// The starting kernels return at once when the block holds no element: with no points there is
// no slot 0, and with no dimensions `block` may be null, where even `block + 1` is not to be
// formed.
void grayRun(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
             DirectionTable table, PointBlock block, std::uint64_t columnStride) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    accumulatePoint(table, dimCount, grayCode(first), block, columnStride);
    extendGray(first + 1, pointCount, dimCount, table, block + 1, columnStride);
}

void grayRunFrom(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                 DirectionTable table, PointBlock block, std::uint64_t columnStride,
                 const std::uint64_t* prevPoint) noexcept {
    if (pointCount == 0 || dimCount == 0 || first == 0) {
        return;
    }
    xorStrided(block, prevPoint, table + internal::grayStepRow(first) * dimCount, dimCount,
               columnStride, 1);
    extendGray(first + 1, pointCount, dimCount, table, block + 1, columnStride);
}

// The vector routine takes the dimensions of whole vectors; the rest go record by record here.
void grayRunRecords(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                    DirectionTable table, std::uint64_t* records) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    accumulatePoint(table, dimCount, grayCode(first), records, 1);
    const std::uint64_t done =
        internal::kGrayRunRecords.active()(first, pointCount, dimCount, table, records);
    std::uint64_t* record = records + done;
    for (std::uint64_t i = 1; i < pointCount; ++i, record += dimCount) {
        xorStrided(record + dimCount, record,
                   table + internal::grayStepRow(first + i) * dimCount + done, dimCount - done, 1,
                   1);
    }
}

}  // namespace sobol
