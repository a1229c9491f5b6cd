// The walks that write long blocks dimension by dimension, or a few dimensions at a time: window
// and chunk remainders, odd sizes and alignments, wrapping indices, streaming stores, and the
// contiguous primitive they are built on, all against the direct point.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kernels/internal/store_policy.hpp"
#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/instruction_paths.hpp"
#include "tests/support/kernel_cases.hpp"

namespace {

// Every test runs once per instruction path.
class TiledPaths : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(TiledPaths);

using sobol_test::directPoint;
using sobol_test::Guarded;
using sobol_test::kAllLevels;
using sobol_test::kCapped;
using sobol_test::Kernel;
using sobol_test::KernelCase;
using sobol_test::randomTable;
using sobol_test::randomWords;
using sobol_test::reflect;
using sobol_test::slotOf;
using sobol_test::Words;

constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;

// Sizes around the 1024-value window of the cached column walk and its multiples, and just past
// the point where the column walk takes over from the point-by-point one.
constexpr std::uint64_t kCounts[] = {2, 63, 64, 65, 127, 1023, 1024, 1025, 2047, 3073, 4100};
constexpr std::uint64_t kDims[] = {1, 2, 3, 7, 8, 9, 13};

template <typename T, std::size_t N>
T pick(std::mt19937_64& rng, const T (&menu)[N]) {
    return menu[rng() % N];
}

// Compares slots [0, count) of `block` (or, with `sampled`, the slots around every multiple of
// 256 in slot and in index terms, the index of slot i being first + i, and a few hundred
// others) with pointOf(i); "" when they agree. The windows of the column walk are powers of two
// from 256 up, so their edges are among the sampled slots.
template <typename PointOf>
std::string mismatch(const std::uint64_t* block, std::uint64_t count, std::uint64_t dimCount,
                     const PointOf& pointOf, bool sampled = false, std::uint64_t first = 0) {
    std::vector<std::uint64_t> slots;
    if (!sampled) {
        slots.resize(count);
        std::iota(slots.begin(), slots.end(), std::uint64_t{0});
    } else {
        std::mt19937_64 rng(first);
        for (const std::uint64_t phase : {std::uint64_t{0}, (256 - first % 256) % 256}) {
            for (std::uint64_t i = phase; i < count; i += 256) {
                for (std::uint64_t j = i < 3 ? 0 : i - 3; j < std::min(count, i + 3); ++j) {
                    slots.push_back(j);
                }
            }
        }
        for (int j = 0; j < 400; ++j) {
            slots.push_back(rng() % count);
        }
        slots.push_back(count - 1);
    }
    for (const std::uint64_t i : slots) {
        const Words want = pointOf(i);
        if (slotOf(block, count, dimCount, i) != want) {
            return "slot " + std::to_string(i) + " differs";
        }
    }
    return "";
}

std::string describe(std::uint64_t seed, int trial, const KernelCase& c) {
    return "seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": " +
           sobol_test::describe(c);
}

// Runs `c` over a guarded block of junk and compares it (or, with `sampled`, the slots that
// mismatch() samples, the index of slot i being first + i) with the direct points.
std::string runMismatch(const KernelCase& c, const Words& table, const Words& start,
                        std::uint64_t junk, bool sampled = false) {
    Guarded block(c.pointCount * c.dimCount, junk);
    std::string returned = sobol_test::runKernel(c, table, start, block.data());
    if (!returned.empty()) {
        return returned;
    }
    if (!block.guardsIntact()) {
        return "a write outside the block";
    }
    return mismatch(
        block.data(), c.pointCount, c.dimCount,
        [&](std::uint64_t i) { return sobol_test::slotPoint(c, table, start, i); }, sampled,
        c.first);
}

// Strided runs in both orders and both forms, for steps that take the column walk (powers of
// two, among them 1 and 2^32), steps that do not (3, 2^33, a downward walk), first indices that
// sit anywhere in the window or (slot 1 of a run of step 1) on a multiple of it, where the window
// is made by doubling, and runs that wrap through 2^64.
TEST_P(TiledPaths, StridedRunsMatchTheDirectPointAcrossWindowsAndWraps) {
    constexpr std::uint64_t kLeaps[] = {0,
                                        1,
                                        3,
                                        7,
                                        1023,
                                        2,
                                        4,
                                        (std::uint64_t{1} << 32) - 1,
                                        std::uint64_t{1} << 33,
                                        ~std::uint64_t{1}};
    const std::uint64_t seed = 20261231;
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 120; ++trial) {
        KernelCase c{Kernel::kStridedRun, rng(),         pick(rng, kLeaps), pick(rng, kCounts),
                     pick(rng, kDims),    rng() % 2 == 1};
        switch (trial % 4) {
            case 0:
                c.first = rng() % 5000;
                break;
            case 1:
                c.first = ~std::uint64_t{0} - rng() % 3000;  // wraps through 2^64 (leap 0)
                break;
            case 2:
                c.first = ((1 + rng() % 63) << (10 + rng() % 40)) - 1;
                break;
            default:
                break;
        }
        SCOPED_TRACE(describe(seed, trial, c));
        const Words table = randomTable(rng, kCapped, c.dimCount);
        const Words start = randomWords(rng, c.dimCount);
        EXPECT_EQ(runMismatch(c, table, start, 0x1234), "");
        // The same run continued from the point before it; prior content must not matter.
        c.kernel = Kernel::kStridedRunFrom;
        EXPECT_EQ(runMismatch(c, table, start, 0x5678), "");
    }
}

