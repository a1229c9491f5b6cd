#include "parallel/scheduler.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace sobol::parallel {

namespace {

// The cores of the process's affinity mask, or 0 when it cannot be read.
unsigned affinityCores() noexcept {
#if defined(__linux__)
    // The mask may be wider than a cpu_set_t on a machine of many cores: grow it until it fits.
    for (std::size_t cpus = CPU_SETSIZE; cpus <= (std::size_t{1} << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) {
            return 0;
        }
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (read) {
            return static_cast<unsigned>(count);
        }
        if (errno != EINVAL) {
            return 0;
        }
    }
#endif
    return 0;
}

}  // namespace

unsigned hardwareThreads() noexcept {
    unsigned n = affinityCores();
    if (n == 0) {
        n = std::thread::hardware_concurrency();
    }
    return n != 0 ? n : 1;
}

unsigned threadsFor(unsigned threadCount) noexcept {
    return threadCount != 0 ? threadCount : hardwareThreads();
}

namespace detail {

unsigned runWorkers(unsigned workerCount, void (*body)(unsigned, const void*),
                    const void* context) noexcept {
    const unsigned others = workerCount > 0 ? workerCount - 1 : 0;
    const std::unique_ptr<std::thread[]> threads(others > 0 ? new (std::nothrow) std::thread[others]
                                                            : nullptr);
    unsigned started = 0;
    if (threads != nullptr) {
        for (; started < others; ++started) {
            try {
                threads[started] = std::thread(body, started + 1, context);
            } catch (...) {
                // std::system_error when the system has no thread to give (a process limit,
                // say), or no memory for one: the workers that started do the job.
                break;
            }
        }
    }
    body(0, context);
    for (unsigned t = 0; t < started; ++t) {
        threads[t].join();
    }
    return started + 1;
}

namespace {

// One job of forEachChunk: the chunks taken, and those that ended for the calling thread to tell.
class ChunkJob {
  public:
    ChunkJob(std::uint64_t chunkCount, void (*work)(unsigned, std::uint64_t, const void*),
             const void* workContext, bool tells) noexcept
        : chunkCount_(chunkCount), work_(work), workContext_(workContext), tells_(tells) {}

    // A worker other than the calling thread: runs the chunks that it takes until none is left.
    void help(unsigned worker) noexcept {
        std::uint64_t chunk = 0;
        while (take(chunk)) {
            work_(worker, chunk, workContext_);
            if (tells_) {
                {
                    const std::lock_guard lock(mutex_);
                    ++ended_;
                }
                endedOne_.notify_one();
            }
        }
    }

    // The calling thread: tells keepGoing of each chunk that ends, and runs chunks itself
    // between the tellings while there are any to take. Returns false when keepGoing stopped
    // the job. (Without keepGoing, it only runs chunks.)
    bool lead(bool (*keepGoing)(const void*), const void* context) noexcept {
        std::uint64_t told = 0;
        std::uint64_t chunk = 0;
        for (;;) {
            if (keepGoing != nullptr) {
                std::unique_lock lock(mutex_);
                // Once no chunk is left to take, wait for the others' chunks to end.
                if (next_.load(std::memory_order_relaxed) >= chunkCount_) {
                    endedOne_.wait(lock, [&] { return ended_ > told || told == chunkCount_; });
                }
                const std::uint64_t ended = ended_;
                lock.unlock();
                for (; told < ended; ++told) {
                    if (!keepGoing(context)) {
                        next_.store(chunkCount_, std::memory_order_relaxed);
                        return false;
                    }
                }
                if (told == chunkCount_) {
                    return true;
                }
            }
            if (!take(chunk)) {
                if (keepGoing == nullptr) {
                    return true;
                }
                continue;
            }
            work_(0, chunk, workContext_);
            if (keepGoing != nullptr) {
                const std::lock_guard lock(mutex_);
                ++ended_;
            }
        }
    }

  private:
    // The next chunk to run, if any is left.
    bool take(std::uint64_t& chunk) noexcept {
        std::uint64_t next = next_.load(std::memory_order_relaxed);
        while (next < chunkCount_) {
            if (next_.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
                chunk = next;
                return true;
            }
        }
        return false;
    }

    std::uint64_t chunkCount_;
    void (*work_)(unsigned, std::uint64_t, const void*);
    const void* workContext_;
    bool tells_;
    // The next chunk to take; chunkCount_ once the job is stopped, so that none is taken after.
    std::atomic<std::uint64_t> next_{0};
    std::mutex mutex_;
    std::condition_variable endedOne_;  // the calling thread: a chunk ended
    std::uint64_t ended_ = 0;           // chunks ended (under mutex_)
};

}  // namespace

bool forEachChunk(std::uint64_t chunkCount, unsigned threadCount,
                  void (*work)(unsigned, std::uint64_t, const void*), const void* workContext,
                  bool (*keepGoing)(const void*), const void* keepGoingContext) noexcept {
    if (chunkCount == 0) {
        return true;
    }
    if (keepGoing != nullptr && !keepGoing(keepGoingContext)) {
        return false;
    }
    const auto workers =
        static_cast<unsigned>(std::min<std::uint64_t>(threadsFor(threadCount), chunkCount));
    ChunkJob job(chunkCount, work, workContext, keepGoing != nullptr);
    bool finished = true;
    struct Context {
        ChunkJob& job;
        bool (*keepGoing)(const void*);
        const void* keepGoingContext;
        bool& finished;
    } const context{job, keepGoing, keepGoingContext, finished};
    runWorkers(
        workers,
        [](unsigned worker, const void* opaque) {
            const auto& c = *static_cast<const Context*>(opaque);
            if (worker == 0) {
                c.finished = c.job.lead(c.keepGoing, c.keepGoingContext);
            } else {
                c.job.help(worker);
            }
        },
        &context);
    return finished;
}

}  // namespace detail

}  // namespace sobol::parallel
