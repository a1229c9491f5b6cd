// Writes the records of column-major blocks to a stream: each block is formatted on several
// threads, a piece of rows each, and the pieces go out in order on one more thread while the
// next blocks are formatted. At most kBlocksInFlight blocks' bytes are held at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/sobol/point_records.hpp"

namespace sobol::cli {

// The layout of the records, as appendRecords takes it.
struct RecordFormat {
    RecordKind kind = RecordKind::kText;
    ToNumbers toNumbers = nullptr;  // for kText and kDoubles
    char separator = ',';           // for kText
};

class RecordWriter {
  public:
    static constexpr std::size_t kBlocksInFlight = 3;

    // With `threads` 1 every block is formatted and written on the calling thread, at once.
    RecordWriter(std::ostream& out, RecordFormat format, std::uint64_t dimCount, unsigned threads);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    // Stops the threads; what is still queued is dropped (finish() writes it).
    ~RecordWriter();

    // Formats the `pointCount` points of a column-major block (column stride `pointCount`) and
    // queues their bytes after those of the blocks before it. The block may be reused when this
    // returns. Returns false, and queues nothing, once a write has failed.
    bool write(const std::uint64_t* block, std::uint64_t pointCount);
    // Writes everything queued and flushes the stream; false if a write failed.
    bool finish();

  private:
    // The bytes of one block, a piece per formatting task.
    struct Slot {
        std::vector<std::string> pieces;
    };

    void formatTask(std::uint64_t task);
    void runTasks();
    void formatLoop();
    void writeLoop();
    void writeSlot(const Slot& slot);

    std::ostream& out_;
    RecordFormat format_;
    std::uint64_t dimCount_;
    unsigned threads_;
    std::vector<std::vector<double>> scratch_;  // one per task
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable work_;       // formatters: a new block, or stop
    std::condition_variable formatted_;  // the caller: the block's tasks are done
    std::condition_variable queued_;     // the writer: a slot is ready, or stop
    std::condition_variable written_;    // the caller: a slot is free again
    bool stop_ = false;
    // The block being formatted.
    const std::uint64_t* block_ = nullptr;
    std::uint64_t pointCount_ = 0;
    std::size_t slot_ = 0;
    std::uint64_t generation_ = 0;
    std::uint64_t nextTask_ = 0;
    std::uint64_t tasksDone_ = 0;
    std::exception_ptr error_;
    // Blocks handed over, and blocks written, since the start; the slot of block b is
    // b % kBlocksInFlight.
    std::uint64_t ready_ = 0;
    std::uint64_t done_ = 0;
    bool failed_ = false;

    std::vector<std::thread> formatters_;
    std::thread writer_;
};

}  // namespace sobol::cli
