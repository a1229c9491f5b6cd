// shardRange: contiguous shards that cover the run in order, cut at multiples of the largest
// power of two that keeps every shard non-empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "parallel/shards.hpp"

namespace {

using sobol::parallel::PointRange;
using sobol::parallel::shardRange;

constexpr std::uint64_t kMax = ~std::uint64_t{0};

// The cut unit, found by doubling: the largest power of two g with pointCount / g >= shardCount
// (1 when there is none).
std::uint64_t unitOf(std::uint64_t pointCount, std::uint64_t shardCount) {
    std::uint64_t g = 1;
    while (g <= kMax / 2 && pointCount / (2 * g) >= shardCount) {
        g *= 2;
    }
    return g;
}

struct Case {
    std::uint64_t pointCount;
    std::uint64_t shardCount;
};

constexpr Case kCases[] = {
    {0, 1},
    {0, 5},
    {1, 1},
    {1, 4},
    {3, 4},
    {4, 4},
    {5, 4},
    {7, 3},
    {8, 3},
    {1000, 7},
    {1024, 3},
    {1024, 4},
    {1024, 5},
    {1024, 1024},
    {1023, 1024},
    {1025, 1024},
    {1u << 20, 1},
    {1u << 20, 6},
    {(1u << 20) + 1, 6},
    {999999, 16},
    {kMax, 1},
    {kMax, 3},
    {kMax, 64},
    {std::uint64_t{1} << 63, 3},
};

TEST(ShardRange, ShardsCoverTheRunInOrderCutAtTheLargestPowerOfTwo) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("pointCount " + std::to_string(c.pointCount) + ", shardCount " +
                     std::to_string(c.shardCount));
        const std::uint64_t g = unitOf(c.pointCount, c.shardCount);
        const bool powerOfTwoRun = c.pointCount != 0 && (c.pointCount & (c.pointCount - 1)) == 0;
        std::uint64_t expectedBegin = 0;
        std::uint64_t smallest = kMax;
        std::uint64_t largest = 0;
        for (std::uint64_t s = 0; s < c.shardCount; ++s) {
            const PointRange r = shardRange(c.pointCount, s, c.shardCount);
            ASSERT_EQ(r.begin, expectedBegin) << "shard " << s;
            ASSERT_LE(r.begin, r.end) << "shard " << s;
            if (c.pointCount >= c.shardCount) {
                EXPECT_LT(r.begin, r.end) << "shard " << s << " is empty";
            }
            EXPECT_EQ(r.begin % g, 0U) << "shard " << s;
            if (r.end != c.pointCount || powerOfTwoRun) {
                EXPECT_EQ(r.end % g, 0U) << "shard " << s;
            }
            const std::uint64_t units =
                (r.end - r.begin) / g + ((r.end - r.begin) % g != 0 ? 1 : 0);
            smallest = std::min(smallest, units);
            largest = std::max(largest, units);
            expectedBegin = r.end;
        }
        EXPECT_EQ(expectedBegin, c.pointCount) << "the shards do not end at the run's end";
        // Units are dealt out evenly: shards differ by at most one unit (a short last unit
        // counts as one).
        EXPECT_LE(largest - smallest, 1U);
    }
}

TEST(ShardRange, FarShardsOfAHugeShardCount) {
    // A shard count above the point count: the first shards hold one point each, the rest none.
    EXPECT_EQ(shardRange(10, 0, kMax).begin, 0U);
    EXPECT_EQ(shardRange(10, 0, kMax).end, 1U);
    EXPECT_EQ(shardRange(10, 9, kMax).end, 10U);
    EXPECT_EQ(shardRange(10, 10, kMax).begin, 10U);
    EXPECT_EQ(shardRange(10, kMax - 1, kMax).begin, 10U);
    EXPECT_EQ(shardRange(10, kMax - 1, kMax).end, 10U);
    // One point per shard over the whole 64-bit range.
    EXPECT_EQ(shardRange(kMax, kMax - 1, kMax).begin, kMax - 1);
    EXPECT_EQ(shardRange(kMax, kMax - 1, kMax).end, kMax);
}

}  // namespace
