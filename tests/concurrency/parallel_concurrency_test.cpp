// The parallel layer keeps no state: callers on several threads at once, each splitting blocks
// of its own over threads of its own and all reading one shared table, get exactly what the
// one-thread kernels give. Under ThreadSanitizer (the tsan preset) this also shows that the
// threads of one call never touch an element that another thread of it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"
#include "parallel/parallel.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol_test::Words;

constexpr unsigned kCallers = 4;
constexpr unsigned kRounds = 6;
constexpr std::uint64_t kDims = 3;
constexpr std::uint64_t kRows = 64;
// Large enough for the layer to split it three or four ways.
constexpr std::uint64_t kPoints = (std::uint64_t{1} << 19) / kDims;

// One round of one caller: a parallel call chosen by the round on a padded block, against the
// one-thread kernel on a compact one. Returns "" or what went wrong.
std::string parallelRound(const Words& table, std::mt19937_64& rng, unsigned round) {
    namespace par = sobol::parallel;
    const std::uint64_t n = kPoints - rng() % 1000;
    const std::uint64_t ld = n + rng() % 9;
    const std::uint64_t first = rng() % (std::uint64_t{1} << 40);
    const bool useGray = (rng() & 1U) != 0;
    const unsigned threads = 2 + static_cast<unsigned>(rng() % 3);
    const Words start = sobol_test::randomWords(rng, kDims);
    Words padded(ld * kDims, 0xA5A5A5A5A5A5A5A5ULL);
    Words compact(n * kDims, 0);
    sobol_test::setSlot0(padded.data(), ld, start);
    sobol_test::setSlot0(compact.data(), n, start);
    const std::uint64_t* t = table.data();
    std::string kernel;
    switch (round % 4) {
        case 0:
            kernel = "fillGrayOrder";
            par::fillGrayOrder(n, kDims, t, padded.data(), ld, threads);
            sobol::fillGrayOrder(n, kDims, t, compact.data());
            break;
        case 1:
            kernel = "stridedRun";
            par::stridedRun(first, 2, n, kDims, t, useGray, padded.data(), ld, threads);
            sobol::stridedRun(first, 2, n, kDims, t, useGray, compact.data());
            break;
        case 2: {
            kernel = "grayRunFrom";
            const Words prev = sobol_test::directPoint(table, kDims, sobol_test::reflect(first),
                                                       start, sobol_test::kAllLevels);
            par::grayRunFrom(first + 1, n, kDims, t, padded.data(), ld, prev.data(), threads);
            sobol::grayRunFrom(first + 1, n, kDims, t, compact.data(), prev.data());
            break;
        }
        default: {
            kernel = "owenScramble";
            const std::uint64_t seed = rng();
            const Words dimensions = {1, 7, 21201};
            par::fillStandardOrder(n, kDims, t, padded.data(), ld, threads);
            par::owenScramble(seed, dimensions.data(), n, kDims, padded.data(), ld, threads);
            sobol::fillStandardOrder(n, kDims, t, compact.data());
            sobol::owenScramble(seed, dimensions.data(), n, kDims, compact.data());
            break;
        }
    }
    const std::string where = kernel + " round " + std::to_string(round) + ": ";
    for (std::uint64_t k = 0; k < kDims; ++k) {
        for (std::uint64_t i = 0; i < ld; ++i) {
            const std::uint64_t want = i < n ? compact[i + k * n] : 0xA5A5A5A5A5A5A5A5ULL;
            if (padded[i + k * ld] != want) {
                return where + "slot " + std::to_string(i) + " dimension " + std::to_string(k);
            }
        }
    }
    return "";
}

TEST(ParallelConcurrency, CallersOnSeveralThreadsGetTheResultsOfALoneCaller) {
    const std::uint64_t seed = 0x5EED9A7A;
    std::mt19937_64 seeder(seed);
    const Words table = sobol_test::randomTable(seeder, kRows, kDims);
    const Words tableBefore = table;
    std::vector<std::string> failures(kCallers);
    std::vector<std::uint64_t> seeds(kCallers);
    for (auto& s : seeds) {
        s = seeder();
    }
    std::vector<std::thread> callers;
    for (unsigned c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            std::mt19937_64 rng(seeds[c]);
            for (unsigned round = 0; round < kRounds && failures[c].empty(); ++round) {
                failures[c] = parallelRound(table, rng, round + c);
            }
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    for (unsigned c = 0; c < kCallers; ++c) {
        EXPECT_EQ(failures[c], "") << "caller " << c;
    }
    EXPECT_EQ(table, tableBefore) << "the shared table was written";
}

}  // namespace
