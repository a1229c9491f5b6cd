#include "tools/sobol/record_writer.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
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

// A thread's working memory: the points of its chunk, their numbers, and the bytes of its last
// two chunks (kept by the thread, so that its stores go to lines in its own cache).
struct Workspace {
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::vector<std::uint64_t> points;
    std::vector<double> numbers;
    std::array<Piece, 2> pieces;
    std::array<std::uint64_t, 2> held = {kNone, kNone};  // the chunk in each piece, or kNone
    std::size_t next = 0;                                // the piece to fill next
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
        for (std::uint64_t c = 0; c < chunkCount; ++c) {
            chunks.format(c, work, work.pieces[0]);
            if (!put(out, work.pieces[0])) {
                return false;
            }
            if (progress) {
                progress(chunks.chunkEnd(c));
            }
        }
        return true;
    }

    // Chunk c is handed to the writer in slot c % slots.size(), and taken only once chunk
    // c - slots.size() is written.
    std::vector<const Piece*> slots(2 * workers, nullptr);
    std::mutex mutex;
    std::condition_variable madeOne;   // the writer: a chunk is ready
    std::condition_variable wroteOne;  // the workers: a chunk is written
    std::uint64_t nextChunk = 0;       // the next chunk to take
    std::uint64_t written = 0;         // chunks written
    bool stop = false;
    std::exception_ptr error;

    // Whether the next piece of a workspace is free: its chunk is written.
    auto pieceFree = [&](const Workspace& w) {
        return w.held[w.next] == Workspace::kNone || w.held[w.next] < written;
    };
    // Makes chunk c (taken under the lock) into the workspace's next piece, which is free; false
    // when it threw.
    auto make = [&](std::unique_lock<std::mutex>& lock, std::uint64_t c, Workspace& w) {
        Piece& piece = w.pieces[w.next];
        w.held[w.next] = c;
        w.next ^= 1U;
        lock.unlock();
        try {
            chunks.format(c, w, piece);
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
        slots[c % slots.size()] = &piece;
        madeOne.notify_all();
        return true;
    };
    // Workspace 0 is the calling thread's. They outlive the threads: a thread that has no chunk
    // left to take may still have bytes in the writer's slots.
    std::vector<Workspace> workspaces(workers);
    auto work = [&](Workspace& workspace) {
        std::unique_lock lock(mutex);
        while (!stop && nextChunk < chunkCount) {
            const std::uint64_t c = nextChunk++;
            wroteOne.wait(
                lock, [&] { return stop || (c < written + slots.size() && pieceFree(workspace)); });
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
            pool.emplace_back(work, std::ref(workspaces[t]));
        }
        // The calling thread writes the chunks in order, and makes chunks itself while the next
        // one to write is not ready.
        Workspace& workspace = workspaces[0];
        std::unique_lock lock(mutex);
        while (written < chunkCount && !stop) {
            const std::size_t slot = written % slots.size();
            if (slots[slot] == nullptr) {
                if (nextChunk < chunkCount && nextChunk < written + slots.size() &&
                    pieceFree(workspace)) {
                    make(lock, nextChunk++, workspace);
                } else {
                    madeOne.wait(lock, [&] { return stop || slots[slot] != nullptr; });
                }
                continue;
            }
            const Piece& piece = *slots[slot];
            lock.unlock();
            ok = put(out, piece);
            if (ok && progress) {
                progress(chunks.chunkEnd(written));
            }
            lock.lock();
            if (!ok) {
                break;
            }
            slots[slot] = nullptr;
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
