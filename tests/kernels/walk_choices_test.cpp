// The choices by which the run and listed-index kernels pick a walk for a block, tested at and
// around each threshold against the direct points (whole blocks, tables of exactly the rows the
// contract allows, guarded buffers):
//
//   strided runs   the column walk for a step with a small odd factor (its window needs 32 slots
//                  per unit of that factor, up to 2^15), the split column walk for a step
//                  m 2^K + r whose parts have small odd factors, direct points from byte tables
//                  for a long run of fewer than four dimensions that neither walk takes, the
//                  group walk for the rest;
//   listed indices direct points for a list of 2048 entries or more whose entries mostly do not
//                  follow on, the difference walk otherwise, and long runs written in pieces;
//   streaming      stores past the cache from the store policy's size on, decided once for the
//                  whole block.
#include <gtest/gtest.h>

#include <algorithm>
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

class WalkChoices : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(WalkChoices);

using sobol_test::Guarded;
using sobol_test::Kernel;
using sobol_test::KernelCase;
using sobol_test::randomTable;
using sobol_test::randomWords;
using sobol_test::Words;

constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;
constexpr std::uint64_t kStep65537 = 65537;
constexpr std::uint64_t kUnsplit = 1000003;  // a step with no split into small parts

// The case on a block of random content, with a table of exactly the rows it may read.
std::string check(const KernelCase& c, std::mt19937_64& rng) {
    const Words table = randomTable(rng, sobol_test::tableRows(c), c.dimCount);
    const Words start = randomWords(rng, c.dimCount);
    Guarded block(c.pointCount * c.dimCount);
    for (std::size_t j = 0; j < block.size(); ++j) {
        block[j] = rng();
    }
    return sobol_test::kernelMismatch(c, table, start, block);
}

// Each shape runs as stridedRun, stridedRunFrom and extendStridedRun (slot 0 of unrelated codes
// and of the code before the run), in both orders.
TEST_P(WalkChoices, StridedRunsAroundEveryWalkChoice) {
    struct Shape {
        std::uint64_t first;
        std::uint64_t leap;
        std::uint64_t pointCount;
        std::uint64_t dimCount;
    };
    const Shape shapes[] = {
        // Step 3: the column walk from 128 points after slot 0 (4 * 32), groups below.
        {5, 2, 128, 2},
        {5, 2, 129, 3},
        {77, 2, 4100, 5},
        // Step 80 = 5 * 16 (a window of 256 slots), and step 100 = 25 * 4 (1024 slots).
        {3, 79, 256, 4},
        {3, 79, 257, 2},
        {1000, 99, 1024, 1},
        {1000, 99, 1025, 1},
        {1000, 99, 5000, 6},
        // Odd factor 1023: the largest window, 2^15 slots (below it, direct points).
        {12345, 1022, 32768, 1},
        {12345, 1022, 32769, 2},
        // Odd factor 1025 = 2^10 + 1: the split walk (windows of 128 slots, a wrap of the low
        // part every 1024 slots), from 64 points after slot 0.
        {7, 1024, 64, 1},
        {7, 1024, 65, 3},
        {7, 1024, 5000, 4},
        // A step that splits no way into small parts: direct points for one to three
        // dimensions from 2048 points after slot 0, groups otherwise.
        {7, kUnsplit - 1, 2048, 1},
        {7, kUnsplit - 1, 2049, 3},
        {7, kUnsplit - 1, 2049, 4},
        // Steps above 2^32: 2^32 + 1 and 3 * 2^32 + 5 split, 2^32 itself by the column walk.
        {9, kTwo32, 3000, 2},
        {9, kTwo32 - 1, 3000, 2},
        {9, 3 * kTwo32 + 4, 3000, 1},
        // A direct run far above 0: continued from the index before it, it reads only the
        // levels in which its codes differ, not those of its first index's high bits.
        {(std::uint64_t{1} << 50) + 9, kUnsplit - 1, 3000, 2},
        // A direct run whose last index reaches 2^53 goes by groups: only bits below 53 count.
        {kTwo53 - kUnsplit * 2000, kUnsplit - 1, 2100, 1},
        // Step 65537 = 2^16 + 1 (windows of 2048 slots, a wrap every 65536): runs across the
        // level cap at 2^53, from just below a wrap, and through 2^64.
        {kTwo53 - kStep65537 * 2000, 65536, 2100, 1},
        {kTwo53 - kStep65537 * 2100, 65536, 2100, 1},
        {65530, 65536, 140000, 1},
        {~std::uint64_t{0} - kStep65537 * 1000, 65536, 3000, 1},
        // Parts with odd factors of their own and even parts: 3 * 2^20 + 6, 2 * 2^16 + 3.
        {11, 3 * (std::uint64_t{1} << 20) + 5, 9000, 2},
        {(std::uint64_t{1} << 52) - 5, 2 * (std::uint64_t{1} << 16) + 2, 70000, 1},
        // Runs that wrap through 2^64, by the column walk.
        {~std::uint64_t{0} - 9000, 2, 6000, 2},
        // A run walking downward (step 2^64 - 1) and one of step 0.
        {50000, ~std::uint64_t{1}, 3000, 1},
        {50000, ~std::uint64_t{0}, 3000, 2},
    };
    std::mt19937_64 rng(13);
    for (const Shape& s : shapes) {
        for (const Kernel kernel :
             {Kernel::kStridedRun, Kernel::kStridedRunFrom, Kernel::kExtendStridedRun}) {
            for (const bool useGray : {false, true}) {
                // For the extend kernel, slot 0 of a code above every index of the run, of one
                // below them, and of the index before the run (a run continued).
                const std::uint64_t before = s.first - (s.leap + 1);
                const std::uint64_t prevCodes[] = {
                    rng() & (kTwo53 - 1), rng() % 1000,
                    (useGray ? before ^ (before >> 1) : before) & (kTwo53 - 1)};
                for (const std::uint64_t prevCode : prevCodes) {
                    KernelCase c{kernel, s.first, s.leap, s.pointCount, s.dimCount, useGray};
                    c.prevCode = prevCode;
                    SCOPED_TRACE(sobol_test::describe(c));
                    ASSERT_EQ(check(c, rng), "");
                    if (kernel != Kernel::kExtendStridedRun) {
                        break;
                    }
                }
            }
        }
    }
}

