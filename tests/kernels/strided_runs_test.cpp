// Strided runs: stridedRun, stridedRunFrom and extendStridedRun against the direct point.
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
class StridedRuns : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(StridedRuns);

using sobol_test::blockMismatch;
using sobol_test::Guarded;
using sobol_test::kCapped;
using sobol_test::Kernel;
using sobol_test::KernelCase;
using sobol_test::randomTable;
using sobol_test::randomWords;
using sobol_test::Words;

constexpr std::uint64_t kTop = ~std::uint64_t{0};
constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;

// Indices spread over the places where wrapping, the level cap and carries bite.
std::uint64_t drawIndex(std::mt19937_64& rng) {
    switch (rng() % 7) {
        case 0:
            return 0;
        case 1:
            return rng() % 64;
        case 2:
            return (std::uint64_t{1} << (rng() % 64)) - 1 + rng() % 3;
        case 3:
            return kTwo53 - 1 - rng() % 16 + rng() % 32;
        case 4:
            return kTop - rng() % 64;
        case 5:
            return rng() % kTwo53;
        default:
            return rng();
    }
}

std::uint64_t drawLeap(std::mt19937_64& rng) {
    switch (rng() % 8) {
        case 0:
            return 0;
        case 1:
            return kTop;  // step 0
        case 2:
            return kTop - 1;  // step 2^64 - 1: walks down
        case 3:
            return kTop - 1 - rng() % 64;  // small downward steps
        case 4:
            return rng() % 8;
        case 5:
            return (std::uint64_t{1} << (rng() % 64)) - 1;  // steps that are powers of two
        default:
            return rng();
    }
}

std::uint64_t drawPointCount(std::mt19937_64& rng) {
    switch (rng() % 3) {
        case 0:
            return 1 + rng() % 4;
        case 1:
            return 1 + rng() % 200;
        default:
            return 1 + rng() % 3000;
    }
}

struct RunShape {
    std::uint64_t first;
    std::uint64_t leap;
    std::uint64_t pointCount;
    std::uint64_t dimCount;
    bool useGray;
};

RunShape drawRun(std::mt19937_64& rng) {
    return RunShape{drawIndex(rng), drawLeap(rng), drawPointCount(rng), rng() % 6, rng() % 2 == 0};
}

std::string describe(std::uint64_t seed, int trial, const RunShape& run) {
    return "seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": first " +
           std::to_string(run.first) + " leap " + std::to_string(run.leap) + " pointCount " +
           std::to_string(run.pointCount) + " dimCount " + std::to_string(run.dimCount) +
           (run.useGray ? " gray" : " standard");
}

// Every kernel of the family over seeded random runs, each block checked whole against the
// direct point, with guards around the block and a table of exactly the rows the run may read
// (so that a read of any further row shows under AddressSanitizer). The block starts with
// random content everywhere: slot 0 of stridedRun is the starting content, slot 0 of
// extendStridedRun the point of an arbitrary code, unrelated to the indices that follow, and
// the rest must be overwritten.
TEST_P(StridedRuns, BlocksMatchDirectPoints) {
    constexpr std::uint64_t kSeed = 0x5A7D1E5;
    constexpr Kernel kKernels[] = {Kernel::kStridedRun, Kernel::kStridedRunFrom,
                                   Kernel::kExtendStridedRun};
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 600; ++trial) {
        const RunShape run = drawRun(rng);
        KernelCase c{kKernels[trial % 3], run.first,    run.leap,
                     run.pointCount,      run.dimCount, run.useGray};
        if (c.kernel == Kernel::kExtendStridedRun) {
            c.prevCode = drawIndex(rng);
        }
        SCOPED_TRACE(describe(kSeed, trial, run) + " " + sobol_test::describe(c));
        Guarded block(c.pointCount * c.dimCount);
        for (std::size_t j = 0; j < block.size(); ++j) {
            block[j] = rng();
        }
        const Words start = c.kernel == Kernel::kStridedRun
                                ? sobol_test::slotOf(block.data(), c.pointCount, c.dimCount, 0)
                                : randomWords(rng, c.dimCount);
        const Words table = randomTable(rng, sobol_test::tableRows(c), c.dimCount);
        EXPECT_EQ(sobol_test::kernelMismatch(c, table, start, block), "");
        if (HasFailure()) {
            return;
        }
    }
}

// A run cut into pieces of random lengths, each continued from the last slot of the piece
// before, gives the block of the run made at once.
TEST_P(StridedRuns, RunInPiecesEqualsRunAtOnce) {
    constexpr std::uint64_t kSeed = 0xC0FFEE5;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 200; ++trial) {
        const RunShape run = drawRun(rng);
        const std::uint64_t n = run.pointCount;
        const std::uint64_t d = run.dimCount;
        const std::uint64_t step = run.leap + 1;
        SCOPED_TRACE(describe(kSeed, trial, run));
        const Words table = randomTable(rng, kCapped, d);
        const Words start = randomWords(rng, d);

        Words whole(n * d);
        for (std::uint64_t k = 0; k < d; ++k) {
            whole[k * n] = start[k];
        }
        sobol::stridedRun(run.first, run.leap, n, d, table.data(), run.useGray, whole.data());

        const Words joined = sobol_test::runInPieces(
            rng, n, d, start,
            [&](std::uint64_t length, std::uint64_t* piece) {
                sobol::stridedRun(run.first, run.leap, length, d, table.data(), run.useGray, piece);
            },
            [&](std::uint64_t done, std::uint64_t length, std::uint64_t* piece,
                const std::uint64_t* last) {
                sobol::stridedRunFrom(run.first + done * step, run.leap, length, d, table.data(),
                                      run.useGray, piece, last);
            });
        EXPECT_EQ(blockMismatch(joined.data(), whole, n, d), "");
    }
}