// Gray-code runs and both fills over the same sizes; Gray runs from first indices anywhere below
// 2^53, among them multiples of the window (whose window is made by doubling), the fills from
// index 0.
TEST_P(TiledPaths, GrayRunsAndFillsMatchTheDirectPointAcrossWindows) {
    const std::uint64_t seed = 4242;
    std::mt19937_64 rng(seed);
    for (int trial = 0; trial < 120; ++trial) {
        KernelCase c{Kernel::kGrayRun};
        c.pointCount = pick(rng, kCounts);
        c.dimCount = pick(rng, kDims);
        switch (trial % 4) {
            case 0:
                c.first = rng() % 5000;
                break;
            case 1:
                c.first = (std::uint64_t{1} << (11 + rng() % 40)) - rng() % 2000;
                break;
            case 2:
                c.first = (rng() % 64) << (10 + rng() % 37);
                break;
            default:
                c.first = kTwo53 - c.pointCount - rng() % 100;
                break;
        }
        SCOPED_TRACE(describe(seed, trial, c));
        const Words table = randomTable(rng, kAllLevels, c.dimCount);
        const Words start = randomWords(rng, c.dimCount);
        EXPECT_EQ(runMismatch(c, table, start, 0x1234), "");
        if (c.first > 0) {
            c.kernel = Kernel::kGrayRunFrom;
            EXPECT_EQ(runMismatch(c, table, start, 0x5678), "");
        }
        for (const Kernel fill : {Kernel::kFillStandardOrder, Kernel::kFillGrayOrder}) {
            c.kernel = fill;
            EXPECT_EQ(runMismatch(c, table, start, 0x9ABC), "") << sobol_test::kernelName(fill);
        }
    }
}

// Blocks past the size from which the column walk writes with streaming stores (at most 32 MiB),
// with an odd point count so that half the columns start off a 16-byte boundary.
TEST_P(TiledPaths, StreamedBlocksMatchTheDirectPoint) {
    const std::uint64_t seed = 77;
    std::mt19937_64 rng(seed);
    const std::uint64_t n = (std::uint64_t{1} << 20) + 3;
    const std::uint64_t d = 7;
    const Words table = randomTable(rng, kAllLevels, d);
    const Words start = randomWords(rng, d);
    const std::uint64_t first = 123457;
    Guarded block(n * d, 1);
    // Each kernel over what the one before left: it must not matter.
    const auto check = [&](const KernelCase& c, const Words& from) {
        EXPECT_EQ(sobol_test::runKernel(c, table, from, block.data()), "");
        EXPECT_EQ(mismatch(
                      block.data(), n, d,
                      [&](std::uint64_t i) { return sobol_test::slotPoint(c, table, from, i); },
                      true, c.first / (c.leap + 1)),
                  "")
            << sobol_test::describe(c);
        EXPECT_TRUE(block.guardsIntact());
    };
    check({Kernel::kGrayRun, first, 0, n, d}, start);
    // A fill from the run's first point as its point 0.
    const Words seedPoint = directPoint(table, d, reflect(first), start, kAllLevels);
    check({Kernel::kFillStandardOrder, 0, 0, n, d}, seedPoint);
    // A strided run in standard order whose indices cross 2^53, where only the low 53 bits of a
    // code count, with a step of 2.
    check({Kernel::kStridedRun, kTwo53 - 1000001, 1, n, d, false}, seedPoint);
}

