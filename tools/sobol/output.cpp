/*
 * Chooses where a run's bytes go and carries them there. Output takes the console's stream, opens
 * an existing non-regular file in place, or writes a temporary file beside the target; in the last
 * two cases a DescriptorBuffer gathers the bytes and passes them to the descriptor. A temporary
 * file takes the target's name only through finish(); destroying the Output without it deletes the
 * temporary. Its path is also published in one process-wide pointer, which the signal handler
 * reads. The progress classes draw on the console's error stream, and only when the terminal
 * checks allow it.
 */
#include "tools/sobol/output.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "directions/quoted_path.hpp"
#include "tools/sobol/option_parser.hpp"
#include "tools/sobol/point_pipeline.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sobol::cli {

namespace {

// pbump() takes an int, so the buffer size has to stay within the range of int.
constexpr std::size_t kBufferBytes = std::size_t{1} << 16;
// The most bytes handed to one write call.
constexpr std::size_t kWriteBytes = std::size_t{1} << 30;

#if defined(_WIN32)
// _O_EXCL makes a taken name fail with EEXIST, which openReplacement() relies on to try another
// one; _O_BINARY keeps '\n' from becoming "\r\n".
int openNew(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}
int openExisting(const char* path) {
    return _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}
// The count is narrowed to unsigned and the result is an int, so callers must keep to kWriteBytes.
long writeSome(int fd, const char* data, std::size_t count) {
    return _write(fd, data, static_cast<unsigned>(count));
}
int closeFile(int fd) {
    return _close(fd);
}
int removeFile(const char* path) {
    return _unlink(path);
}
bool writable(const char* path) {
    return _access(path, 2) == 0;
}
#else
int openNew(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}
int openExisting(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
long writeSome(int fd, const char* data, std::size_t count) {
    return ::write(fd, data, count);
}
int closeFile(int fd) {
    return ::close(fd);
}
int removeFile(const char* path) {
    return ::unlink(path);
}
bool writable(const char* path) {
    return ::access(path, W_OK) == 0;
}
#endif

std::runtime_error cannotOpen(const std::string& name, int error) {
    return std::runtime_error(name + ": cannot be opened for writing: " + std::strerror(error));
}

// The replacement file being written, removed if a signal ends the run first.
std::atomic<const char*> pendingRemoval{nullptr};

// Can interrupt the program at any statement, so it reads the path through the atomic pointer and
// neither allocates nor touches an Output.
void removeAndRaise(int signal) {
    if (const char* path = pendingRemoval.load()) {
        removeFile(path);
    }
#if defined(_WIN32)
    std::signal(signal, SIG_DFL);
#endif
    // The default action is back in place: raising the signal again ends the run as it would
    // have without this handler.
    std::raise(signal);
}

// Makes SIGINT, SIGTERM (and SIGHUP) remove the pending replacement first, where they would end
// the process; a signal that is ignored or handled already is left as it is.
void removeOnSignals() {
    // The static's initializer runs on the first call only, so a later Output does not install the
    // handlers again.
    static const bool installed = [] {
#if defined(_WIN32)
        for (const int signal : {SIGINT, SIGTERM}) {
            if (std::signal(signal, removeAndRaise) != SIG_DFL) {
                std::signal(signal, SIG_DFL);
            }
        }
#else
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            // With a null action sigaction only reports the current one. Under nohup, for example,
            // SIGHUP is ignored and stays so.
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) {
                continue;
            }
            struct sigaction action {};
            action.sa_handler = removeAndRaise;
            // The default action returns as the handler is entered. The signal is blocked while
            // the handler runs, so the one it raises is delivered when it returns.
            action.sa_flags = static_cast<int>(SA_RESETHAND);
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
#endif
        return true;
    }();
    (void)installed;
}

// Holds back SIGINT, SIGTERM and SIGHUP while it lives.
class HeldSignals {
  public:
#if defined(_WIN32)
    HeldSignals() = default;
#else
    // Blocks the signals for the calling thread and saves its old mask; one that arrives meanwhile
    // stays pending until the destructor runs.
    HeldSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            sigaddset(&set, signal);
        }
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    // Restores the saved mask instead of unblocking, so a signal that was blocked before stays
    // blocked.
    ~HeldSignals() {
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t previous_{};
#endif
  public:
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

}  // namespace

bool isTerminal(int fd) {
#if defined(_WIN32)
    return _isatty(fd) != 0;
#else
    return ::isatty(fd) != 0;
#endif
}

bool progressBarFits(int outFd, int errFd) {
#if defined(_WIN32)
    return _isatty(errFd) != 0 && _isatty(outFd) == 0;
#else
    if (::isatty(errFd) == 0) {
        return false;
    }
    if (::isatty(outFd) == 0) {
        return true;
    }
    // Both are terminals here. The same terminal gives the same device and inode, and a bar would
    // then mix with the points; if either fstat fails, the answer is no bar.
    struct stat out {};
    struct stat err {};
    return ::fstat(outFd, &out) == 0 && ::fstat(errFd, &err) == 0 &&
           (out.st_dev != err.st_dev || out.st_ino != err.st_ino);
#endif
}

DescriptorBuffer::DescriptorBuffer(int fd) : fd_(fd), buffer_(kBufferBytes) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

// A write may take only part of the data: of 100 bytes, 60 may go first and 40 on the next turn.
// After a failure error_ stays set, so later calls write nothing and return false.
bool DescriptorBuffer::writeAll(const char* data, std::size_t count) {
    while (count > 0 && error_ == 0) {
        const long written = writeSome(fd_, data, std::min(count, kWriteBytes));
        // A signal interrupted the call before any byte was written, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A result of 0 does not set errno, so EIO stands in; otherwise the failure would
            // carry a stale or zero number.
            error_ = written < 0 ? errno : EIO;
            break;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return error_ == 0;
}

bool DescriptorBuffer::drain() {
    const bool ok = writeAll(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Empties the buffer even after a failure. The bytes are dropped, but error_ keeps the loss
    // visible.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return ok;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
    if (!drain()) {
        return traits_type::eof();
    }
    // An eof argument asks for a flush alone; otherwise the character goes into the buffer just
    // emptied.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

// Buffered bytes go out before new ones that do not fit, which keeps the order. With 60000 bytes
// held, 10000 more exceed the 5536 left: the buffer is drained and they are copied in. A block of
// 65536 or more skips the buffer.
std::streamsize DescriptorBuffer::xsputn(const char* data, std::streamsize count) {
    const auto n = static_cast<std::size_t>(count);
    if (n > static_cast<std::size_t>(epptr() - pptr())) {
        if (!drain()) {
            return 0;
        }
        if (n >= buffer_.size()) {
            return writeAll(data, n) ? count : 0;
        }
    }
    std::memcpy(pptr(), data, n);
    pbump(static_cast<int>(n));
    return count;
}

int DescriptorBuffer::sync() {
    // The -1 makes the stream's flush() set badbit, which checkWritten() tests.
    return drain() ? 0 : -1;
}

void checkWritten(std::ostream& stream, std::string_view name) {
    // The stream's error state is sticky, so this test also catches a write that failed long
    // before the flush.
    stream.flush();
    if (stream) {
        return;
    }
    std::string message = "writing to " + std::string(name) + " failed";
    if (const auto* buffer = dynamic_cast<const DescriptorBuffer*>(stream.rdbuf());
        buffer != nullptr && buffer->error() != 0) {
        message += std::string(": ") + std::strerror(buffer->error());
    }
    throw std::runtime_error(message);
}

Output::Output(const Options& options, const Console& console) : stream_(&console.out) {
    const auto file = options.text("--output");
    if (!file || *file == "-") {
        name_ = "standard output";
        return;
    }
    path_ = std::string(*file);
    name_ = quotedPath(path_);
    std::error_code error;
    const auto status = std::filesystem::status(path_, error);
    // status() follows links, so a link to a device counts as a device. A name that does not exist
    // takes the replacement path.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        openDirect();
    } else {
        openReplacement();
    }
    buffer_ = std::make_unique<DescriptorBuffer>(fd_);
    file_ = std::make_unique<std::ostream>(buffer_.get());
    stream_ = file_.get();
}

bool Output::leavesRoomForProgress(const Console& console) const {
    if (stream_ == &console.out) {
        return console.showProgress;
    }
    return console.errIsTerminal && !isTerminal(fd_);
}

Output::~Output() {
    discard();
}

void Output::openDirect() {
    fd_ = openExisting(path_.c_str());
    if (fd_ < 0) {
        throw cannotOpen(name_, errno);
    }
}

void Output::openReplacement() {
    namespace fs = std::filesystem;
    std::error_code error;
    target_ = path_;
    const bool exists = fs::exists(path_, error);
    if (exists) {
        // On POSIX a rename needs permission on the folder, not on the file, so without this test
        // a read-only file would be replaced.
        if (!writable(path_.c_str())) {
            throw cannotOpen(name_, errno);
        }
        // A link is followed: the file it names is the one replaced.
        if (fs::is_symlink(fs::symlink_status(path_, error))) {
            // Renaming over the link would replace the link itself. The temporary file also goes
            // to the folder of the real file.
            target_ = fs::canonical(path_, error).string();
        }
    }
    const fs::path target(target_);
    // The handlers must be in place before the file exists; signals are then held until its path
    // is published.
    removeOnSignals();
    // From its creation on, the new file is removed if a signal ends the run.
    [[maybe_unused]] const HeldSignals held;
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        // ".FILE.<8 hex digits>.part", hidden beside FILE.
        char suffix[16];
        // The suffix takes 14 characters and the terminating zero. For "run.csv" and the random
        // value 0x1a2b the name is ".run.csv.00001a2b.part".
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
        std::string name = ".";
        name.append(target.filename().string()).append(suffix);
        const fs::path temp = target.parent_path() / name;
        fd_ = openNew(temp.string().c_str());
        if (fd_ >= 0) {
            temp_ = temp.string();
            break;
        }
        // Only a taken name is worth another try, and at most 101 names are tried.
        if (errno != EEXIST || attempt == 100) {
            throw cannotOpen(name_, errno);
        }
    }
    // The handler reads the string's own memory, so temp_ must not change until the pointer is
    // cleared.
    pendingRemoval.store(temp_.c_str());
#if !defined(_WIN32)
    // The replacement keeps the permission bits of the file it replaces; a new file has those of
    // any new file.
    struct stat existing {};
    if (exists && ::stat(target_.c_str(), &existing) == 0) {
        (void)::fchmod(fd_, existing.st_mode & 07777);
    }
#endif
}

void Output::finish() {
    if (!file_) {
        checkWritten(*stream_, name_);
        return;
    }
    checkWritten(*file_, name_);
    const int fd = fd_;
    // Forgotten before the close, so that discard() cannot close the same number again if the
    // close fails.
    fd_ = -1;
    if (closeFile(fd) != 0) {
        throw std::runtime_error("writing to " + name_ + " failed: " + std::strerror(errno));
    }
    if (temp_.empty()) {
        return;
    }
    std::error_code error;
    // On failure temp_ is still set, so the destructor removes the temporary file.
    std::filesystem::rename(temp_, target_, error);
    if (error) {
        throw std::runtime_error(name_ + ": cannot be replaced: " + error.message());
    }
    pendingRemoval.store(nullptr);
    temp_.clear();
}

void Output::discard() noexcept {
    // Closed before removal, since Windows does not delete a file that is open this way.
    if (fd_ >= 0) {
        closeFile(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        removeFile(temp_.c_str());
        pendingRemoval.store(nullptr);
        temp_.clear();
    }
}

// (The bar is drawn without allocating, so that it may follow work that must not throw.)
ProgressBar::~ProgressBar() {
    if (shown_) {
        err_ << '\r';
        // The longest line is 8 + 40 + 2 + 4 = 54 characters ("sobol: [", bar, "] ", "100%"), so
        // 56 blanks cover it.
        std::fill_n(std::ostreambuf_iterator<char>(err_), kWidth + 16, ' ');
        err_ << '\r' << std::flush;
    }
}

// Needs a total above 0 and `done` no larger than it, or the count of blanks below would wrap. At
// 37% the bar has 37 * 40 / 100 = 14 marks. Since percent_ starts at -1, even 0% is drawn.
void ProgressBar::update(std::uint64_t done) {
    const auto percent =
        static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total_));
    if (percent == percent_) {
        return;
    }
    percent_ = percent;
    shown_ = true;
    const auto filled = static_cast<std::size_t>(percent * static_cast<int>(kWidth) / 100);
    err_ << "\rsobol: [";
    std::fill_n(std::ostreambuf_iterator<char>(err_), filled, '#');
    std::fill_n(std::ostreambuf_iterator<char>(err_), kWidth - filled, ' ');
    err_ << "] " << percent << "%" << std::flush;
}

RunProgress::RunProgress(const Output& output, const Console& console, std::uint64_t total,
                         std::uint64_t chunkPoints) {
    if (output.leavesRoomForProgress(console) && total > chunkPoints) {
        bar_.emplace(console.err, total);
    }
}

std::function<void(std::uint64_t)> RunProgress::callback() {
    if (!bar_) {
        return {};
    }
    // Uses bar_ without a test, so erase() must wait until the last call has returned.
    return [this](std::uint64_t done) { bar_->update(done); };
}

}  // namespace sobol::cli
