#include "tools/sobol/record_writer.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

#include "parallel/scheduler.hpp"

namespace sobol::cli {

namespace {

// Memory on cache lines, so that the records' vector stores do not straddle two lines.
constexpr std::align_val_t kLineAlignment{64};

struct LineDelete {
    void operator()(char* bytes) const noexcept { ::operator delete[](bytes, kLineAlignment); }
};

// The bytes of one chunk: memory kept from chunk to chunk, filled up to `size`.
struct Piece {
    std::unique_ptr<char[], LineDelete> bytes;
    std::uint64_t capacity = 0;
    std::uint64_t size = 0;
};

// A worker's memory for the chunk that it makes: the points and their numbers.
struct Workspace {
    std::vector<std::uint64_t> points;
    std::vector<double> numbers;
};

// The records of a chunk: made by `makeRecords` where it is set, otherwise formatted from the
// points that `makePoints` makes into the worker's workspace.
class ChunkFormatter {
  public:
    ChunkFormatter(const RecordFormat& format, std::uint64_t dimCount, std::uint64_t pointCount,
                   std::uint64_t chunkPoints, const MakePoints* makePoints,
                   const MakeRecords* makeRecords)
        : format_(format),
          dimCount_(dimCount),
          pointCount_(pointCount),
          chunkPoints_(chunkPoints),
          makePoints_(makePoints),
          makeRecords_(makeRecords) {}

    std::uint64_t chunkCount() const { return (pointCount_ - 1) / chunkPoints_ + 1; }
    std::uint64_t chunkEnd(std::uint64_t chunk) const {
        return std::min(pointCount_, (chunk + 1) * chunkPoints_);
    }

    void format(std::uint64_t chunk, Workspace& work, Piece& piece) const {
        const std::uint64_t begin = chunk * chunkPoints_;
        const std::uint64_t n = chunkEnd(chunk) - begin;
        const std::uint64_t bound = recordBytesBound(format_.kind, dimCount_, n);
        if (piece.capacity < bound) {
            piece.bytes.reset();
            piece.capacity = 0;
            piece.bytes.reset(new (kLineAlignment) char[bound]);
            piece.capacity = bound;
        }
        if (makeRecords_ != nullptr) {
            piece.size = (*makeRecords_)(begin, begin + n, piece.bytes.get());
            return;
        }
        work.points.resize(n * dimCount_);
        (*makePoints_)(begin, begin + n, work.points.data());
        piece.size = writeRecords(format_, work.points.data(), n, dimCount_, 0, n, work.numbers,
                                  piece.bytes.get());
    }

  private:
    const RecordFormat& format_;
    std::uint64_t dimCount_;
    std::uint64_t pointCount_;
    std::uint64_t chunkPoints_;
    const MakePoints* makePoints_;
    const MakeRecords* makeRecords_;
};

bool put(std::ostream& out, const Piece& piece) {
    out.write(piece.bytes.get(), static_cast<std::streamsize>(piece.size));
    return static_cast<bool>(out);
}

// The chunks between the workers that make them and the calling thread that writes them in
// order. Chunk c is made into piece c % pieces, and taken only once chunk c - pieces is written.
class InOrder {
  public:
    InOrder(const ChunkFormatter& chunks, unsigned workers)
        : chunks_(chunks),
          chunkCount_(chunks.chunkCount()),
          pieces_(2 * std::size_t{workers}),
          ready_(pieces_.size(), false),
          workspaces_(workers) {}

    // A worker other than the calling thread: makes the chunks that it takes, until none is left
    // or the run stops.
    void make(unsigned worker) noexcept {
        std::unique_lock lock(mutex_);
        for (;;) {
            wroteOne_.wait(lock, [&] { return stop_ || nextChunk_ >= chunkCount_ || free(); });
            if (stop_ || nextChunk_ >= chunkCount_) {
                return;
            }
            makeNext(lock, worker);
        }
    }

