// Gray-code runs: grayRun, grayRunFrom, extendGrayRun and grayRunRecords against the direct
// point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/instruction_paths.hpp"
#include "tests/support/kernel_cases.hpp"

namespace {

// Every test runs once per instruction path.
class GrayRuns : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(GrayRuns);

using sobol_test::blockMismatch;
using sobol_test::Guarded;
using sobol_test::kCapped;
using sobol_test::Kernel;
using sobol_test::KernelCase;
using sobol_test::randomTable;
using sobol_test::randomWords;
using sobol_test::Words;

constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;

struct RunShape {
    std::uint64_t first;
    std::uint64_t pointCount;
    std::uint64_t dimCount;
};

// A run whose last index stays below 2^53, starting where carries through many levels happen:
// at 0, just below powers of two, anywhere, and right up against the limit.
RunShape drawRun(std::mt19937_64& rng, std::uint64_t lowest) {
    std::uint64_t n = 0;
    switch (rng() % 3) {
        case 0:
            n = 1 + rng() % 4;
            break;
        case 1:
            n = 1 + rng() % 200;
            break;
        default:
            n = 1 + rng() % 3000;
            break;
    }
    const std::uint64_t room = kTwo53 - n;  // largest first with its last index below 2^53
    std::uint64_t first = 0;
    switch (rng() % 5) {
        case 0:
            first = rng() % 16;
            break;
        case 1:
            first = (std::uint64_t{1} << (1 + rng() % 52)) - rng() % 8;
            break;
        case 2:
            first = room - rng() % 8;
            break;
        default:
            first = rng() % kTwo53;
            break;
    }
    first = std::clamp(first, lowest, room);
    return RunShape{first, n, rng() % 6};
}

std::string describe(std::uint64_t seed, int trial, const RunShape& run) {
    return "seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": first " +
           std::to_string(run.first) + " pointCount " + std::to_string(run.pointCount) +
           " dimCount " + std::to_string(run.dimCount);
}

// Every kernel of the family over seeded random runs, each block checked whole against the
// direct point, with guards around the block and a table of exactly bitLength(last index) rows
// (a read of any further row shows under AddressSanitizer). The block starts with random
// content: slot 0 of grayRun is the starting content, slot 0 of extendGrayRun the point before
// the run, and the rest must be overwritten.
TEST_P(GrayRuns, BlocksMatchDirectPoints) {
    constexpr std::uint64_t kSeed = 0x6AE1;
    constexpr Kernel kKernels[] = {Kernel::kGrayRun, Kernel::kGrayRunFrom, Kernel::kExtendGrayRun};
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 600; ++trial) {
        const int variant = trial % 3;
        // grayRunFrom and extendGrayRun need an index before the block.
        const RunShape run = drawRun(rng, variant == 0 ? 0 : 1);
        KernelCase c{kKernels[variant], run.first};
        c.pointCount = run.pointCount;
        c.dimCount = run.dimCount;
        SCOPED_TRACE(describe(kSeed, trial, run) + " " + sobol_test::describe(c));
        Guarded block(c.pointCount * c.dimCount);
        for (std::size_t j = 0; j < block.size(); ++j) {
            block[j] = rng();
        }
        const Words start = sobol_test::slotOf(block.data(), c.pointCount, c.dimCount, 0);
        const Words table = randomTable(rng, sobol_test::tableRows(c), c.dimCount);
        EXPECT_EQ(sobol_test::kernelMismatch(c, table, start, block), "");
        if (HasFailure()) {
            return;
        }
    }
}

// A run cut into pieces of random lengths, each continued from the last slot of the piece
// before, gives the block of the run made at once.
TEST_P(GrayRuns, RunInPiecesEqualsRunAtOnce) {
    constexpr std::uint64_t kSeed = 0x91EC35;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 200; ++trial) {
        const RunShape run = drawRun(rng, 0);
        const std::uint64_t n = run.pointCount;
        const std::uint64_t d = run.dimCount;
        SCOPED_TRACE(describe(kSeed, trial, run));
        const Words table = randomTable(rng, kCapped, d);
        const Words start = randomWords(rng, d);

        Words whole(n * d);
        for (std::uint64_t k = 0; k < d; ++k) {
            whole[k * n] = start[k];
        }
        sobol::grayRun(run.first, n, d, table.data(), whole.data());

        const Words joined = sobol_test::runInPieces(
            rng, n, d, start,
            [&](std::uint64_t length, std::uint64_t* piece) {
                sobol::grayRun(run.first, length, d, table.data(), piece);
            },
            [&](std::uint64_t done, std::uint64_t length, std::uint64_t* piece,
                const std::uint64_t* last) {
                sobol::grayRunFrom(run.first + done, length, d, table.data(), piece, last);
            });
        EXPECT_EQ(blockMismatch(joined.data(), whole, n, d), "");
    }
}

