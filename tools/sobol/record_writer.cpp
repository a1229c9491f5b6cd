#include "tools/sobol/record_writer.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace sobol::cli {

namespace {

// The bytes of one chunk: memory kept from chunk to chunk, filled up to `size`.
struct Piece {
    std::unique_ptr<char[]> bytes;
    std::uint64_t capacity = 0;
    std::uint64_t size = 0;
};

// A thread's working memory: the points of its chunk, and their numbers.
struct Workspace {
    std::vector<std::uint64_t> points;
    std::vector<double> numbers;
};

class ChunkFormatter {
  public:
    ChunkFormatter(const RecordFormat& format, std::uint64_t dimCount, std::uint64_t pointCount,
                   std::uint64_t chunkPoints, const MakePoints& makePoints)
        : format_(format),
          dimCount_(dimCount),
          pointCount_(pointCount),
          chunkPoints_(chunkPoints),
          makePoints_(makePoints) {}

    std::uint64_t chunkCount() const { return (pointCount_ - 1) / chunkPoints_ + 1; }
    std::uint64_t chunkEnd(std::uint64_t chunk) const {
        return std::min(pointCount_, (chunk + 1) * chunkPoints_);
    }

    void format(std::uint64_t chunk, Workspace& work, Piece& piece) const {
        const std::uint64_t begin = chunk * chunkPoints_;
        const std::uint64_t n = chunkEnd(chunk) - begin;
        work.points.resize(n * dimCount_);
        makePoints_(begin, begin + n, work.points.data());
        const std::uint64_t bound = recordBytesBound(format_.kind, dimCount_, n);
        if (piece.capacity < bound) {
            piece.bytes = std::make_unique_for_overwrite<char[]>(bound);
            piece.capacity = bound;
        }
        piece.size = writeRecords(format_, work.points.data(), n, dimCount_, 0, n, work.numbers,
                                  piece.bytes.get());
    }

  private:
    const RecordFormat& format_;
    std::uint64_t dimCount_;
    std::uint64_t pointCount_;
    std::uint64_t chunkPoints_;
    const MakePoints& makePoints_;
};

bool put(std::ostream& out, const Piece& piece) {
    out.write(piece.bytes.get(), static_cast<std::streamsize>(piece.size));
    return static_cast<bool>(out);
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
                                std::max<std::uint64_t>(chunkPoints, 1), makePoints);
    const std::uint64_t chunkCount = chunks.chunkCount();
    const std::uint64_t workers = std::min<std::uint64_t>(std::max(threads, 1U), chunkCount);
    if (workers == 1) {
        Workspace work;
        Piece piece;
        for (std::uint64_t c = 0; c < chunkCount; ++c) {
            chunks.format(c, work, piece);
            if (!put(out, piece)) {
                return false;
            }
            if (progress) {
                progress(chunks.chunkEnd(c));
            }
        }
        return true;
    }

    // Chunk c is made in slot c % slots.size(), once chunk c - slots.size() is written.
    std::vector<Piece> slots(2 * workers);
    std::vector<bool> ready(slots.size(), false);
    std::mutex mutex;
    std::condition_variable madeOne;   // the writer: a chunk is ready
    std::condition_variable wroteOne;  // the workers: a slot is free
    std::uint64_t nextChunk = 0;       // the next chunk to take
    std::uint64_t written = 0;         // chunks written
    bool stop = false;
    std::exception_ptr error;

    // Takes chunk c (under the lock) and makes it; false when it threw.
    auto make = [&](std::unique_lock<std::mutex>& lock, std::uint64_t c, Workspace& workspace) {
        Piece& piece = slots[c % slots.size()];
        lock.unlock();
        try {
            chunks.format(c, workspace, piece);
        } catch (...) {
            lock.lock();
            if (!error) {
                error = std::current_exception();
            }
            stop = true;
            madeOne.notify_all();
            wroteOne.notify_all();
            return false;
        }
        lock.lock();
        ready[c % slots.size()] = true;
        madeOne.notify_all();
        return true;
    };
    auto work = [&] {
        Workspace workspace;
        std::unique_lock lock(mutex);
        while (!stop && nextChunk < chunkCount) {
            const std::uint64_t c = nextChunk++;
            wroteOne.wait(lock, [&] { return stop || c < written + slots.size(); });
            if (stop || !make(lock, c, workspace)) {
                break;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(workers - 1);
    bool ok = true;
    try {
        for (std::uint64_t t = 1; t < workers; ++t) {
            pool.emplace_back(work);
        }
        // The calling thread writes the chunks in order, and makes chunks itself while the next
        // one to write is not ready.
        Workspace workspace;
        std::unique_lock lock(mutex);
        while (written < chunkCount && !stop) {
            const std::size_t slot = written % slots.size();
            if (!ready[slot]) {
                if (nextChunk < chunkCount && nextChunk < written + slots.size()) {
                    make(lock, nextChunk++, workspace);
                } else {
                    madeOne.wait(lock, [&] { return stop || ready[slot]; });
                }
                continue;
            }
            lock.unlock();
            ok = put(out, slots[slot]);
            if (ok && progress) {
                progress(chunks.chunkEnd(written));
            }
            lock.lock();
            if (!ok) {
                break;
            }
            ready[slot] = false;
            ++written;
            wroteOne.notify_all();
        }
    } catch (...) {
        const std::lock_guard lock(mutex);
        if (!error) {
            error = std::current_exception();
        }
    }
    {
        const std::lock_guard lock(mutex);
        stop = true;
    }
    wroteOne.notify_all();
    for (auto& t : pool) {
        t.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return ok;
}

}  // namespace sobol::cli
