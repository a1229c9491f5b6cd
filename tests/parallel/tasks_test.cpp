// runTasks: every task once, whatever the thread and task counts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "parallel/tasks.hpp"

// Counts the runs of each task in its own atomic, as tasks may run on several threads at once; the
// grid takes in no tasks, fewer tasks than threads, and a thread count of 0.
TEST(RunTasks, RunsEveryTaskExactlyOnce) {
    for (const std::uint64_t tasks : {0U, 1U, 3U, 1000U}) {
        for (const unsigned threads : {0U, 1U, 2U, 7U, 64U}) {
            std::vector<std::atomic<int>> runs(tasks);
            sobol::parallel::runTasks(tasks, threads, [&](std::uint64_t t) { ++runs[t]; });
            for (std::uint64_t t = 0; t < tasks; ++t) {
                EXPECT_EQ(runs[t].load(), 1) << tasks << " tasks, " << threads << " threads";
            }
        }
    }
}
