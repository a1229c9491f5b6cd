// The scheduler: every chunk runs once, on workers numbered without gaps below the bound, the
// calling thread among them; keepGoing hears of every chunk on the calling thread, whoever ran
// it, and a stop that it asks ends the job; "every core" is the cores that the process may use.
// Runs on fewer threads than asked, when the system refuses some, are checked under a process
// limit by scheduler_limit_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "parallel/scheduler.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

using sobol::parallel::forEachChunk;
using sobol::parallel::hardwareThreads;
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

// keepGoing runs on the calling thread, once before the chunks and once per chunk that ends,
// never ahead of the chunks: at its k-th call at least k - 1 chunks have ended.
TEST(Scheduler, KeepGoingIsCalledOnTheCallerOnceBeforeAndOncePerChunkEnded) {
    for (const std::uint64_t chunks : {1U, 7U, 300U}) {
        for (const unsigned threads : {1U, 2U, 4U, 16U}) {
            SCOPED_TRACE(testing::Message() << chunks << " chunks, " << threads << " threads");
            std::atomic<std::uint64_t> ended{0};
            std::uint64_t calls = 0;
            std::uint64_t early = 0;
            std::uint64_t elsewhere = 0;
            const std::thread::id caller = std::this_thread::get_id();
            EXPECT_TRUE(forEachChunk(
                chunks, threads, [&](unsigned, std::uint64_t) { ended.fetch_add(1); },
                [&] {
                    early += ended.load() < calls ? 1U : 0U;
                    elsewhere += std::this_thread::get_id() != caller ? 1U : 0U;
                    ++calls;
                    return true;
                }));
            EXPECT_EQ(calls, chunks + 1);
            EXPECT_EQ(early, 0U);
            EXPECT_EQ(elsewhere, 0U);
        }
    }
}

// The fault of a design in which the calling thread is told only of its own chunks: here the
// others run all but the caller's first, which holds until they are done. Every chunk is still
// told, and a stop asked when the fourth is told still stops the job. (The caller waits for
// chunks of the other workers: this needs the system to start them, as it does outside a limit.)
TEST(Scheduler, KeepGoingHearsOfTheChunksOfOtherWorkers) {
    constexpr std::uint64_t kChunks = 40;
    for (const std::uint64_t stopAt : {kChunks + 2, std::uint64_t{4}}) {
        std::atomic<std::uint64_t> ended{0};
        std::uint64_t calls = 0;
        const bool finished = forEachChunk(
            kChunks, 4,
            [&](unsigned worker, std::uint64_t) {
                while (worker == 0 && ended.load() + 1 < kChunks) {
                    std::this_thread::yield();
                }
                ended.fetch_add(1);
            },
            [&] { return ++calls < stopAt; });
        EXPECT_EQ(finished, stopAt > kChunks + 1);
        EXPECT_EQ(calls, std::min(stopAt, kChunks + 1));
        EXPECT_EQ(ended.load(), kChunks);
    }
}

TEST(Scheduler, AStopEndsTheJob) {
    // A stop before anything runs: no chunk.
    for (const unsigned threads : {1U, 4U}) {
        std::atomic<unsigned> ran{0};
        EXPECT_FALSE(forEachChunk(
            100, threads, [&](unsigned, std::uint64_t) { ran.fetch_add(1); },
            [] { return false; }));
        EXPECT_EQ(ran.load(), 0U);
    }
    // On one thread keepGoing is asked before each chunk: three chunks run, then none.
    std::uint64_t asked = 0;
    std::uint64_t ran = 0;
    EXPECT_FALSE(forEachChunk(
        100, 1, [&](unsigned, std::uint64_t chunk) { EXPECT_EQ(chunk, ran++); },
        [&] { return asked++ < 3; }));
    EXPECT_EQ(ran, 3U);
    // On several, the other workers hold their first chunk until the stop is asked: the caller
    // runs two chunks of its own, told at the second and third calls, and the third asks to stop.
    // The others end the chunk that they hold and take at most one more each, in the moment
    // between the stop being asked inside keepGoing and keepGoing returning: 8 chunks of 10000
    // at most.
    std::vector<std::atomic<unsigned>> runs(10000);
    std::vector<std::atomic<unsigned>> byWorker(4);
    std::atomic<bool> stopAsked{false};
    std::uint64_t calls = 0;
    EXPECT_FALSE(forEachChunk(
        runs.size(), 4,
        [&](unsigned worker, std::uint64_t chunk) {
            runs[chunk].fetch_add(1);
            byWorker[worker].fetch_add(1);
            while (worker != 0 && !stopAsked.load()) {
                std::this_thread::yield();
            }
        },
        [&] {
            stopAsked.store(++calls == 3);
            return calls < 3;
        }));
    EXPECT_EQ(calls, 3U);
    EXPECT_EQ(byWorker[0].load(), 2U);
    for (unsigned w = 1; w < 4; ++w) {
        EXPECT_LE(byWorker[w].load(), 2U) << "worker " << w;
    }
    for (const auto& r : runs) {
        ASSERT_LE(r.load(), 1U);
    }
    // A stop asked at the last call, once every chunk has ended, is a stop all the same.
    std::uint64_t last = 0;
    EXPECT_FALSE(forEachChunk(
        10, 4, [](unsigned, std::uint64_t) {}, [&] { return ++last < 11; }));
    EXPECT_TRUE(forEachChunk(
        10, 4, [](unsigned, std::uint64_t) {}, [] { return true; }));
}

#if defined(__linux__)

// The cores of a thread's affinity mask.
unsigned affinityCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// "Every core" is the cores that the process may run on, as `taskset` leaves them: on a thread
// pinned to two of them (one where there is one), two workers, whatever the machine has.
TEST(Scheduler, EveryCoreMeansTheCoresThatTheProcessMayUse) {
    EXPECT_EQ(hardwareThreads(), affinityCount());
    unsigned pinned = 0;
    unsigned seen = 0;
    unsigned ran = 0;
    std::thread([&] {
        cpu_set_t all;
        CPU_ZERO(&all);
        ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (std::size_t cpu = 0; cpu < std::size_t{CPU_SETSIZE} && pinned < 2; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &two);
                ++pinned;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        seen = hardwareThreads();
        ran = runWorkers(0, [](unsigned) {});
    }).join();
    EXPECT_EQ(seen, pinned);
    EXPECT_EQ(ran, pinned);
}

#endif

}  // namespace
