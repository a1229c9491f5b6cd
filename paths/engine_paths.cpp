// The fused paths: an engine's points, their normals and their paths, piece by piece in each
// worker's cache, through the parallel layer.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "parallel/scheduler.hpp"
#include "paths/brownian_motion.hpp"

namespace sobol {

namespace {

using std::uint64_t;

// The normals of a piece: 2^16 (512 KiB), which with the construction's columns stay in a
// core's share of the cache; its rows a multiple of 8, so that every piece's rows start on a
// whole line of a line-aligned output.
constexpr uint64_t kPieceValues = uint64_t{1} << 16;
// A thread is started only for at least this many values of work.
constexpr uint64_t kValuesPerThread = uint64_t{1} << 17;
// Outputs of at least this many bytes (beyond the last-level cache) go out in streamed stores.
constexpr uint64_t kStreamBytes = uint64_t{1} << 25;

// A worker's scratch: the piece's normals by columns, and the construction's columns, on a
// 16-byte boundary (as transformColumns wants them). Each worker takes its own on its first
// piece, uninitialized: its pages are first touched by the thread that uses them, and the
// calling thread does not clear every worker's megabytes before the work starts.
struct Scratch {
    std::unique_ptr<double[]> normals;
    std::unique_ptr<double[]> columns;
};

}  // namespace

void BrownianMotion::random(Engine& engine, uint64_t count, double* paths) const {
    pathsAt(engine, {engine.numGenerated(), count, 0}, paths);
    engine.fastForward(count);
}

bool BrownianMotion::pathsAt(const Engine& engine, const IndexRun& run, double* paths,
                             const CallControl& control) const {
    const uint64_t d = dimensions();
    if (engine.dims() != d) {
        throw std::invalid_argument("the engine has " + std::to_string(engine.dims()) +
                                    " columns, and a path takes " + std::to_string(d) +
                                    " normals (" + std::to_string(steps()) + " steps of " +
                                    std::to_string(factors_) + " factors)");
    }
    if (run.count == 0) {
        return true;
    }
    // The last index of the run below the engine's size, before any write.
    const uint64_t size = engine.maxPoints();
    if (run.first >= size ||
        (run.count > 1 && (run.count - 1) > (size - 1 - run.first) / (run.leap + 1))) {
        throw std::out_of_range("sobol::BrownianMotion: the run of " + std::to_string(run.count) +
                                " points from " + std::to_string(run.first) +
                                " goes past the engine's " + std::to_string(size) + " points");
    }
    const uint64_t rows = std::max<uint64_t>(8, kPieceValues / d / 8 * 8);
    const uint64_t pieces = (run.count + rows - 1) / rows;
    const uint64_t values = run.count > UINT64_MAX / d ? UINT64_MAX : run.count * d;
    const unsigned threads =
        parallel::threadsFor(control.threads.value_or(engine.options().threads));
    const auto workers = static_cast<unsigned>(
        std::min<uint64_t>({threads, pieces, std::max<uint64_t>(1, values / kValuesPerThread)}));
    const uint64_t pieceRows = std::min(rows, run.count);
    std::vector<Scratch> scratch(workers);
    const bool stream = values >= kStreamBytes / 8;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failed;
    const CallControl piece{.threads = 1};
    const auto work = [&](unsigned worker, uint64_t p) {
        if (stop.load(std::memory_order_relaxed)) {
            return;
        }
        const uint64_t begin = p * rows;
        const uint64_t count = std::min(rows, run.count - begin);
        Scratch& s = scratch[worker];
        try {
            if (!s.normals) {
                s.normals.reset(new double[pieceRows * d]);
                s.columns.reset(new double[scratchSize(pieceRows)]);
            }
            engine.normalAt({run.first + begin * (run.leap + 1), count, run.leap}, s.normals.get(),
                            Layout::columnMajor(count), piece);
        } catch (...) {  // (no memory for the scratch, or for the fill's own)
            const std::lock_guard<std::mutex> lock(failed);
            failure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
            return;
        }
        transformColumns(s.normals.get(), count, count, s.columns.get(), paths + begin * d, stream);
    };
    const bool finished = parallel::forEachChunk(pieces, workers, work, [&] {
        if (stop.load(std::memory_order_relaxed)) {
            return false;
        }
        if (control.keepGoing && !control.keepGoing()) {
            stop.store(true, std::memory_order_relaxed);
            return false;
        }
        return true;
    });
    if (failure) {
        std::rethrow_exception(failure);
    }
    return finished;
}

}  // namespace sobol
