#include "kernels/point_kernels.hpp"

namespace sobol {

PointBlock fillStandardOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             PointBlock block) noexcept {
    if (dimCount == 0) {
        return block;  // a block of no elements, which may be null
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
    const std::uint64_t* row = table;
    for (std::uint64_t a = 1; a < pointCount; a *= 2, row += dimCount) {
        for (std::uint64_t t = 0; t < a && a + t < pointCount; ++t) {
            xorStrided(block + a + t, block + (a - 1 - t), row, dimCount, pointCount, pointCount);
        }
    }
}

}  // namespace sobol