// The case on a block of random content, compared with the direct points at the slots around
// every multiple of 256 (the edges of every window and stretch of the column walks, which are
// powers of two from 256 up, in slot and in index terms), the first and last slots and a
// thousand others: for blocks of tens of MiB, whose every slot would take long to check under
// the sanitizers.
std::string checkSampled(const KernelCase& c, std::mt19937_64& rng) {
    const Words table = randomTable(rng, sobol_test::tableRows(c), c.dimCount);
    const Words start = randomWords(rng, c.dimCount);
    Guarded block(c.pointCount * c.dimCount);
    for (std::size_t j = 0; j < block.size(); ++j) {
        block[j] = rng();
    }
    std::string returned = sobol_test::runKernel(c, table, start, block.data());
    if (!returned.empty()) {
        return returned;
    }
    if (!block.guardsIntact()) {
        return "a write outside the block";
    }
    const std::uint64_t n = c.pointCount;
    std::vector<std::uint64_t> slots = {0, 1, n - 1};
    for (const std::uint64_t phase : {std::uint64_t{0}, (256 - c.first % 256) % 256}) {
        for (std::uint64_t i = phase; i < n; i += 256) {
            for (std::uint64_t j = i < 2 ? 0 : i - 2; j < std::min(n, i + 2); ++j) {
                slots.push_back(j);
            }
        }
    }
    for (int j = 0; j < 1000; ++j) {
        slots.push_back(rng() % n);
    }
    for (const std::uint64_t i : slots) {
        if (sobol_test::slotOf(block.data(), n, c.dimCount, i) !=
            sobol_test::slotPoint(c, table, start, i)) {
            return "slot " + std::to_string(i) + " differs";
        }
    }
    return "";
}

// Blocks just below and at the size from which the stores stream, decided on the whole block:
// a run of n points streams from n * d * 8 bytes on, its n - 1 points after slot 0 included.
TEST_P(WalkChoices, RunsJustBelowAndAtTheStreamingSize) {
    constexpr std::uint64_t kDims = 3;
    // The fewest points whose block streams (the size need not be a multiple of a point's bytes).
    const std::uint64_t atSize = (sobol::streamingBytes() + 8 * kDims - 1) / (8 * kDims);
    ASSERT_TRUE(sobol::streamsOutput(atSize * kDims * 8));
    ASSERT_FALSE(sobol::streamsOutput((atSize - 1) * kDims * 8));
    std::mt19937_64 rng(14);
    for (const std::uint64_t n : {atSize - 1, atSize}) {
        for (const std::uint64_t leap :
             {std::uint64_t{0}, std::uint64_t{2}, std::uint64_t{99}, kStep65537 - 1}) {
            const KernelCase c{Kernel::kStridedRun, 1 + rng() % 5000, leap, n, kDims, true};
            SCOPED_TRACE(sobol_test::describe(c));
            ASSERT_EQ(checkSampled(c, rng), "");
        }
        const KernelCase gray{Kernel::kGrayRunFrom, 1 + rng() % 5000, 0, n, kDims};
        SCOPED_TRACE(sobol_test::describe(gray));
        ASSERT_EQ(checkSampled(gray, rng), "");
    }
}

