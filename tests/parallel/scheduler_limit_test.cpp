// The scheduler under a limit on the user's processes (RLIMIT_NPROC): tests/tools/process_limit.sh
// runs this program as a user of its own under a limit of 4, where the system refuses threads.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "parallel/scheduler.hpp"

namespace {

using sobol::parallel::forEachChunk;
using sobol::parallel::runWorkers;

// The threads that run as the real user of this process, in every process; `alone` tells whether
// this process has them all.
std::uint64_t userThreads(bool& alone) {
    const std::string uid = std::to_string(getuid());
    std::uint64_t total = 0;
    std::uint64_t own = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        alone = false;
        return 0;
    }
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream status("/proc/" + name + "/status");
        std::string line;
        std::string realUid;
        std::uint64_t threads = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Uid:", 0) == 0) {
                std::istringstream(line.substr(4)) >> realUid;
            } else if (line.rfind("Threads:", 0) == 0) {
                threads = std::strtoull(line.c_str() + 8, nullptr, 10);
            }
        }
        if (realUid == uid) {
            total += threads;
            own += name == self ? threads : 0;
        }
    }
    closedir(proc);
    alone = total == own;
    return own;
}

// Under a limit on the user's processes (RLIMIT_NPROC, which every thread counts against and
// which root is not held to) the system refuses threads: runWorkers returns the workers that
// ran, not those asked for. The workers hold until the caller runs, which is after every start
// was tried, so that none ends and frees its place early; when this process is its user's only
// one (process_limit.sh runs it as a user of its own) they are exactly what the limit leaves.
TEST(SchedulerUnderAProcessLimit, RunWorkersCountsTheWorkersThatRan) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NPROC, &limit), 0);
    ASSERT_NE(geteuid(), 0U) << "the limit does not bind root";
    ASSERT_LT(limit.rlim_cur, 64U) << "no limit below the 64 workers asked";
    // A first thread, joined, so that a sanitizer's own thread (ThreadSanitizer starts one with
    // the program's first thread) runs before the count. The joined thread's place under the
    // limit is free once its entry has left /proc/self/task.
    long tid = 0;
    std::thread([&tid] { tid = syscall(SYS_gettid); }).join();
    const std::string entry = "/proc/self/task/" + std::to_string(tid);
    while (access(entry.c_str(), F_OK) == 0) {
        std::this_thread::yield();
    }
    bool alone = false;
    const std::uint64_t before = userThreads(alone);
    constexpr unsigned kAsked = 64;
    std::vector<std::atomic<unsigned>> bodies(kAsked);
    std::atomic<bool> callerRuns{false};
    const unsigned ran = runWorkers(kAsked, [&](unsigned worker) {
        bodies[worker].fetch_add(1);
        if (worker == 0) {
            callerRuns.store(true);
        }
        while (!callerRuns.load()) {
            std::this_thread::yield();
        }
    });
    ASSERT_GE(ran, 1U);
    ASSERT_LE(ran, kAsked);
    EXPECT_LT(ran, kAsked) << "the limit did not bind, or runWorkers counts workers that never ran";
    for (unsigned w = 0; w < kAsked; ++w) {
        EXPECT_EQ(bodies[w].load(), w < ran ? 1U : 0U) << "worker " << w;
    }
    if (alone) {
        EXPECT_EQ(ran, limit.rlim_cur - before + 1);
    }
    // A job on the workers that start still runs each chunk once.
    std::vector<std::atomic<unsigned>> runs(500);
    std::uint64_t calls = 0;
    EXPECT_TRUE(forEachChunk(
        runs.size(), kAsked, [&](unsigned, std::uint64_t chunk) { runs[chunk].fetch_add(1); },
        [&] {
            ++calls;
            return true;
        }));
    EXPECT_EQ(calls, runs.size() + 1);
    for (const auto& r : runs) {
        ASSERT_EQ(r.load(), 1U);
    }
}

}  // namespace
