#include "kernels/point_kernels.hpp"

#include "kernels/internal/column_walks.hpp"
#include "kernels/internal/store_policy.hpp"

namespace sobol {

// A long block goes down its dimensions one by one (see column_walks.hpp): each slot still gets
// slot 0 XOR the rows of its code, by way of a window of earlier slots. A short one by doubling
// (standard order) or reflection (Gray-code order), a point at a time.
PointBlock fillStandardOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             PointBlock block) noexcept {
    if (dimCount == 0) {
        return block;  // a block of no elements, which may be null
    }
    if (internal::columnWalkFits(1, pointCount)) {
        internal::extendByColumns({0, 1, false, internal::kAllLevels}, pointCount, dimCount, table,
                                  block, pointCount, internal::streamsBlock(pointCount, dimCount));
        return block;
    }
    const std::uint64_t* row = table;
    for (std::uint64_t a = 1; a < pointCount; a *= 2, row += dimCount) {
        for (std::uint64_t t = 0; t < a && a + t < pointCount; ++t) {
            xorStrided(block + a + t, block + t, row, dimCount, pointCount, pointCount);
        }
    }
    return block;
}

void fillGrayOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                   PointBlock block) noexcept {
    if (dimCount == 0) {
        return;  // a block of no elements, which may be null
    }
    if (internal::columnWalkFits(1, pointCount)) {
        internal::extendByColumns({0, 1, true, internal::kAllLevels}, pointCount, dimCount, table,
                                  block, pointCount, internal::streamsBlock(pointCount, dimCount));
        return;
    }
    const std::uint64_t* row = table;
    for (std::uint64_t a = 1; a < pointCount; a *= 2, row += dimCount) {
        for (std::uint64_t t = 0; t < a && a + t < pointCount; ++t) {
            xorStrided(block + a + t, block + (a - 1 - t), row, dimCount, pointCount, pointCount);
        }
    }
}

}  // namespace sobol