// A streamed block of few points and many dimensions, where the window is an eighth of the
// column and the point count is no power of two.
TEST_P(TiledPaths, StreamedShortColumnsMatchTheDirectPoint) {
    std::mt19937_64 rng(78);
    const std::uint64_t n = 3000;
    const std::uint64_t d = 1500;  // 36 MB
    const Words table = randomTable(rng, kAllLevels, d);
    const Words start = randomWords(rng, d);
    Guarded block(n * d, 1);
    for (std::uint64_t k = 0; k < d; ++k) {
        block[k * n] = start[k];
    }
    sobol::fillGrayOrder(n, d, table.data(), block.data());
    EXPECT_EQ(
        mismatch(
            block.data(), n, d,
            [&](std::uint64_t i) { return directPoint(table, d, reflect(i), start, kAllLevels); },
            true, 0),
        "");
    EXPECT_TRUE(block.guardsIntact());
}

// Lists of every dimension count up to 17 (groups of eight and each remainder), ascending,
// shuffled and with repeats, in both orders.
TEST_P(TiledPaths, ListedIndicesMatchTheDirectPointForEveryGroupRemainder) {
    const std::uint64_t seed = 99;
    std::mt19937_64 rng(seed);
    for (std::uint64_t d = 1; d <= 17; ++d) {
        for (const std::uint64_t n :
             {std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{300}, std::uint64_t{777}}) {
            for (const bool gray : {false, true}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ": dimCount " + std::to_string(d) +
                             " pointCount " + std::to_string(n) + (gray ? " gray" : ""));
                const Words table = randomTable(rng, kCapped, d);
                const Words start = randomWords(rng, d);
                std::vector<double> list(n);
                const std::uint64_t base = rng() % (std::uint64_t{1} << 40);
                for (std::uint64_t i = 0; i < n; ++i) {
                    list[i] = static_cast<double>(base + (rng() % 4 == 0 ? i - i % 3 : i));
                }
                std::shuffle(list.begin() + static_cast<std::ptrdiff_t>(n / 2), list.end(), rng);
                Guarded block(n * d, 0x77);
                for (std::uint64_t k = 0; k < d; ++k) {
                    block[k * n] = start[k];
                }
                sobol::pointsForIndices(list.data(), n, d, table.data(), gray, block.data());
                EXPECT_EQ(mismatch(block.data(), n, d,
                                   [&](std::uint64_t i) {
                                       const auto index = static_cast<std::uint64_t>(list[i]);
                                       return directPoint(table, d, gray ? reflect(index) : index,
                                                          start);
                                   }),
                          "");
                EXPECT_TRUE(block.guardsIntact());
            }
        }
    }
}

// The index that a listed value stands for, as the kernel's contract maps it.
std::uint64_t listedIndexOf(double value) {
    if (!(value > -1.0)) {
        return 0;
    }
    if (value >= 18446744073709551616.0) {
        return ~std::uint64_t{0};
    }
    return static_cast<std::uint64_t>(value);
}

// Runs pointsForIndices on `list` over a block seeded with random starting content and compares
// the whole block (or, with `sampled`, the slots that mismatch() samples) with the direct point.
std::string listedMismatch(std::mt19937_64& rng, const std::vector<double>& list,
                           std::uint64_t dimCount, bool useGray, bool sampled = false) {
    const auto n = static_cast<std::uint64_t>(list.size());
    const Words table = randomTable(rng, kCapped, dimCount);
    const Words start = randomWords(rng, dimCount);
    Guarded block(n * dimCount, 0x77);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        block[k * n] = start[k];
    }
    sobol::pointsForIndices(list.data(), n, dimCount, table.data(), useGray, block.data());
    if (!block.guardsIntact()) {
        return "guards overwritten";
    }
    return mismatch(
        block.data(), n, dimCount,
        [&](std::uint64_t i) {
            const std::uint64_t index = listedIndexOf(list[i]);
            return directPoint(table, dimCount, useGray ? reflect(index) : index, start);
        },
        sampled, 0);
}

