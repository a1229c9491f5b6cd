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

// A worker's memory for the chunks that it makes: the points and their numbers.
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

    // Takes the memory that the largest chunk needs, so that making a chunk in it asks for none
    // (beyond what the callbacks ask for themselves); throws std::bad_alloc when it cannot.
    void setAside(Workspace& work) const {
        if (makeRecords_ == nullptr) {
            const std::uint64_t n = std::min(chunkPoints_, pointCount_);
            work.points.reserve(n * dimCount_);
            if (format_.kind != RecordKind::kWords) {
                work.numbers.reserve(recordScratchValues(dimCount_));
            }
        }
    }
    void setAside(Piece& piece) const {
        reserve(piece,
                recordBytesBound(format_.kind, dimCount_, std::min(chunkPoints_, pointCount_)));
    }

    void format(std::uint64_t chunk, Workspace& work, Piece& piece) const {
        const std::uint64_t begin = chunk * chunkPoints_;
        const std::uint64_t n = chunkEnd(chunk) - begin;
        reserve(piece, recordBytesBound(format_.kind, dimCount_, n));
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
    static void reserve(Piece& piece, std::uint64_t bytes) {
        if (piece.capacity < bytes) {
            piece.bytes.reset();
            piece.capacity = 0;
            piece.bytes.reset(new (kLineAlignment) char[bytes]);
            piece.capacity = bytes;
        }
    }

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
//
// Memory that runs out makes one worker fewer, as a thread that the system refuses does: each
// worker's memory is set aside before the run (setAside: the workers whose memory cannot be had
// are not started), and a worker that runs out while making a chunk gives the chunk back and
// stops. The calling thread, which writes, then rests from making chunks while another worker
// makes them; only when it runs out with no other worker left does the run fail. Each chunk is
// made the same way by whichever worker makes it, so the bytes are those of any thread count.
class InOrder {
  public:
    InOrder(const ChunkFormatter& chunks, unsigned workers)
        : chunks_(chunks),
          chunkCount_(chunks.chunkCount()),
          pieces_(std::min<std::uint64_t>(2 * std::uint64_t{workers}, chunkCount_)),
          ready_(pieces_.size(), false),
          givenBack_(pieces_.size(), false),
          workspaces_(workers) {}

    // Sets aside the memory of the workers in turn (a workspace and two pieces each) until one
    // worker's cannot be had, and returns the number of workers that have theirs; the pieces of
    // the others are dropped. Throws std::bad_alloc when the calling thread's cannot be had.
    unsigned setAside() {
        unsigned workers = 0;
        for (; workers < workspaces_.size(); ++workers) {
            const std::size_t firstPiece = 2 * std::size_t{workers};
            try {
                chunks_.setAside(workspaces_[workers]);
                for (std::size_t p = firstPiece; p < std::min(firstPiece + 2, pieces_.size());
                     ++p) {
                    chunks_.setAside(pieces_[p]);
                }
            } catch (const std::bad_alloc&) {
                if (workers == 0) {
                    throw;
                }
                workspaces_[workers] = Workspace{};
                const std::size_t kept = std::min(firstPiece, pieces_.size());
                pieces_.resize(kept);
                ready_.resize(kept);
                givenBack_.resize(kept);
                break;
            }
        }
        return workers;
    }

    // A worker other than the calling thread: makes the chunks that it takes, until none is left,
    // the run stops or its memory runs out.
    void make(unsigned worker) noexcept {
        std::unique_lock lock(mutex_);
        ++makers_;
        for (;;) {
            wroteOne_.wait(lock, [&] { return stop_ || allTaken() || canTake(); });
            if (stop_ || allTaken() || makeNext(lock, worker) == Made::kGivenBack) {
                break;
            }
        }
        workspaces_[worker] = Workspace{};
        --makers_;
        // The calling thread may be resting, with nobody else left to make the chunks.
        madeOne_.notify_all();
    }

    // The calling thread (worker 0): writes the chunks in order, and makes the next chunk itself
    // while the one to write is not ready.
    void write(std::ostream& out, const std::function<void(std::uint64_t)>& progress) noexcept {
        std::unique_lock lock(mutex_);
        while (written_ < chunkCount_ && !stop_) {
            const std::size_t slot = written_ % pieces_.size();
            if (!ready_[slot]) {
                if (resting_ && makers_ == 0) {
                    resting_ = false;  // the others are gone: try again
                }
                if (!resting_ && canTake()) {
                    resting_ = makeNext(lock, 0) == Made::kGivenBack;
                } else {
                    madeOne_.wait(lock, [&] {
                        return stop_ || ready_[slot] || (resting_ ? makers_ == 0 : canTake());
                    });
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
    enum class Made { kMade, kGivenBack, kFailed };

    // Whether the next chunk's piece is free (the chunk before it in that piece is written).
    bool free() const { return nextChunk_ < written_ + pieces_.size(); }
    // Whether a chunk can be taken now: one given back, or the next one with its piece free.
    bool canTake() const { return givenBackCount_ > 0 || (nextChunk_ < chunkCount_ && free()); }
    // Whether every chunk is taken (made, or being made).
    bool allTaken() const { return givenBackCount_ == 0 && nextChunk_ >= chunkCount_; }

    // The chunk to make: the first one given back, else the next (canTake() holds).
    std::uint64_t take() {
        if (givenBackCount_ > 0) {
            for (std::uint64_t c = written_;; ++c) {
                const std::size_t slot = c % pieces_.size();
                if (givenBack_[slot]) {
                    givenBack_[slot] = false;
                    --givenBackCount_;
                    return c;
                }
            }
        }
        return nextChunk_++;
    }

    // Takes a chunk (canTake() holds) and makes it, outside the lock. A worker whose memory runs
    // out gives the chunk back (kGivenBack), unless it is the calling thread with no other
    // worker left: then the run fails (kFailed), as does any other exception.
    Made makeNext(std::unique_lock<std::mutex>& lock, unsigned worker) {
        const std::uint64_t c = take();
        const std::size_t slot = c % pieces_.size();
        lock.unlock();
        try {
            chunks_.format(c, workspaces_[worker], pieces_[slot]);
        } catch (const std::bad_alloc&) {
            lock.lock();
            if (worker == 0 && makers_ == 0) {
                fail(std::current_exception());
                return Made::kFailed;
            }
            givenBack_[slot] = true;
            ++givenBackCount_;
            madeOne_.notify_all();
            wroteOne_.notify_all();
            return Made::kGivenBack;
        } catch (...) {
            lock.lock();
            fail(std::current_exception());
            return Made::kFailed;
        }
        lock.lock();
        ready_[slot] = true;
        madeOne_.notify_all();
        return Made::kMade;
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
    std::vector<bool> ready_;      // piece i holds a chunk to write
    std::vector<bool> givenBack_;  // piece i's chunk was given back, to be made again
    std::vector<Workspace> workspaces_;
    std::mutex mutex_;
    std::condition_variable madeOne_;  // the writer: a chunk is ready, given back, or a worker left
    std::condition_variable wroteOne_;  // the workers: a chunk is written or given back
    std::uint64_t nextChunk_ = 0;       // the next chunk never taken
    std::uint64_t written_ = 0;         // chunks written
    std::uint64_t givenBackCount_ = 0;
    unsigned makers_ = 0;   // workers other than the calling thread still making
    bool resting_ = false;  // the calling thread leaves the making to the others
    bool stop_ = false;
    bool writeFailed_ = false;
    std::exception_ptr error_;
};

bool writeChunks(std::ostream& out, const ChunkFormatter& chunks, unsigned threads,
                 const std::function<void(std::uint64_t)>& progress) {
    const auto workers =
        static_cast<unsigned>(std::min<std::uint64_t>(std::max(threads, 1U), chunks.chunkCount()));
    InOrder inOrder(chunks, workers);
    parallel::runWorkers(inOrder.setAside(), [&](unsigned worker) {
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
