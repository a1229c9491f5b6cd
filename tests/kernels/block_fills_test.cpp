// Whole-block fills: fillStandardOrder and fillGrayOrder against the direct point.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

// Every test runs once per instruction path.
class BlockFills : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(BlockFills);

using sobol_test::blockMismatch;
using sobol_test::directBlock;
using sobol_test::Guarded;
using sobol_test::kAllLevels;
using sobol_test::randomTable;
using sobol_test::randomWords;
using sobol_test::reflect;
using sobol_test::setSlot0;
using sobol_test::slotOf;
using sobol_test::Words;

enum class Order { kStandard, kGray };

const char* nameOf(Order order) {
    return order == Order::kStandard ? "fillStandardOrder" : "fillGrayOrder";
}

// The levels that a block of n points needs: the smallest m with 2^m >= n.
std::uint64_t levelsFor(std::uint64_t n) {
    return n <= 1 ? 0 : static_cast<std::uint64_t>(std::bit_width(n - 1));
}

// The codes of slots 0..n-1 in the given order.
Words codesFor(std::uint64_t n, Order order) {
    Words codes(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        codes[i] = order == Order::kStandard ? i : reflect(i);
    }
    return codes;
}

// Runs the fill and checks that fillStandardOrder hands back the block it was given.
void fill(Order order, std::uint64_t n, std::uint64_t d, const std::uint64_t* table,
          std::uint64_t* block) {
    if (order == Order::kStandard) {
        EXPECT_EQ(sobol::fillStandardOrder(n, d, table, block), block);
    } else {
        sobol::fillGrayOrder(n, d, table, block);
    }
}

// Block sizes where the last level is full, one past it, cut short anywhere, or small.
std::uint64_t drawCount(std::mt19937_64& rng) {
    const std::uint64_t power = std::uint64_t{1} << (rng() % 13);
    switch (rng() % 4) {
        case 0:
            return power;
        case 1:
            return power + 1;
        case 2:
            return rng() % 10;
        default:
            return rng() % 5000;
    }
}

// Whole blocks in both orders against the direct points of codes 0..n-1 over every level. The
// table holds exactly the m rows that the block needs (a read of row m shows under
// AddressSanitizer); the block starts with random content, slot 0 of which is the starting
// content, and is surrounded by guards. One large block reaches level 18.
TEST_P(BlockFills, BlocksMatchDirectPoints) {
    constexpr std::uint64_t kSeed = 0xF111;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 401; ++trial) {
        const std::uint64_t n = trial == 400 ? (std::uint64_t{1} << 18) + 3 : drawCount(rng);
        const std::uint64_t d = trial == 400 ? 2 : rng() % 6;
        const Words table = randomTable(rng, levelsFor(n), d);
        for (const Order order : {Order::kStandard, Order::kGray}) {
            SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                         ": " + nameOf(order) + ", pointCount " + std::to_string(n) +
                         ", dimCount " + std::to_string(d));
            Guarded block(n * d);
            for (std::size_t j = 0; j < block.size(); ++j) {
                block[j] = rng();
            }
            const Words start = n == 0 ? Words(d) : slotOf(block.data(), n, d, 0);
            const Words expected = directBlock(table, d, codesFor(n, order), start, kAllLevels);
            fill(order, n, d, table.data(), block.data());
            EXPECT_EQ(blockMismatch(block.data(), expected, n, d), "");
            EXPECT_TRUE(block.guardsIntact());
        }
        if (HasFailure()) {
            return;
        }
    }
}

// Blocks that stream their stores past the cache (streamingBytes() and more), where the columns
// go whole by doubling, four at a time: columns that start on a 64-byte line or off it, a last
// group of slots cut short, fewer slots than a group, and one column longer than the window. The
// block is placed at `offset` values past a line in a buffer of its own.
TEST_P(BlockFills, StreamedBlocksMatchDirectPoints) {
    constexpr std::uint64_t kSeed = 0x57E4;
    std::mt19937_64 rng(kSeed);
    const std::uint64_t values = sobol::streamingBytes() / 8;
    const struct {
        std::uint64_t n;
        std::uint64_t offset;
    } cases[] = {{1024, 0}, {1024, 1}, {1001, 0}, {37, 0}, {values + 5, 0}, {values + 5, 3}};
    for (const auto& c : cases) {
        const std::uint64_t d = (values + c.n - 1) / c.n;
        ASSERT_TRUE(sobol::streamsOutput(c.n * d * 8));
        const Words table = randomTable(rng, levelsFor(c.n), d);
        const Words start = randomWords(rng, d);
        Words buffer(c.n * d + 16, 0x5A5A);
        const auto misalign = reinterpret_cast<std::uintptr_t>(buffer.data()) / 8 % 8;
        std::uint64_t* block = buffer.data() + (8 - misalign) % 8 + c.offset;
        for (const Order order : {Order::kStandard, Order::kGray}) {
            SCOPED_TRACE(std::string(nameOf(order)) + ", pointCount " + std::to_string(c.n) +
                         ", dimCount " + std::to_string(d) + ", offset " +
                         std::to_string(c.offset));
            setSlot0(block, c.n, start);
            fill(order, c.n, d, table.data(), block);
            EXPECT_EQ(
                blockMismatch(block, directBlock(table, d, codesFor(c.n, order), start, kAllLevels),
                              c.n, d),
                "");
        }
        if (HasFailure()) {
            return;
        }
    }
}

