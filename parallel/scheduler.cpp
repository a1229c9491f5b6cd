#include "parallel/scheduler.hpp"

#include <memory>
#include <new>
#include <thread>

namespace sobol::parallel {

unsigned hardwareThreads() noexcept {
    const unsigned n = std::thread::hardware_concurrency();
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

}  // namespace detail

}  // namespace sobol::parallel
