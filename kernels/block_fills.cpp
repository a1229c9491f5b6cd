#include "kernels/point_kernels.hpp"

#include "kernels/internal/codes.hpp"
#include "kernels/internal/column_walks.hpp"
#include "kernels/internal/store_policy.hpp"

namespace sobol {

// Column by column (see column_walks.hpp): each column's first slots by doubling, a level at a
// time (slots [a, 2a) from slots [0, a), which differ by one row in standard order and by two in
// Gray-code order), and the rest of a long column from that window. Each slot still gets slot 0
// XOR the rows of its code.
PointBlock fillStandardOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             PointBlock block) noexcept {
    if (dimCount == 0 || pointCount < 2) {
        return block;  // a block of no elements, which may be null, or slot 0 alone
    }
    internal::extendByColumns({0, 1, false, internal::kAllLevels}, pointCount, dimCount, table,
                              block, pointCount, internal::streamsBlock(pointCount, dimCount));
    return block;
}

void fillGrayOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                   PointBlock block) noexcept {
    if (dimCount == 0 || pointCount < 2) {
        return;
    }
    internal::extendByColumns({0, 1, true, internal::kAllLevels}, pointCount, dimCount, table,
                              block, pointCount, internal::streamsBlock(pointCount, dimCount));
}

}  // namespace sobol