// The rows read at the sizes where the number of levels changes. With row b holding 2^b,
// dimension 0 of slot i spells out its code (i, or grayCode(i)) and dimension 1 carries a
// starting content as well. The table first has all 64 rows, where any row at level m or above
// that reached a point would show as a bit at or above m; then exactly m rows, where a read of
// row m shows under AddressSanitizer.
TEST_P(BlockFills, RowsReadAtLevelBoundaries) {
    struct Case {
        std::uint64_t pointCount;
        std::uint64_t levels;
    };
    std::vector<Case> cases = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {6, 3}};
    for (std::uint64_t m = 2; m <= 12; m += 5) {
        cases.push_back({std::uint64_t{1} << m, m});
        cases.push_back({(std::uint64_t{1} << m) + 1, m + 1});
    }
    constexpr std::uint64_t kDims = 5;  // four columns at a time, and one more
    constexpr std::uint64_t kStart = 0xA5A5000000000000;
    for (const auto& c : cases) {
        const std::uint64_t n = c.pointCount;
        ASSERT_EQ(levelsFor(n), c.levels) << "pointCount " << n;
        for (const std::uint64_t rows : {std::uint64_t{kAllLevels}, c.levels}) {
            const Words table = sobol_test::powerTable(kDims, static_cast<unsigned>(rows));
            for (const Order order : {Order::kStandard, Order::kGray}) {
                SCOPED_TRACE(std::string(nameOf(order)) + ", pointCount " + std::to_string(n) +
                             ", a table of " + std::to_string(rows) + " rows");
                Guarded block(n * kDims, 0xBAD);
                if (n > 0) {
                    block[0] = 0;
                    block[n] = kStart;
                }
                fill(order, n, kDims, table.data(), block.data());
                const Words codes = codesFor(n, order);
                for (std::uint64_t i = 0; i < n; ++i) {
                    ASSERT_EQ(block[i], codes[i]) << "slot " << i;
                    ASSERT_EQ(block[n + i], kStart ^ codes[i]) << "slot " << i;
                }
                EXPECT_TRUE(block.guardsIntact());
            }
        }
    }
}

// Slot 0 is never written and the other slots depend on it alone, so a second fill of a filled
// block leaves every value as it is.
TEST_P(BlockFills, SecondFillChangesNothing) {
    constexpr std::uint64_t kSeed = 0x5EC0;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 100; ++trial) {
        const std::uint64_t n = drawCount(rng);
        const std::uint64_t d = 1 + rng() % 4;
        const Words table = randomTable(rng, levelsFor(n), d);
        for (const Order order : {Order::kStandard, Order::kGray}) {
            SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                         ": " + nameOf(order) + ", pointCount " + std::to_string(n) +
                         ", dimCount " + std::to_string(d));
            Words block = randomWords(rng, n * d);
            fill(order, n, d, table.data(), block.data());
            const Words first = block;
            fill(order, n, d, table.data(), block.data());
            ASSERT_EQ(blockMismatch(block.data(), first, n, d), "");
        }
    }
}

// Slot i of the Gray-code fill is slot grayCode(i) of the standard fill from the same starting
// content: of the standard fill of the same block where that slot exists, and always of the
// standard fill of 2^m points. For a power of two the two fills hold the same points, reordered.
TEST_P(BlockFills, GrayFillIsTheStandardFillReordered) {
    constexpr std::uint64_t kSeed = 0x6A7;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 150; ++trial) {
        const std::uint64_t n = 1 + drawCount(rng);
        const std::uint64_t d = 1 + rng() % 4;
        const std::uint64_t full = std::uint64_t{1} << levelsFor(n);
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                     ": pointCount " + std::to_string(n) + ", dimCount " + std::to_string(d));
        const Words table = randomTable(rng, levelsFor(n), d);
        const Words start = randomWords(rng, d);

        Words gray = randomWords(rng, n * d);
        Words standard = randomWords(rng, n * d);
        Words standardFull = randomWords(rng, full * d);
        setSlot0(gray.data(), n, start);
        setSlot0(standard.data(), n, start);
        setSlot0(standardFull.data(), full, start);
        sobol::fillGrayOrder(n, d, table.data(), gray.data());
        sobol::fillStandardOrder(n, d, table.data(), standard.data());
        sobol::fillStandardOrder(full, d, table.data(), standardFull.data());
        for (std::uint64_t i = 0; i < n; ++i) {
            const Words point = slotOf(gray.data(), n, d, i);
            ASSERT_EQ(point, slotOf(standardFull.data(), full, d, reflect(i))) << "slot " << i;
            if (reflect(i) < n) {
                ASSERT_EQ(point, slotOf(standard.data(), n, d, reflect(i))) << "slot " << i;
            }
        }
    }
}

// Calls with nothing to do read and write nothing: no points or one point (the table is null,
// so any read crashes), or no dimensions (the block, too, is null, as an empty vector's data()).
TEST_P(BlockFills, CallsWithNothingToDo) {
    constexpr std::uint64_t kDims = 3;
    for (const Order order : {Order::kStandard, Order::kGray}) {
        SCOPED_TRACE(nameOf(order));
        fill(order, 0, kDims, nullptr, nullptr);
        fill(order, 9, 0, nullptr, nullptr);
        for (const std::uint64_t n : {std::uint64_t{0}, std::uint64_t{1}}) {
            SCOPED_TRACE("pointCount " + std::to_string(n));
            Guarded block(kDims, 0x1234);
            fill(order, n, kDims, nullptr, block.data());
            EXPECT_EQ(block.values(), Words(kDims, 0x1234));
            EXPECT_TRUE(block.guardsIntact());
        }
    }
}

}  // namespace
