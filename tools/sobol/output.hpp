// Where a `sobol` run writes: standard output, a device or FIFO written as it goes, or a file
// that is replaced only once the run has finished.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace sobol::cli {

class Options;
struct Console;

// A stream buffer that writes to an open file descriptor (which it does not close) and keeps the
// system's error number of the first write that failed.
class DescriptorBuffer : public std::streambuf {
  public:
    explicit DescriptorBuffer(int fd);
    DescriptorBuffer(const DescriptorBuffer&) = delete;
    DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;
    ~DescriptorBuffer() override = default;

    // The error number of the first failed write, 0 while every write has succeeded.
    int error() const { return error_; }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

  private:
    bool drain();
    bool writeAll(const char* data, std::size_t count);

    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

// Flushes `stream` and throws std::runtime_error "writing to <name> failed: <reason>" if any write
// to it failed (the reason when the stream writes through a DescriptorBuffer).
void checkWritten(std::ostream& stream, std::string_view name);

// The stream of --output, or `console.out` when it is absent or "-". A regular file (or a name
// not yet taken) is written to a new file in the same folder, which finish() renames over it: a
// run that fails or is interrupted leaves the file as it was. Anything else (a FIFO, a device) is
// written directly.
class Output {
  public:
    Output(const Options& options, const Console& console);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    // Removes the new file of a run that did not finish.
    ~Output();

    std::ostream& stream() { return *stream_; }
    // Whether a progress bar on the console's standard error stays out of the points: standard
    // error is a terminal and the points do not go to that terminal (nor to any other).
    bool leavesRoomForProgress(const Console& console) const;
    // Flushes and closes, and puts the new file in place; throws std::runtime_error naming the
    // destination and the system's reason if anything failed.
    void finish();

  private:
    void openDirect();
    void openReplacement();
    void discard() noexcept;

    std::string path_;    // the file of --output, or empty
    std::string name_;    // the destination as messages name it
    std::string target_;  // the file that a replacement is renamed over
    std::string temp_;    // the replacement while it is written, or empty
    int fd_ = -1;
    std::unique_ptr<DescriptorBuffer> buffer_;
    std::unique_ptr<std::ostream> file_;
    std::ostream* stream_;
};

// A bar on standard error for long work, redrawn when the percentage moves, erased at the end.
class ProgressBar {
  public:
    ProgressBar(std::ostream& err, std::uint64_t total) : err_(err), total_(total) {}
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    // `done` of the total units of work are done.
    void update(std::uint64_t done);

  private:
    static constexpr std::size_t kWidth = 40;
    std::ostream& err_;
    std::uint64_t total_;
    int percent_ = -1;
    bool shown_ = false;
};

// The progress of a run of `total` points written in chunks of `chunkPoints`: a ProgressBar when
// there is room for one (Output::leavesRoomForProgress) and the run takes more than one chunk.
class RunProgress {
  public:
    RunProgress(const Output& output, const Console& console, std::uint64_t total,
                std::uint64_t chunkPoints);

    // What writeRecordsInOrder calls with the points written: redraws the bar, or empty when
    // there is none. Valid while this object lives.
    std::function<void(std::uint64_t)> callback();
    // Erases the bar (done by the destructor too).
    void erase() { bar_.reset(); }

  private:
    std::optional<ProgressBar> bar_;
};

}  // namespace sobol::cli
