/*
 * Shares numbered tasks between the calling thread and helper threads that all run one loop,
 * drawing the next number from a single atomic counter, so that no task is assigned in advance and
 * a thread that fails to start costs speed, not work.
 */
#include "parallel/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <thread>

namespace sobol::parallel {

void runTasks(std::uint64_t taskCount, unsigned threadCount,
              const std::function<void(std::uint64_t)>& task) noexcept {
    const unsigned wanted = threadCount != 0 ? threadCount : std::thread::hardware_concurrency();
    const std::uint64_t threads =
        std::min<std::uint64_t>(std::max(wanted, 1U), std::max<std::uint64_t>(taskCount, 1));
    std::atomic<std::uint64_t> next{0};
    const auto work = [&] {
        // Relaxed order is enough: fetch_add alone makes each number go out once, and the joins
        // below make the tasks' results visible to the caller.
        for (std::uint64_t t = next.fetch_add(1, std::memory_order_relaxed); t < taskCount;
             t = next.fetch_add(1, std::memory_order_relaxed)) {
            task(t);
        }
    };
    const std::uint64_t others = threads - 1;
    const std::unique_ptr<std::thread[]> pool(others == 0 ? nullptr
                                                          : new (std::nothrow) std::thread[others]);
    std::uint64_t started = 0;
    if (pool != nullptr) {
        for (; started < others; ++started) {
            try {
                pool[started] = std::thread(work);
            } catch (...) {
                break;  // the threads that did start, and this one, share the rest
            }
        }
    }
    work();
    for (std::uint64_t t = 0; t < started; ++t) {
        pool[t].join();
    }
}

}  // namespace sobol::parallel
