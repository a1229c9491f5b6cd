#include "kernels/point_kernels.hpp"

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

void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block) noexcept {
    if (dimCount == 0) {
        return;  // a block of no elements, which may be null: nothing to derive a slot from
    }
    std::uint64_t prevCode = 0;
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        const std::uint64_t index = listedIndex(indices[i]);
        const std::uint64_t code = useGray ? grayCode(index) : index;
        if (i == 0) {
            accumulatePoint(table, dimCount, code, block, pointCount);
        } else {
            stepPoint(table, dimCount, code ^ prevCode, block + i, pointCount, block + i - 1,
                      pointCount);
        }
        prevCode = code;
    }
}

}  // namespace sobol