// Runs of consecutive indices in a list are written down the block's dimensions once they are
// long enough (64 entries), while the list is read 256 entries at a time: runs that start and
// end on either side of those lengths and of chunk edges, between entries that go point by
// point, and runs whose values are fractional, cross 2^52 (beyond which values are converted
// one by one) or 2^53 (beyond which only the low 53 bits of a code count), or pass through
// values with no whole part.
TEST_P(TiledPaths, ListedRunsOfConsecutiveIndicesMatchTheDirectPoint) {
    // Hand-placed: `before` entries that go point by point, a run of `length` from `from`, and
    // three more entries.
    struct Placed {
        std::uint64_t before;
        std::uint64_t length;
        std::uint64_t from;
    };
    const Placed placed[] = {
        {0, 64, 0},
        {0, 63, 5},
        {1, 64, 1},
        {4, 65, 100},
        {255, 64, 7},
        {256, 256, 9},
        {257, 1025, 3},
        {192, 129, 11},
        {3, 2000, (std::uint64_t{1} << 52) - 999},
        {5, 700, kTwo53 - 600},
        {7, 300, kTwo53 - 40},
        {100, 400, kTwo53 - 156},
        {0, 4100, 1},
        {128, 512, (std::uint64_t{1} << 40) + 1},
    };
    std::mt19937_64 rng(2024);
    for (const Placed& c : placed) {
        for (const bool gray : {false, true}) {
            SCOPED_TRACE("seed 2024: " + std::to_string(c.before) + " entries, then a run of " +
                         std::to_string(c.length) + " from " + std::to_string(c.from) +
                         (gray ? " gray" : ""));
            std::vector<double> list;
            for (std::uint64_t i = 0; i < c.before; ++i) {
                list.push_back(static_cast<double>(rng() % 5000));
            }
            for (std::uint64_t i = 0; i < c.length; ++i) {
                list.push_back(static_cast<double>(c.from + i));
            }
            for (int i = 0; i < 3; ++i) {
                list.push_back(static_cast<double>(rng() % 5000));
            }
            for (const std::uint64_t d : {std::uint64_t{1}, std::uint64_t{5}}) {
                SCOPED_TRACE("dimCount " + std::to_string(d));
                EXPECT_EQ(listedMismatch(rng, list, d, gray), "");
            }
        }
    }

    // Random lists of segments: runs of menu lengths from menu starts, with whole or fractional
    // values, scattered values, and values with no whole part that map to 0 and 2^64 - 1 (the
    // pair +infinity, NaN continues a run through 2^64 to 0).
    const std::uint64_t seed = 4242;
    std::mt19937_64 gen(seed);
    constexpr std::uint64_t kLengths[] = {1, 2, 5, 63, 64, 65, 255, 256, 257, 700, 1024, 1025};
    const std::uint64_t starts[] = {0,
                                    1,
                                    (std::uint64_t{1} << 20) + 3,
                                    (std::uint64_t{1} << 52) - 70,
                                    kTwo53 - 513,
                                    kTwo53 - 300,
                                    kTwo53 + 1000};
    constexpr double kNoWholePart[] = {std::numeric_limits<double>::quiet_NaN(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::infinity(),
                                       -1.0,
                                       -3.5,
                                       18446744073709551616.0,
                                       -0.5,
                                       0.75};
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<double> list;
        const int segments = 1 + static_cast<int>(gen() % 6);
        for (int s = 0; s < segments; ++s) {
            const std::uint64_t length = pick(gen, kLengths);
            switch (gen() % 4) {
                case 0:
                case 1: {
                    const std::uint64_t from = pick(gen, starts) + gen() % 3;
                    const double fraction = gen() % 2 == 0 ? 0.0 : 0.5;
                    for (std::uint64_t i = 0; i < length; ++i) {
                        list.push_back(static_cast<double>(from + i) + fraction);
                    }
                    break;
                }
                case 2:
                    for (std::uint64_t i = 0; i < length; ++i) {
                        list.push_back(gen() % 8 == 0 ? pick(gen, kNoWholePart)
                                                      : static_cast<double>(gen() % 100000));
                    }
                    break;
                default:
                    list.push_back(std::numeric_limits<double>::infinity());
                    list.push_back(std::numeric_limits<double>::quiet_NaN());
                    for (std::uint64_t i = 1; i < length; ++i) {
                        list.push_back(static_cast<double>(i));
                    }
                    break;
            }
        }
        const std::uint64_t d = pick(gen, kDims);
        const bool gray = gen() % 2 == 0;
        SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": " +
                     std::to_string(list.size()) + " entries, dimCount " + std::to_string(d) +
                     (gray ? " gray" : ""));
        EXPECT_EQ(listedMismatch(gen, list, d, gray), "");
    }
}

