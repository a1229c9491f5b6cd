#include "kernels/point_kernels.hpp"

#include "kernels/column_walks.hpp"

namespace sobol {

namespace {

constexpr double kTwoTo64 = 18446744073709551616.0;

// Truncation toward zero; in (-1, 2^64) the cast is exact and defined, outside it the mapping
// is the one documented at pointsForIndices.
constexpr std::uint64_t listedIndex(double value) noexcept {
    if (!(value > -1.0)) {  // NaN, -infinity and everything at or below -1
        return 0;
    }
    if (value >= kTwoTo64) {
        return ~std::uint64_t{0};
    }
    return static_cast<std::uint64_t>(value);
}

}  // namespace

// Point by point in list order, 256 entries at a time and within them a few dimensions at a time
// (see column_walks.hpp): each slot is the slot before it (slot 0: its starting content) XOR the
// rows in which the two codes differ. The list is read once.
void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;  // a block of no elements, which may be null: nothing to derive a slot from
    }
    const auto codeAt = [indices, useGray](std::uint64_t i) {
        const std::uint64_t index = listedIndex(indices[i]);
        return (useGray ? grayCode(index) : index) & detail::kCappedLevels;
    };
    detail::walkByGroups(codeAt, 0, 0, pointCount, dimCount, table, block, pointCount);
}

}  // namespace sobol