// Every slot of a run is the point that pointForIndex gives for its index, in its order, from
// the same starting content.
TEST_P(StridedRuns, SlotsEqualPointForIndex) {
    constexpr std::uint64_t kSeed = 0xF0141D5;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 200; ++trial) {
        const RunShape run = drawRun(rng);
        const std::uint64_t n = std::min<std::uint64_t>(run.pointCount, 300);
        const std::uint64_t d = run.dimCount;
        SCOPED_TRACE(describe(kSeed, trial, run));
        const Words table = randomTable(rng, kCapped, d);
        const Words start = randomWords(rng, d);

        Words block = randomWords(rng, n * d);
        for (std::uint64_t k = 0; k < d; ++k) {
            block[k * n] = start[k];
        }
        sobol::stridedRun(run.first, run.leap, n, d, table.data(), run.useGray, block.data());
        for (std::uint64_t i = 0; i < n; ++i) {
            Words point = start;
            sobol::pointForIndex(run.first + i * (run.leap + 1), d, table.data(), run.useGray,
                                 point.data());
            ASSERT_EQ(sobol_test::slotOf(block.data(), n, d, i), point) << "slot " << i;
        }
    }
}

// With one dimension, slot 0 zeroed and row b of the table holding 2^b, every slot spells out
// the low 53 bits of its index code.
TEST_P(StridedRuns, HandWorkedRunsWithPowerTable) {
    struct Case {
        const char* what;
        bool continued;  // stridedRunFrom from `prev`, else stridedRun from 0
        std::uint64_t first;
        std::uint64_t leap;
        bool useGray;
        std::uint64_t prev;
        Words expected;
    };
    const std::vector<Case> cases = {
        {"standard order, step 2", false, 3, 1, false, 0, {3, 5, 7}},
        {"Gray-code order, step 2", false, 3, 1, true, 0, {2, 7, 4}},
        {"only the low 53 bits count", false, kTwo53 + 3, 1, false, 0, {3, 5, 7}},
        {"first 0 keeps the start", false, 0, 2, false, 0, {0, 3, 6}},
        {"leap 2^64-1: step 0", false, 5, kTop, false, 0, {5, 5, 5}},
        {"leap 2^64-1 in Gray order", false, 5, kTop, true, 0, {7, 7, 7}},
        {"leap 2^64-2 walks down", false, 3, kTop - 1, false, 0, {3, 2, 1, 0}},
        {"walking down in Gray order", false, 3, kTop - 1, true, 0, {2, 3, 1, 0}},
        {"walking down through 0 wraps",
         false,
         1,
         kTop - 1,
         false,
         0,
         {1, 0, kTwo53 - 1, kTwo53 - 2}},
        {"continued in standard order", true, 5, 1, false, 3, {5, 7, 9}},
        {"continued in Gray order", true, 5, 1, true, 2, {7, 4, 13}},
        {"continued across the wrap", true, 0, kTop - 1, false, 1, {0, kTwo53 - 1}},
        {"continued with step 0", true, 6, kTop, false, 6, {6, 6}},
    };
    const Words table = sobol_test::powerTable(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto n = static_cast<std::uint64_t>(c.expected.size());
        Guarded block(n, 0);
        if (c.continued) {
            block[0] = 0xBAD;
            sobol::stridedRunFrom(c.first, c.leap, n, 1, table.data(), c.useGray, block.data(),
                                  &c.prev);
        } else {
            sobol::stridedRun(c.first, c.leap, n, 1, table.data(), c.useGray, block.data());
        }
        EXPECT_EQ(block.values(), c.expected);
        EXPECT_TRUE(block.guardsIntact());
    }
}

// Calls that have nothing to do touch nothing: no points, or no dimensions. The table and saved
// point are null (any read crashes) and the block's content and guards must come through
// unchanged.
TEST_P(StridedRuns, CallsWithNothingToDoTouchNothing) {
    constexpr std::uint64_t kDims = 3;
    const std::vector<std::pair<const char*, std::function<void(std::uint64_t*)>>> calls = {
        {"stridedRun, pointCount 0",
         [](std::uint64_t* block) { sobol::stridedRun(7, 2, 0, kDims, nullptr, false, block); }},
        {"stridedRun Gray, pointCount 0",
         [](std::uint64_t* block) { sobol::stridedRun(7, 2, 0, kDims, nullptr, true, block); }},
        {"stridedRunFrom, pointCount 0",
         [](std::uint64_t* block) {
             sobol::stridedRunFrom(7, 2, 0, kDims, nullptr, false, block, nullptr);
         }},
        // No dimensions: the block holds no element and, like an empty vector's data(), is null.
        {"stridedRun, dimCount 0, null block",
         [](std::uint64_t*) { sobol::stridedRun(7, 2, 5, 0, nullptr, true, nullptr); }},
        {"stridedRunFrom, dimCount 0, null block",
         [](std::uint64_t*) {
             sobol::stridedRunFrom(7, 2, 5, 0, nullptr, false, nullptr, nullptr);
         }},
        {"extendStridedRun, pointCount 0",
         [](std::uint64_t* block) {
             sobol::extendStridedRun(7, 3, 0, kDims, nullptr, true, block + 1, 5);
         }},
        {"extendStridedRun, pointCount 1",
         [](std::uint64_t* block) {
             sobol::extendStridedRun(7, 3, 1, kDims, nullptr, false, block + 1, 5);
         }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        Guarded block(kDims, 0x1234);
        call(block.data());
        EXPECT_EQ(block.values(), Words(kDims, 0x1234));
        EXPECT_TRUE(block.guardsIntact());
    }
}

}  // namespace