// A run in a list long enough for its block to pass 12 MiB, where the column walk streams its
// stores, broken once by an entry out of order.
TEST_P(TiledPaths, StreamedListedRunsMatchTheDirectPoint) {
    std::mt19937_64 rng(79);
    const std::uint64_t n = (std::uint64_t{1} << 19) + 5;
    std::vector<double> list(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        list[i] = static_cast<double>(i + 1000);
    }
    list[300001] = 7.0;
    for (const bool gray : {false, true}) {
        SCOPED_TRACE(gray ? "seed 79: gray" : "seed 79: standard");
        EXPECT_EQ(listedMismatch(rng, list, 9, gray, true), "");
    }
}

// The point operations walk a point four dimensions at a time: every remainder of four, points
// in place and moved between layouts, codes with many bits and with bits past the cap.
TEST_P(TiledPaths, PointOperationsMatchTheDirectPointForEveryGroupRemainder) {
    const std::uint64_t seed = 31;
    std::mt19937_64 rng(seed);
    for (std::uint64_t d = 1; d <= 11; ++d) {
        for (const std::uint64_t stride : {std::uint64_t{1}, std::uint64_t{7}}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ": dimCount " + std::to_string(d) +
                         " stride " + std::to_string(stride));
            const Words table = randomTable(rng, kCapped, d);
            const Words start = randomWords(rng, d);
            const std::uint64_t code = rng();  // bits above 52 as well
            const Words want = directPoint(table, d, code, start);

            Guarded point(d * stride, 0x11);
            for (std::uint64_t k = 0; k < d; ++k) {
                point[k * stride] = start[k];
            }
            sobol::accumulatePoint(table.data(), d, code, point.data(), stride);
            EXPECT_EQ(slotOf(point.data(), stride, d, 0), want);

            // From a point vector into a strided slot, and back in place.
            Guarded moved(d * stride, 0x22);
            sobol::stepPoint(table.data(), d, code, moved.data(), stride, start.data(), 1);
            EXPECT_EQ(slotOf(moved.data(), stride, d, 0), want);
            sobol::stepPoint(table.data(), d, code, moved.data(), stride, moved.data(), stride);
            EXPECT_EQ(slotOf(moved.data(), stride, d, 0), start);
            for (std::uint64_t i = 0; i < d * stride; ++i) {
                if (i % stride != 0) {
                    EXPECT_EQ(point[i], 0x11U) << "between dimensions, value " << i;
                    EXPECT_EQ(moved[i], 0x22U) << "between dimensions, value " << i;
                }
            }
            EXPECT_TRUE(point.guardsIntact());
            EXPECT_TRUE(moved.guardsIntact());
        }
    }
}

// The contiguous stores on their own: every length up to a few vector widths, targets at every
// 8-byte offset from a cache line (the head before the first whole line, the lines, the tail),
// ordinary and streaming stores.
TEST_P(TiledPaths, ContiguousStoresWriteExactlyTheirRun) {
    std::mt19937_64 rng(5);
    const Words src = randomWords(rng, 64);
    for (const bool streaming : {false, true}) {
        for (std::uint64_t offset = 0; offset < 8; ++offset) {
            for (std::uint64_t length = 0; length <= 40; ++length) {
                SCOPED_TRACE("streaming " + std::to_string(streaming) + " offset " +
                             std::to_string(offset) + " length " + std::to_string(length));
                const std::uint64_t value = rng();
                Guarded dst(length + offset + 1, 0x42);
                std::uint64_t* run = dst.data() + offset;
                sobol::xorContiguous(run, src.data(), value, length, streaming);
                sobol::streamingFence();
                for (std::uint64_t j = 0; j < length; ++j) {
                    ASSERT_EQ(run[j], src[j] ^ value) << "value " << j;
                }
                EXPECT_EQ(dst[length + offset], 0x42U);
                for (std::uint64_t j = 0; j < offset; ++j) {
                    EXPECT_EQ(dst[j], 0x42U) << "before the run, value " << j;
                }
                EXPECT_TRUE(dst.guardsIntact());
            }
        }
    }
}

}  // namespace