// A Gray-code run is the Gray-code-order strided run with leap 0, from the same start.
TEST_P(GrayRuns, EqualsGrayOrderStridedRunWithLeapZero) {
    constexpr std::uint64_t kSeed = 0x57E90;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 200; ++trial) {
        const RunShape run = drawRun(rng, 0);
        const std::uint64_t n = run.pointCount;
        const std::uint64_t d = run.dimCount;
        SCOPED_TRACE(describe(kSeed, trial, run));
        const Words table = randomTable(rng, kCapped, d);

        Words gray = randomWords(rng, n * d);
        Words strided = randomWords(rng, n * d);
        for (std::uint64_t k = 0; k < d; ++k) {
            strided[k * n] = gray[k * n];
        }
        sobol::grayRun(run.first, n, d, table.data(), gray.data());
        sobol::stridedRun(run.first, 0, n, d, table.data(), true, strided.data());
        ASSERT_EQ(blockMismatch(gray.data(), strided, n, d), "");
    }
}

// Every slot of a Gray-code run is the point that pointForIndex gives for its index in
// Gray-code order, from the same starting content.
TEST_P(GrayRuns, SlotsEqualPointForIndex) {
    constexpr std::uint64_t kSeed = 0xF0141D6;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 200; ++trial) {
        const RunShape run = drawRun(rng, 0);
        const std::uint64_t n = std::min<std::uint64_t>(run.pointCount, 300);
        const std::uint64_t d = run.dimCount;
        SCOPED_TRACE(describe(kSeed, trial, run));
        const Words table = randomTable(rng, kCapped, d);
        const Words start = randomWords(rng, d);

        Words block = randomWords(rng, n * d);
        for (std::uint64_t k = 0; k < d; ++k) {
            block[k * n] = start[k];
        }
        sobol::grayRun(run.first, n, d, table.data(), block.data());
        for (std::uint64_t i = 0; i < n; ++i) {
            Words point = start;
            sobol::pointForIndex(run.first + i, d, table.data(), true, point.data());
            ASSERT_EQ(sobol_test::slotOf(block.data(), n, d, i), point) << "slot " << i;
        }
    }
}

// Record i of grayRunRecords is the direct point of index first + i from the starting content,
// record after record, for runs of the shapes above and of dimension counts around the vectors
// of a record (up to 100), with a table of exactly bitLength(last index) rows and guards around
// the records; grayRun from the same start gives the same points.
TEST_P(GrayRuns, RecordsAreThePointsOfTheRun) {
    constexpr std::uint64_t kSeed = 0x4EC0;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 300; ++trial) {
        RunShape run = drawRun(rng, 0);
        if (trial % 4 == 0) {
            run.dimCount = 7 + rng() % 94;
            run.pointCount = std::min<std::uint64_t>(run.pointCount, 300);
        }
        const std::uint64_t n = run.pointCount;
        const std::uint64_t d = run.dimCount;
        SCOPED_TRACE(describe(kSeed, trial, run));
        const auto rows = static_cast<std::uint64_t>(sobol::bitLength(run.first + n - 1));
        const Words table = randomTable(rng, rows, d);
        const Words start = randomWords(rng, d);
        Guarded records(n * d);
        for (std::size_t j = 0; j < records.size(); ++j) {
            records[j] = j < d ? start[j] : rng();
        }
        sobol::grayRunRecords(run.first, n, d, table.data(), records.data());
        ASSERT_TRUE(records.guardsIntact());
        Words block = randomWords(rng, n * d);
        sobol_test::setSlot0(block.data(), n, start);
        sobol::grayRun(run.first, n, d, table.data(), block.data());
        for (std::uint64_t i = 0; i < n; ++i) {
            const Words want = sobol_test::directPoint(table, d, sobol_test::reflect(run.first + i),
                                                       start, sobol_test::kAllLevels);
            const Words got(records.data() + i * d, records.data() + (i + 1) * d);
            ASSERT_EQ(got, want) << "record " << i;
            ASSERT_EQ(sobol_test::slotOf(block.data(), n, d, i), want) << "slot " << i;
        }
    }
    sobol::grayRunRecords(7, 0, 3, nullptr, nullptr);
    sobol::grayRunRecords(7, 5, 0, nullptr, nullptr);
}