    // The calling thread (worker 0): writes the chunks in order, and makes the next chunk itself
    // while the one to write is not ready.
    void write(std::ostream& out, const std::function<void(std::uint64_t)>& progress) noexcept {
        std::unique_lock lock(mutex_);
        while (written_ < chunkCount_ && !stop_) {
            const std::size_t slot = written_ % pieces_.size();
            if (!ready_[slot]) {
                if (nextChunk_ < chunkCount_ && free()) {
                    makeNext(lock, 0);
                } else {
                    madeOne_.wait(lock, [&] { return stop_ || ready_[slot]; });
                }
                continue;
            }
            lock.unlock();
            try {
                writeFailed_ = !put(out, pieces_[slot]);
                if (!writeFailed_ && progress) {
                    progress(chunks_.chunkEnd(written_));
                }
            } catch (...) {
                lock.lock();
                fail(std::current_exception());
                break;
            }
            lock.lock();
            if (writeFailed_) {
                break;
            }
            ready_[slot] = false;
            ++written_;
            wroteOne_.notify_all();
        }
        stop_ = true;
        wroteOne_.notify_all();
    }

    // After the workers: false when a write failed; throws what a chunk or the progress threw.
    bool result() const {
        if (error_) {
            std::rethrow_exception(error_);
        }
        return !writeFailed_;
    }

  private:
    // Whether the next chunk's piece is free (the chunk before it in that piece is written).
    bool free() const { return nextChunk_ < written_ + pieces_.size(); }

    // Takes the next chunk (its piece is free) and makes it, outside the lock.
    void makeNext(std::unique_lock<std::mutex>& lock, unsigned worker) {
        const std::uint64_t c = nextChunk_++;
        const std::size_t slot = c % pieces_.size();
        lock.unlock();
        try {
            chunks_.format(c, workspaces_[worker], pieces_[slot]);
        } catch (...) {
            lock.lock();
            fail(std::current_exception());
            return;
        }
        lock.lock();
        ready_[slot] = true;
        madeOne_.notify_all();
    }

    void fail(std::exception_ptr error) {
        if (!error_) {
            error_ = std::move(error);
        }
        stop_ = true;
        madeOne_.notify_all();
        wroteOne_.notify_all();
    }

    const ChunkFormatter& chunks_;
    std::uint64_t chunkCount_;
    std::vector<Piece> pieces_;
    std::vector<bool> ready_;  // piece i holds a chunk to write
    std::vector<Workspace> workspaces_;
    std::mutex mutex_;
    std::condition_variable madeOne_;   // the writer: a chunk is ready
    std::condition_variable wroteOne_;  // the workers: a chunk is written
    std::uint64_t nextChunk_ = 0;       // the next chunk to take
    std::uint64_t written_ = 0;         // chunks written
    bool stop_ = false;
    bool writeFailed_ = false;
    std::exception_ptr error_;
};

bool writeChunks(std::ostream& out, const ChunkFormatter& chunks, unsigned threads,
                 const std::function<void(std::uint64_t)>& progress) {
    const auto workers =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(threads, 1U), chunks.chunkCount()));
    InOrder inOrder(chunks, workers);
    parallel::runWorkers(workers, [&](unsigned worker) {
        if (worker == 0) {
            inOrder.write(out, progress);
        } else {
            inOrder.make(worker);
        }
    });
    return inOrder.result();
}

}  // namespace

bool writeRecordsInOrder(std::ostream& out, const RecordFormat& format, std::uint64_t dimCount,
                         std::uint64_t pointCount, std::uint64_t chunkPoints, unsigned threads,
                         const MakePoints& makePoints,
                         const std::function<void(std::uint64_t)>& progress) {
    if (pointCount == 0) {
        return true;
    }
    const ChunkFormatter chunks(format, dimCount, pointCount,
                                std::max<std::uint64_t>(chunkPoints, 1), &makePoints, nullptr);
    return writeChunks(out, chunks, threads, progress);
}

bool writeRecordsInOrder(std::ostream& out, RecordKind kind, std::uint64_t dimCount,
                         std::uint64_t pointCount, std::uint64_t chunkPoints, unsigned threads,
                         const MakeRecords& makeRecords,
                         const std::function<void(std::uint64_t)>& progress) {
    if (pointCount == 0) {
        return true;
    }
    const RecordFormat format{kind};
    const ChunkFormatter chunks(format, dimCount, pointCount,
                                std::max<std::uint64_t>(chunkPoints, 1), nullptr, &makeRecords);
    return writeChunks(out, chunks, threads, progress);
}

}  // namespace sobol::cli
