// The scheduler: every chunk runs once, on workers numbered without gaps below the bound, the
// calling thread among them; a stop asked between chunks ends the job. (Runs on fewer threads
// than asked, when the system refuses some, are checked under a process limit by
// tests/tools/process_limit.sh.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "parallel/scheduler.hpp"

namespace {

using sobol::parallel::forEachChunk;
using sobol::parallel::runWorkers;
using sobol::parallel::threadsFor;

TEST(Scheduler, EveryChunkRunsOnceOnWorkersBelowTheBound) {
    for (const std::uint64_t chunks : {0U, 1U, 5U, 1000U}) {
        for (const unsigned threads : {0U, 1U, 3U, 16U}) {
            SCOPED_TRACE(testing::Message() << chunks << " chunks, " << threads << " threads");
            std::vector<std::atomic<unsigned>> runs(chunks);
            std::atomic<std::uint64_t> highestWorker{0};
            forEachChunk(chunks, threads, [&](unsigned worker, std::uint64_t chunk) {
                runs[chunk].fetch_add(1);
                std::uint64_t seen = highestWorker.load();
                while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
                }
            });
            for (std::uint64_t c = 0; c < chunks; ++c) {
                ASSERT_EQ(runs[c].load(), 1U) << "chunk " << c;
            }
            EXPECT_LT(
                highestWorker.load(),
                std::max<std::uint64_t>(1, std::min<std::uint64_t>(threadsFor(threads), chunks)));
        }
    }
}

TEST(Scheduler, WorkersAreNumberedWithoutGapsAndWorkerZeroIsTheCaller) {
    std::mutex mutex;
    std::set<unsigned> workers;
    std::thread::id zero;
    const unsigned ran = runWorkers(6, [&](unsigned worker) {
        const std::lock_guard lock(mutex);
        workers.insert(worker);
        if (worker == 0) {
            zero = std::this_thread::get_id();
        }
    });
    ASSERT_GE(ran, 1U);
    ASSERT_LE(ran, 6U);
    EXPECT_EQ(workers.size(), ran);
    EXPECT_EQ(*workers.rbegin(), ran - 1);
    EXPECT_EQ(zero, std::this_thread::get_id());
}

TEST(Scheduler, AStopBetweenChunksEndsTheJob) {
    // On one thread the calling thread asks before each chunk: three chunks run, then none.
    std::uint64_t asked = 0;
    std::uint64_t ran = 0;
    EXPECT_FALSE(forEachChunk(
        100, 1, [&](unsigned, std::uint64_t chunk) { EXPECT_EQ(chunk, ran++); },
        [&] { return asked++ < 3; }));
    EXPECT_EQ(ran, 3U);
    // On several, the other workers hold their first chunk until the stop is asked: each ends
    // that chunk and takes at most one more (the one it may take between the stop being asked
    // inside keepGoing and the scheduler seeing keepGoing's answer), so the chunks that run are
    // the caller's two and at most two each.
    std::vector<std::atomic<unsigned>> runs(10000);
    std::atomic<bool> stopAsked{false};
    std::uint64_t checks = 0;
    EXPECT_FALSE(forEachChunk(
        runs.size(), 4,
        [&](unsigned worker, std::uint64_t chunk) {
            runs[chunk].fetch_add(1);
            while (worker != 0 && !stopAsked.load()) {
                std::this_thread::yield();
            }
        },
        [&] {
            stopAsked.store(checks == 2);
            return checks++ < 2;
        }));
    std::uint64_t total = 0;
    for (const auto& r : runs) {
        ASSERT_LE(r.load(), 1U);
        total += r.load();
    }
    EXPECT_LE(total, 2U + 2U * 3U);
    EXPECT_TRUE(forEachChunk(
        10, 4, [](unsigned, std::uint64_t) {}, [] { return true; }));
}

}  // namespace
