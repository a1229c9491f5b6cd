// The one place where the project starts threads. A job is a number of chunks, dealt out in order
// from a shared counter to the workers as they come free; the calling thread is always a worker,
// and a thread that the system refuses to start (std::system_error from the thread library, or no
// memory for it) only makes one worker fewer, so a job always completes and never throws.
//
// With fewer workers than asked, each chunk still runs once, with the same arguments: work that
// depends only on its chunk number gives the same result on any number of threads.
#pragma once

#include <cstdint>

namespace sobol::parallel {

// The cores that this process may run on (its affinity mask, as `taskset` sets it, where the
// system has one; else std::thread::hardware_concurrency()), at least 1.
unsigned hardwareThreads() noexcept;

// `threadCount`, or hardwareThreads() when it is 0.
unsigned threadsFor(unsigned threadCount) noexcept;

namespace detail {
// Runs body(worker, context) for worker 0 on the calling thread and for workers 1, 2, ... on
// threads of their own, as many as start of workerCount - 1; joins them. Returns the workers
// that ran (1 to workerCount).
unsigned runWorkers(unsigned workerCount, void (*body)(unsigned, const void*),
                    const void* context) noexcept;

// forEachChunk below with its callables behind plain pointers; keepGoing may be null (go on).
bool forEachChunk(std::uint64_t chunkCount, unsigned threadCount,
                  void (*work)(unsigned, std::uint64_t, const void*), const void* workContext,
                  bool (*keepGoing)(const void*), const void* keepGoingContext) noexcept;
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
// next chunk when it is done with its last, so `worker` (below that bound) can index memory of
// the worker's own. The calling thread is worker 0 and takes chunks like the others.
//
// keepGoing() follows the job and may stop it. It is called on the calling thread only (so it
// may do what only that thread may, such as looking for signals), one call after the other:
// once before any chunk starts, then once for each chunk that ends, whichever worker ran it:
// chunkCount + 1 calls in all, on any number of threads, unless one of them returns false. The
// calls for other workers' chunks are made when the calling thread is between chunks of its own
// or, once none is left to take, while it waits for theirs: they may come a chunk late, and
// several at once, but never before their chunk has ended. Once a call returns false there is
// no further call and no worker takes another chunk (one may take a chunk while the call runs);
// forEachChunk returns false as soon as the chunks under way are done. Returns true when every
// chunk ran and every call returned true; with no chunks, it calls nothing and returns true.
// Neither callable may throw.
template <class Work, class KeepGoing>
bool forEachChunk(std::uint64_t chunkCount, unsigned threadCount, const Work& work,
                  const KeepGoing& keepGoing) noexcept {
    return detail::forEachChunk(
        chunkCount, threadCount,
        [](unsigned worker, std::uint64_t chunk, const void* context) {
            (*static_cast<const Work*>(context))(worker, chunk);
        },
        &work, [](const void* context) { return (*static_cast<const KeepGoing*>(context))(); },
        &keepGoing);
}

// The same with nothing to follow the job: every chunk runs.
template <class Work>
void forEachChunk(std::uint64_t chunkCount, unsigned threadCount, const Work& work) noexcept {
    detail::forEachChunk(
        chunkCount, threadCount,
        [](unsigned worker, std::uint64_t chunk, const void* context) {
            (*static_cast<const Work*>(context))(worker, chunk);
        },
        &work, nullptr, nullptr);
}

}  // namespace sobol::parallel