// Lists of the same indices in several arrangements, at and around the sizes where the choice
// between direct points and differences is made.
TEST_P(WalkChoices, ListsAroundTheChoiceOfDirectPoints) {
    std::mt19937_64 rng(15);
    const auto shuffled = [&](std::uint64_t base, std::uint64_t count) {
        Words indices(count);
        std::iota(indices.begin(), indices.end(), base);
        std::shuffle(indices.begin(), indices.end(), rng);
        return indices;
    };
    struct List {
        const char* name;
        Words indices;
    };
    std::vector<List> lists;
    for (const std::uint64_t count : {2047U, 2048U, 2049U, 2048U + 257U}) {
        lists.push_back({"shuffled", shuffled(1 + rng() % 100000, count)});
    }
    // Indices that use bits in every byte below 2^53 (and so every table), or only a few levels
    // (every index a multiple of 2^20 plus 3: the tables of the unused levels are not built).
    Words wide(3000);
    for (auto& index : wide) {
        index = rng() % kTwo53;
    }
    lists.push_back({"wide", wide});
    Words sparse(3000);
    for (auto& index : sparse) {
        index = (rng() % 4096) << 20 | 3;
    }
    lists.push_back({"sparse", sparse});
    // Repeats, and a list whose first chunk runs on and the rest is scattered (differences), or
    // whose first chunk is scattered and the rest runs on (differences after a look).
    Words repeats = shuffled(0, 3000);
    for (std::size_t j = 0; j < repeats.size(); j += 7) {
        repeats[j] = repeats[j / 2];
    }
    lists.push_back({"repeats", repeats});
    Words runsFirst(3000);
    std::iota(runsFirst.begin(), runsFirst.begin() + 256, 900);
    std::generate(runsFirst.begin() + 256, runsFirst.end(), [&] { return rng() % 100000; });
    lists.push_back({"runs first", runsFirst});
    Words runsLater = shuffled(5000, 3000);
    std::iota(runsLater.begin() + 400, runsLater.end(), 123456);
    lists.push_back({"runs later", runsLater});
    // Every slot's index the same: no row but one.
    lists.push_back({"one index", Words(2500, 6)});

    for (const List& list : lists) {
        for (const std::uint64_t d : {1U, 3U, 9U}) {
            for (const bool useGray : {false, true}) {
                KernelCase c{Kernel::kPointsForIndices, 0, 0, list.indices.size(), d, useGray};
                c.indices = list.indices;
                SCOPED_TRACE(std::string(list.name) + " " + sobol_test::describe(c));
                ASSERT_EQ(check(c, rng), "");
            }
        }
    }
}

// Runs of consecutive indices longer than a piece (2^14 entries), starting in the middle of a
// chunk, between scattered entries; and a list of one long run.
TEST_P(WalkChoices, LongListedRunsWrittenInPieces) {
    std::mt19937_64 rng(16);
    Words mixed;
    for (int j = 0; j < 100; ++j) {
        mixed.push_back(rng() % 1000000);
    }
    for (std::uint64_t i = 0; i < 40000; ++i) {
        mixed.push_back(70000 + i);
    }
    for (int j = 0; j < 300; ++j) {
        mixed.push_back(rng() % 1000000);
    }
    for (std::uint64_t i = 0; i < 16385; ++i) {
        mixed.push_back((std::uint64_t{1} << 40) + i);
    }
    Words whole(3 * 16384 + 1);
    std::iota(whole.begin(), whole.end(), 1);
    for (const Words* list : {&mixed, &whole}) {
        for (const std::uint64_t d : {1U, 4U}) {
            KernelCase c{Kernel::kPointsForIndices, 0, 0, list->size(), d, d == 4};
            c.indices = *list;
            SCOPED_TRACE(sobol_test::describe(c));
            ASSERT_EQ(check(c, rng), "");
        }
    }
}

// Values that are no plain index, in a scattered list: the direct points convert them as the
// difference walk does (NaN and -1 give 0, 2^64 and +infinity 2^64 - 1, only bits below 53 of
// a code count).
TEST_P(WalkChoices, ScatteredListsMapEveryValueAsDocumented) {
    std::mt19937_64 rng(17);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                          -1.0,
                          -0.5,
                          5.9,
                          kInf,
                          -kInf,
                          18446744073709551616.0,
                          9007199254740992.0 + 4.0,
                          9223372036854775808.0};
    const std::uint64_t oddIndex[] = {
        0, 0, 0, 5, ~std::uint64_t{0}, 0, ~std::uint64_t{0}, kTwo53 + 4, std::uint64_t{1} << 63};
    const std::uint64_t n = 3000;
    std::vector<double> values(n);
    Words indices(n);
    for (std::uint64_t j = 0; j < n; ++j) {
        if (j % 5 == 0) {
            values[j] = odd[j / 5 % std::size(odd)];
            indices[j] = oddIndex[j / 5 % std::size(odd)];
        } else {
            indices[j] = rng() % 1000000;
            values[j] = static_cast<double>(indices[j]);
        }
    }
    for (const bool useGray : {false, true}) {
        const std::uint64_t d = 2;
        Words codes(n);
        for (std::uint64_t j = 0; j < n; ++j) {
            codes[j] = sobol_test::codeOf(indices[j], useGray);
        }
        const Words table = randomTable(rng, sobol_test::kCapped, d);
        const Words start = randomWords(rng, d);
        Guarded block(n * d);
        sobol_test::setSlot0(block.data(), n, start);
        sobol::pointsForIndices(values.data(), n, d, table.data(), useGray, block.data());
        EXPECT_EQ(sobol_test::blockMismatch(block.data(),
                                            sobol_test::directBlock(table, d, codes, start), n, d),
                  "")
            << (useGray ? "gray" : "standard");
        EXPECT_TRUE(block.guardsIntact());
    }
}

}  // namespace
