// Sobol points from the embedded direction numbers, checked against published values and the
// net property rather than against our own arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/point_kernels.hpp"

namespace {

using sobol::DirectionNumbers;
using Words = std::vector<std::uint64_t>;

// The top 53 bits of a coordinate as a double in [0, 1).
double toUnit(std::uint64_t value) {
    return static_cast<double>(value >> 11) * 0x1p-53;
}

TEST(SobolPoints, FirstTwoDimensionalPointsInGrayOrder) {
    // The first points of the two-dimensional Sobol sequence as published.
    const double expected[][2] = {
        {0, 0},           {0.5, 0.5},       {0.75, 0.25},     {0.25, 0.75},
        {0.375, 0.375},   {0.875, 0.875},   {0.625, 0.125},   {0.125, 0.625},
        {0.1875, 0.3125}, {0.6875, 0.8125}, {0.9375, 0.0625}, {0.4375, 0.5625},
    };
    constexpr std::uint64_t n = std::size(expected);
    const Words table = DirectionNumbers::embedded().table(2, sobol::kMaxLevels);
    Words block(n * 2, 0);
    sobol::grayRun(0, n, 2, table.data(), block.data());
    for (std::uint64_t i = 0; i < n; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_EQ(toUnit(block[i]), expected[i][0]);
        EXPECT_EQ(toUnit(block[i + n]), expected[i][1]);
    }
}

TEST(SobolPoints, PointOneIsOneHalfInEveryDimension) {
    const auto& numbers = DirectionNumbers::embedded();
    const std::uint64_t dims = numbers.dimensionCount();
    const Words table = numbers.table(dims, sobol::kMaxLevels);
    for (const bool gray : {false, true}) {
        Words point(dims, 0);
        sobol::pointForIndex(1, dims, table.data(), gray, point.data());
        for (std::uint64_t k = 0; k < dims; ++k) {
            if (toUnit(point[k]) != 0.5) {
                FAIL() << "dimension " << k + 1 << ": " << toUnit(point[k]);
            }
        }
    }
}

// The first 2^m points of one dimension put exactly one point in each interval
// [j / 2^m, (j + 1) / 2^m), for every m up to 16.
void expectOnePointPerInterval(std::uint64_t dimension) {
    constexpr unsigned kLevels = 16;
    constexpr std::uint64_t n = std::uint64_t{1} << kLevels;
    const Words table = DirectionNumbers::embedded().table(Words{dimension}, kLevels);
    Words column(n, 0);
    sobol::fillStandardOrder(n, 1, table.data(), column.data());
    std::vector<std::uint8_t> seen(n);
    for (unsigned m = 0; m <= kLevels; ++m) {
        const std::uint64_t count = std::uint64_t{1} << m;
        seen.assign(count, 0);
        for (std::uint64_t i = 0; i < count; ++i) {
            // The interval of a coordinate is its top m bits.
            const std::uint64_t j = m == 0 ? 0 : column[i] >> (64 - m);
            if (seen[j]++ != 0) {
                FAIL() << "dimension " << dimension << ", m = " << m << ": interval " << j
                       << " holds points " << i << " and an earlier one";
            }
        }
    }
}

TEST(SobolPoints, EachDimensionIsANetInOneDimension) {
    for (std::uint64_t d = 1; d <= 300; ++d) {
        expectOnePointPerInterval(d);
    }
    for (std::uint64_t d = 21190; d <= 21201; ++d) {
        expectOnePointPerInterval(d);
    }
}

}  // namespace
