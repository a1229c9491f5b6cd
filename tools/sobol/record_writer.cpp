#include "tools/sobol/record_writer.hpp"

#include <algorithm>
#include <ostream>

namespace sobol::cli {

RecordWriter::RecordWriter(std::ostream& out, RecordFormat format, std::uint64_t dimCount,
                           unsigned threads)
    : out_(out),
      format_(format),
      dimCount_(dimCount),
      threads_(std::max(threads, 1U)),
      scratch_(threads_),
      slots_(threads_ == 1 ? 1 : kBlocksInFlight) {
    for (auto& slot : slots_) {
        slot.pieces.resize(threads_);
    }
    if (threads_ == 1) {
        return;
    }
    formatters_.reserve(threads_ - 1);
    for (unsigned t = 1; t < threads_; ++t) {
        formatters_.emplace_back([this] { formatLoop(); });
    }
    writer_ = std::thread([this] { writeLoop(); });
}

RecordWriter::~RecordWriter() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_all();
    queued_.notify_all();
    for (auto& t : formatters_) {
        t.join();
    }
    if (writer_.joinable()) {
        writer_.join();
    }
}

void RecordWriter::formatTask(std::uint64_t task) {
    // Task t of T formats rows [t * n / T, (t + 1) * n / T) into piece t of the block's slot.
    const std::uint64_t tasks = threads_;
    const std::uint64_t n = pointCount_;
    const std::uint64_t begin = n * task / tasks;
    const std::uint64_t end = n * (task + 1) / tasks;
    std::string& piece = slots_[slot_].pieces[task];
    piece.clear();
    appendRecords(format_.kind, format_.toNumbers, format_.separator, block_, n, dimCount_, begin,
                  end, scratch_[task], piece);
}

// Takes tasks of the current block until none is left; the calling thread and the formatters
// run this side by side.
void RecordWriter::runTasks() {
    std::unique_lock lock(mutex_);
    while (nextTask_ < threads_) {
        const std::uint64_t task = nextTask_++;
        lock.unlock();
        try {
            formatTask(task);
        } catch (...) {
            const std::lock_guard errorLock(mutex_);
            if (!error_) {
                error_ = std::current_exception();
            }
        }
        lock.lock();
        if (++tasksDone_ == threads_) {
            formatted_.notify_all();
        }
    }
}

void RecordWriter::formatLoop() {
    std::uint64_t seen = 0;
    while (true) {
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) {
                return;
            }
            seen = generation_;
        }
        runTasks();
    }
}

void RecordWriter::writeSlot(const Slot& slot) {
    for (const auto& piece : slot.pieces) {
        out_.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
}

void RecordWriter::writeLoop() {
    while (true) {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return stop_ || done_ < ready_; });
        if (stop_) {
            return;
        }
        const Slot& slot = slots_[done_ % slots_.size()];
        lock.unlock();
        writeSlot(slot);
        const bool ok = static_cast<bool>(out_);
        lock.lock();
        failed_ = failed_ || !ok;
        ++done_;
        written_.notify_all();
    }
}

bool RecordWriter::write(const std::uint64_t* block, std::uint64_t pointCount) {
    if (threads_ == 1) {
        if (failed_) {
            return false;
        }
        block_ = block;
        pointCount_ = pointCount;
        formatTask(0);
        writeSlot(slots_[0]);
        failed_ = !out_;
        return !failed_;
    }
    {
        // Wait for the slot of this block to be written out.
        std::unique_lock lock(mutex_);
        written_.wait(lock, [&] { return failed_ || ready_ - done_ < slots_.size(); });
        if (failed_) {
            return false;
        }
        block_ = block;
        pointCount_ = pointCount;
        slot_ = ready_ % slots_.size();
        nextTask_ = 0;
        tasksDone_ = 0;
        ++generation_;
    }
    work_.notify_all();
    runTasks();
    std::unique_lock lock(mutex_);
    formatted_.wait(lock, [&] { return tasksDone_ == threads_; });
    if (error_) {
        std::rethrow_exception(error_);
    }
    ++ready_;
    queued_.notify_one();
    return true;
}

bool RecordWriter::finish() {
    if (threads_ > 1) {
        std::unique_lock lock(mutex_);
        written_.wait(lock, [&] { return failed_ || done_ == ready_; });
    }
    out_.flush();
    return !failed_ && static_cast<bool>(out_);
}

}  // namespace sobol::cli