// The conventions pinned by hand. With one dimension, slot 0 zeroed and row b of the table
// holding 2^b, every slot spells out the Gray code of its index; and a run from 0 over a table
// of arbitrary rows adds rows 0, 1, 0, 2, 0, 1, 0 to its starting content, one per slot.
TEST_P(GrayRuns, HandWorkedRuns) {
    struct Case {
        const char* what;
        bool continued;  // grayRunFrom from `prev`, else grayRun from 0
        std::uint64_t first;
        std::uint64_t prev;
        Words expected;
    };
    const std::vector<Case> cases = {
        {"a run from 0", false, 0, 0, {0, 1, 3, 2, 6, 7, 5, 4}},
        {"row 3 enters at index 8", false, 7, 0, {4, 12}},
        {"continued across index 8", true, 8, 4, {12, 13, 15}},
        {"continued from index 0", true, 1, 0, {1, 3, 2}},
        {"far from 0",
         false,
         (std::uint64_t{1} << 40) - 1,
         0,
         {std::uint64_t{1} << 39, std::uint64_t{3} << 39}},
    };
    const Words powers = sobol_test::powerTable(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto n = static_cast<std::uint64_t>(c.expected.size());
        Guarded block(n, 0);
        if (c.continued) {
            block[0] = 0xBAD;
            sobol::grayRunFrom(c.first, n, 1, powers.data(), block.data(), &c.prev);
        } else {
            sobol::grayRun(c.first, n, 1, powers.data(), block.data());
        }
        EXPECT_EQ(block.values(), c.expected);
        EXPECT_TRUE(block.guardsIntact());
    }

    constexpr std::uint64_t kDims = 2;
    const std::vector<std::uint64_t> rowsAdded = {0, 1, 0, 2, 0, 1, 0};
    const Words table = {0x11, 0x12, 0x21, 0x22, 0x41, 0x42};
    const Words start = {0xA000, 0xB000};
    constexpr std::uint64_t kPoints = 8;
    Words block(kPoints * kDims, 0);
    block[0] = start[0];
    block[kPoints] = start[1];
    sobol::grayRun(0, kPoints, kDims, table.data(), block.data());
    EXPECT_EQ(sobol_test::slotOf(block.data(), kPoints, kDims, 0), start);
    for (std::uint64_t i = 1; i < kPoints; ++i) {
        for (std::uint64_t k = 0; k < kDims; ++k) {
            EXPECT_EQ(block[i + k * kPoints] ^ block[i - 1 + k * kPoints],
                      table[rowsAdded[i - 1] * kDims + k])
                << "slot " << i << " dimension " << k;
        }
    }
}

// Calls that have nothing to do touch nothing: no points, no dimensions, or no index before the
// block (grayRunFrom from index 0, extendGrayRun for index 0). The table and saved point are null
// (any read crashes) and the block's content and guards must come through unchanged.
TEST_P(GrayRuns, CallsWithNothingToDoTouchNothing) {
    constexpr std::uint64_t kDims = 3;
    constexpr std::uint64_t kPoints = 4;
    const std::vector<std::pair<const char*, std::function<void(std::uint64_t*)>>> calls = {
        {"grayRun, pointCount 0",
         [](std::uint64_t* block) { sobol::grayRun(7, 0, kDims, nullptr, block); }},
        {"grayRunFrom, pointCount 0",
         [](std::uint64_t* block) { sobol::grayRunFrom(7, 0, kDims, nullptr, block, nullptr); }},
        // No dimensions: the block holds no element and, like an empty vector's data(), is null.
        {"grayRun, dimCount 0, null block",
         [](std::uint64_t*) { sobol::grayRun(7, 5, 0, nullptr, nullptr); }},
        {"grayRunFrom, dimCount 0, null block",
         [](std::uint64_t*) { sobol::grayRunFrom(7, 5, 0, nullptr, nullptr, nullptr); }},
        {"grayRunFrom, first 0",
         [](std::uint64_t* block) {
             sobol::grayRunFrom(0, kPoints, kDims, nullptr, block, nullptr);
         }},
        {"extendGrayRun, pointCount 0",
         [](std::uint64_t* block) { sobol::extendGrayRun(7, 0, kDims, nullptr, block + 1); }},
        {"extendGrayRun, pointCount 1",
         [](std::uint64_t* block) { sobol::extendGrayRun(7, 1, kDims, nullptr, block + 1); }},
        {"extendGrayRun, index 0",
         [](std::uint64_t* block) { sobol::extendGrayRun(0, kPoints, kDims, nullptr, block + 1); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        Guarded block(kPoints * kDims, 0x1234);
        call(block.data());
        EXPECT_EQ(block.values(), Words(kPoints * kDims, 0x1234));
        EXPECT_TRUE(block.guardsIntact());
    }
}

}  // namespace
