// The kernels and the module keep no state: threads that call them at the same time, each on
// arrays of its own and all on one shared table, get exactly the results a lone caller gets.
// Run under ThreadSanitizer (the tsan preset) this also shows that no call touches memory that
// another call uses.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "tests/support/bit_matrix.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/kernel_cases.hpp"

#if defined(SOBOL_TEST_WITH_MODULE)
#include <optional>

#include "tools/host/module_loader.hpp"
#endif

namespace {

using sobol_test::Guarded;
using sobol_test::Words;

constexpr unsigned kKernelThreads = 8;
constexpr unsigned kModuleThreads = 4;
constexpr unsigned kRounds = 200;
constexpr std::uint64_t kDims = 6;
constexpr std::uint64_t kRows = 64;

// Holds every thread at the line until all have reached it, so that the calls overlap.
class StartLine {
  public:
    explicit StartLine(unsigned count) : waiting_(count) {}
    void arriveAndWait() {
        waiting_.fetch_sub(1);
        while (waiting_.load() != 0) {
            std::this_thread::yield();
        }
    }

  private:
    std::atomic<unsigned> waiting_;
};

// One round of one kernel thread: a kernel, chosen by the round, over a fresh block of the
// thread's own. Returns "" or what went wrong.
std::string kernelRound(const Words& table, std::mt19937_64& rng, unsigned round) {
    using sobol_test::Kernel;
    constexpr Kernel kKernels[] = {Kernel::kStridedRun,       Kernel::kGrayRunFrom,
                                   Kernel::kPointsForIndices, Kernel::kStridedRunFrom,
                                   Kernel::kGrayRun,          Kernel::kFillStandardOrder,
                                   Kernel::kFillGrayOrder};
    sobol_test::KernelCase c{kKernels[round % 7]};
    c.pointCount = 1 + rng() % 300;
    c.dimCount = kDims;
    c.first = rng() % (std::uint64_t{1} << 40);
    c.useGray = (rng() & 1U) != 0;
    const Words start = sobol_test::randomWords(rng, kDims);
    Guarded block(c.pointCount * kDims, rng());
    if (c.kernel == Kernel::kStridedRun || c.kernel == Kernel::kStridedRunFrom) {
        c.leap = rng() % 5;
    } else if (c.kernel == Kernel::kGrayRunFrom) {
        c.first += 1;
    } else if (c.kernel == Kernel::kPointsForIndices) {
        c.indices.resize(c.pointCount);
        for (auto& index : c.indices) {
            index = rng() % (std::uint64_t{1} << 53);
        }
    }
    const std::string mismatch = sobol_test::kernelMismatch(c, table, start, block);
    return mismatch.empty() ? ""
                            : "round " + std::to_string(round) + ", " + sobol_test::describe(c) +
                                  ": " + mismatch;
}

#if defined(SOBOL_TEST_WITH_MODULE)
// One round of one module thread: the bit matrix of a fresh list of direction numbers.
std::string moduleRound(const sobol::LoadedModule& module, std::mt19937_64& rng, unsigned round) {
    const std::uint64_t n = rng() % 90;
    const Words directions = sobol_test::randomWords(rng, n);
    const sobol::BitMatrix matrix = sobol::callBitMatrix(module, directions);
    const std::string where =
        "vornFunction round " + std::to_string(round) + ", N " + std::to_string(n) + ": ";
    if (!matrix.ok) {
        return where + matrix.errorIdentifier + ": " + matrix.errorMessage;
    }
    if (matrix.rows != n || matrix.cols != n || matrix.values.size() != n * n) {
        return where + "wrong shape";
    }
    const std::string mismatch = sobol_test::bitMatrixMismatch(matrix.values.data(), directions);
    return mismatch.empty() ? "" : where + mismatch;
}
#endif

TEST(Concurrency, ThreadsCallingAtOnceGetTheResultsOfALoneCaller) {
    const std::uint64_t seed = 0x5EED7C0C;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 seeder(seed);
    const Words table = sobol_test::randomTable(seeder, kRows, kDims);
    const Words tableBefore = table;

#if defined(SOBOL_TEST_WITH_MODULE)
    std::string loadError;
    const auto module = sobol::loadModule(sobol::defaultModulePath(), loadError);
    ASSERT_TRUE(module.has_value()) << loadError;
    const unsigned moduleThreads = kModuleThreads;
#else
    const unsigned moduleThreads = 0;
#endif

    const unsigned threadCount = kKernelThreads + moduleThreads;
    std::vector<std::string> failures(threadCount);
    std::vector<std::uint64_t> seeds(threadCount);
    for (auto& s : seeds) {
        s = seeder();
    }
    StartLine start(threadCount);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937_64 rng(seeds[t]);
            start.arriveAndWait();
            for (unsigned round = 0; round < kRounds && failures[t].empty(); ++round) {
#if defined(SOBOL_TEST_WITH_MODULE)
                if (t >= kKernelThreads) {
                    failures[t] = moduleRound(*module, rng, round);
                    continue;
                }
#endif
                failures[t] = kernelRound(table, rng, round + t);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (unsigned t = 0; t < threadCount; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
    }
    EXPECT_EQ(table, tableBefore) << "the shared table was written";
}

}  // namespace
