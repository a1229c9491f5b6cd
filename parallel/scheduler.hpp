// The one place where the project starts threads. A job is a number of chunks, dealt out in order
// from a shared counter to the workers as they come free; the calling thread is always a worker,
// and a thread that the system refuses to start (std::system_error from the thread library, or no
// memory for it) only makes one worker fewer, so a job always completes and never throws.
//
// With fewer workers than asked, each chunk still runs once, with the same arguments: work that
// depends only on its chunk number gives the same result on any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace sobol::parallel {

// The threads that the machine runs at once (std::thread::hardware_concurrency), at least 1.
unsigned hardwareThreads() noexcept;

// `threadCount`, or hardwareThreads() when it is 0.
unsigned threadsFor(unsigned threadCount) noexcept;

namespace detail {
// Runs body(worker, context) for worker 0 on the calling thread and for workers 1, 2, ... on
// threads of their own, as many as start of workerCount - 1; joins them. Returns the workers
// that ran (1 to workerCount).
unsigned runWorkers(unsigned workerCount, void (*body)(unsigned, const void*),
                    const void* context) noexcept;
}  // namespace detail

// Runs body(worker) once for each worker of at most threadsFor(threadCount): worker 0 on the
// calling thread, the others on threads of their own, numbered 1, 2, ... without gaps; returns
// once all have returned, with the number that ran. The workers started are all the system
// gives, so `body` must leave no part of the job to a particular worker but 0: the workers
// share their work out (from a counter, say). `body` must not throw.
template <class Body>
unsigned runWorkers(unsigned threadCount, const Body& body) noexcept {
    return detail::runWorkers(
        threadsFor(threadCount),
        [](unsigned worker, const void* context) { (*static_cast<const Body*>(context))(worker); },
        &body);
}

// Runs work(worker, chunk) for every chunk 0 .. chunkCount - 1, once each, on at most
// threadsFor(threadCount) workers (and no more than there are chunks): each worker takes the
// next chunk from a counter when it is done with its last, so `worker` (below that bound) can
// index memory of the worker's own. Before each chunk that it takes, the calling thread asks
// keepGoing(): when that returns false no worker takes another chunk, and the call returns false
// once the chunks under way are done. Returns true when every chunk ran. Neither callable may
// throw.
template <class Work, class KeepGoing>
bool forEachChunk(std::uint64_t chunkCount, unsigned threadCount, const Work& work,
                  const KeepGoing& keepGoing) noexcept {
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> stopped{false};
    const std::uint64_t workers = std::min<std::uint64_t>(threadsFor(threadCount), chunkCount);
    if (workers == 0) {
        return true;
    }
    runWorkers(static_cast<unsigned>(workers), [&](unsigned worker) {
        for (;;) {
            if (worker == 0 && !keepGoing()) {
                stopped.store(true, std::memory_order_relaxed);
                next.store(chunkCount, std::memory_order_relaxed);
                return;
            }
            const std::uint64_t chunk = next.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunkCount) {
                return;
            }
            work(worker, chunk);
        }
    });
    return !stopped.load(std::memory_order_relaxed);
}

template <class Work>
void forEachChunk(std::uint64_t chunkCount, unsigned threadCount, const Work& work) noexcept {
    forEachChunk(chunkCount, threadCount, work, [] { return true; });
}

}  // namespace sobol::parallel
