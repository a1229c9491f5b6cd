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

#if defined(SOBOL_TEST_WITH_MODULE)
#include <optional>

#include "tools/host/module_loader.hpp"
#endif

namespace {

using sobol_test::directPoint;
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
    const std::uint64_t n = 1 + rng() % 300;
    const std::uint64_t first = rng() % (std::uint64_t{1} << 40);
    const bool useGray = (rng() & 1U) != 0;
    const Words start = sobol_test::randomWords(rng, kDims);
    Guarded block(n * kDims, rng());
    for (std::uint64_t k = 0; k < kDims; ++k) {
        block[k * n] = start[k];
    }
    Words codes(n);
    unsigned levels = sobol_test::kCapped;
    std::string kernel;
    switch (round % 7) {
        case 0: {
            kernel = "stridedRun";
            const std::uint64_t leap = rng() % 5;
            sobol::stridedRun(first, leap, n, kDims, table.data(), useGray, block.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t index = first + i * (leap + 1);
                codes[i] = useGray ? sobol_test::reflect(index) : index;
            }
            break;
        }
        case 1: {
            kernel = "grayRunFrom";
            const Words prev = directPoint(table, kDims, sobol_test::reflect(first), start,
                                           sobol_test::kAllLevels);
            sobol::grayRunFrom(first + 1, n, kDims, table.data(), block.data(), prev.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                codes[i] = sobol_test::reflect(first + 1 + i);
            }
            levels = sobol_test::kAllLevels;
            break;
        }
        case 2: {
            kernel = "pointsForIndices";
            std::vector<double> listed(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t index = rng() % (std::uint64_t{1} << 53);
                listed[i] = static_cast<double>(index);
                codes[i] = useGray ? sobol_test::reflect(index) : index;
            }
            sobol::pointsForIndices(listed.data(), n, kDims, table.data(), useGray, block.data());
            break;
        }
        case 3: {
            kernel = "stridedRunFrom";
            const std::uint64_t leap = rng() % 5;
            const std::uint64_t before = first - (leap + 1);
            const Words prev =
                directPoint(table, kDims, useGray ? sobol_test::reflect(before) : before, start);
            sobol::stridedRunFrom(first, leap, n, kDims, table.data(), useGray, block.data(),
                                  prev.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t index = first + i * (leap + 1);
                codes[i] = useGray ? sobol_test::reflect(index) : index;
            }
            break;
        }
        case 4:
            kernel = "grayRun";
            sobol::grayRun(first, n, kDims, table.data(), block.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                codes[i] = sobol_test::reflect(first + i);
            }
            levels = sobol_test::kAllLevels;
            break;
        case 5:
            kernel = "fillStandardOrder";
            sobol::fillStandardOrder(n, kDims, table.data(), block.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                codes[i] = i;
            }
            levels = sobol_test::kAllLevels;
            break;
        default:
            kernel = "fillGrayOrder";
            sobol::fillGrayOrder(n, kDims, table.data(), block.data());
            for (std::uint64_t i = 0; i < n; ++i) {
                codes[i] = sobol_test::reflect(i);
            }
            levels = sobol_test::kAllLevels;
            break;
    }
    const std::string where = kernel + " round " + std::to_string(round) + ", first " +
                              std::to_string(first) + ", useGray " + std::to_string(useGray) + ": ";
    if (!block.guardsIntact()) {
        return where + "a write outside the block";
    }
    const std::string mismatch = sobol_test::blockMismatch(
        block.data(), sobol_test::directBlock(table, kDims, codes, start, levels), n, kDims);
    return mismatch.empty() ? "" : where + mismatch;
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
