// Where the `sobol` command writes: --output replaced only by a finished run, the system's reason
// in every open and write error, and the sobol program's own standard streams.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/command_support.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

using namespace sobol_command_test;
namespace fs = std::filesystem;

TEST(SobolOutput, OpenErrorsGiveTheSystemsReason) {
    TempDir dir;
    struct Case {
        fs::path path;
        int error;  // what the system reports on POSIX
    };
    const std::vector<Case> cases = {
        {dir.path(), EISDIR},
        {dir.path() / "no" / "such" / "folder" / "points.csv", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const Result r = runSobol({"points", "--output", c.path.string()});
        EXPECT_EQ(r.status, 1);
        const std::string prefix =
            "sobol: '" + c.path.string() + "': cannot be opened for writing: ";
#if defined(_WIN32)
        EXPECT_EQ(r.err.rfind(prefix, 0), 0U) << r.err;
        EXPECT_GT(r.err.size(), prefix.size() + 1) << r.err;
#else
        EXPECT_EQ(r.err, prefix + std::strerror(c.error) + "\n");
#endif
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(SobolOutput, AFinishedRunReplacesTheFile) {
    TempDir dir;
    const fs::path file = dir.path() / "points.bin";
    const std::vector<std::string> args = {"points", "--dims",   "3",  "--count",
                                           "1000",   "--format", "f64"};
    const std::string want = runSobol(args).out;
    auto toFile = [&](const fs::path& path) {
        auto withOutput = args;
        withOutput.insert(withOutput.end(), {"--output", path.string()});
        const Result r = runSobol(withOutput);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
    };
    toFile(file);  // a new file
    EXPECT_EQ(readFile(file), want);
    std::ofstream(file, std::ios::binary)
        << "a longer file that was there before the run: " + std::string(100000, 'x');
    toFile(file);  // an existing one
    EXPECT_EQ(readFile(file), want);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"points.bin"});
#if !defined(_WIN32)
    // The replacement keeps the permission bits of the file it replaces; a new file gets those
    // that any new file gets.
    fs::permissions(file, fs::perms(0604));
    toFile(file);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0604));
    std::ofstream(dir.path() / "plain") << "";
    const fs::path fresh = dir.path() / "fresh.bin";
    toFile(fresh);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::status(dir.path() / "plain").permissions());
    // Through a link, the file that it names is replaced and the link stays.
    const fs::path link = dir.path() / "link.bin";
    fs::create_symlink(file, link);
    std::ofstream(file, std::ios::binary) << "before";
    toFile(link);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(readFile(file), want);
    // A FIFO is written as it is, with no new file beside it.
    const fs::path fifo = dir.path() / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] { read = readFile(fifo); });
    toFile(fifo);
    reader.join();
    EXPECT_EQ(read, want);
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"fifo", "fresh.bin", "link.bin", "plain", "points.bin"}));
#endif
}

#if !defined(_WIN32)

// The sobol program, started with standard output on `outFd` and standard error on `errFd`.
pid_t startProgram(const std::vector<std::string>& args, int outFd, int errFd) {
    std::vector<std::string> argv = {SOBOL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (auto& a : argv) {
        pointers.push_back(a.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(error, 0) << std::strerror(error);
    return pid;
}

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n = 0; (n = read(fd, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

struct Exit {
    int status = -1;  // the exit status, or -1
    int signal = 0;   // the signal that ended the process, or 0
    std::string err;
};

Exit waitFor(pid_t pid, int errRead) {
    Exit exit;
    exit.err = readAll(errRead);
    close(errRead);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
        exit.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        exit.signal = WTERMSIG(status);
    }
    return exit;
}

// Runs the sobol program with standard output on `outPath`.
Exit runProgram(const std::vector<std::string>& args, const char* outPath) {
    const int out = open(outPath, O_WRONLY);
    int err[2];
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = startProgram(args, out, err[1]);
    close(out);
    close(err[1]);
    return waitFor(pid, err[0]);
}

TEST(SobolOutput, WriteErrorsGiveTheSystemsReason) {
    const std::string full = std::strerror(ENOSPC);
    const Result file = runSobol({"points", "--output", "/dev/full"});
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(file.err, "sobol: writing to '/dev/full' failed: " + full + "\n");

    // The program's standard output, for every command and for the help.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"points"},
                                                 {"plot"},
                                                 {"matrix", "--dim", "2", "--bits", "4"},
                                                 {"points", "--help"},
                                                 {"--help"}}) {
        SCOPED_TRACE(joined(args));
        const Exit exit = runProgram(args, "/dev/full");
        EXPECT_EQ(exit.status, 1);
        EXPECT_EQ(exit.err, "sobol: writing to standard output failed: " + full + "\n");
    }
    // A device or FIFO is written as it is: no replacement file beside it.
    const Exit null = runProgram({"points", "--output", "/dev/null"}, "/dev/null");
    EXPECT_EQ(null.status, 0) << null.err;
}

TEST(SobolOutput, AFailedWriteLeavesTheFileAsItWas) {
    // The disk fills up mid-run: a child process may write no file beyond 64 KiB.
    TempDir dir;
    const fs::path file = dir.path() / "points.csv";
    std::ofstream(file) << "the points of the last run\n";
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(err[0]);
        const rlimit limit{std::uint64_t{1} << 16, std::uint64_t{1} << 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
        const Result r =
            runSobol({"points", "--count", "100000", "--quiet", "--output", file.string()});
        (void)!write(err[1], r.err.data(), r.err.size());
        _exit(r.status);
    }
    close(err[1]);
    const Exit exit = waitFor(pid, err[0]);
    EXPECT_EQ(exit.status, 1);
    EXPECT_EQ(exit.err,
              "sobol: writing to '" + file.string() + "' failed: " + std::strerror(EFBIG) + "\n");
    EXPECT_TRUE(readFile(file) == "the points of the last run\n") << "the file has changed";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"points.csv"});
}

TEST(SobolOutput, AnInterruptedRunLeavesTheFileAsItWas) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        const fs::path file = dir.path() / "points.csv";
        std::ofstream(file) << "the points of the last run\n";
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const int out = open("/dev/null", O_WRONLY);
        // The folder is watched before the run starts, so that its new file cannot come unseen.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0) << std::strerror(errno);
        ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO),
                  0)
            << std::strerror(errno);
        // A run far longer than the test: it is stopped once its new file is there.
        const pid_t pid = startProgram(
            {"points", "--dims", "1", "--count", "1000000000000", "--output", file.string()}, out,
            err[1]);
        close(out);
        close(err[1]);
        // Until the run has begun to write: its new file is there (or the old one has changed).
        const auto started = [&] { return dir.entries().size() > 1 || fs::file_size(file) != 27; };
        // Each change in the folder wakes the test, as does the run's end (its process's pidfd,
        // where the system has them), so that nothing waits on the clock.
        const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        std::array<pollfd, 2> waits = {pollfd{watch, POLLIN, 0}, pollfd{ended, POLLIN, 0}};
        while (!started()) {
            ASSERT_GT(poll(waits.data(), ended >= 0 ? 2 : 1, -1), 0) << std::strerror(errno);
            if (ended >= 0 && waits[1].revents != 0) {
                break;  // the run ended before it wrote
            }
            std::array<char, 4096> events{};
            ASSERT_GT(read(watch, events.data(), events.size()), 0);
        }
        close(watch);
        if (ended >= 0) {
            close(ended);
        }
        EXPECT_EQ(dir.entries().size(), 2U);
        kill(pid, sig);
        const Exit exit = waitFor(pid, err[0]);
        EXPECT_EQ(exit.signal, sig);
        EXPECT_TRUE(readFile(file) == "the points of the last run\n") << "the file has changed";
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"points.csv"});
    }
}

// A terminal: the controlling side is read by the test, the other side given to the program.
class Terminal {
  public:
    Terminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0) << std::strerror(errno);
        EXPECT_EQ(grantpt(master_), 0);
        EXPECT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave_, 0) << std::strerror(errno);
        // Bytes pass as they are: no line discipline between the program and the test.
        termios mode{};
        tcgetattr(slave_, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave_, TCSANOW, &mode);
    }
    ~Terminal() {
        closeSlave();
        close(master_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int slave() const { return slave_; }
    void closeSlave() {
        if (slave_ >= 0) {
            close(slave_);
            slave_ = -1;
        }
    }
    // All that the program wrote, once it has closed the terminal.
    std::string readAll() const {
        std::string text;
        char chunk[1 << 16];
        for (ssize_t n = 0; (n = read(master_, chunk, sizeof chunk)) > 0;) {
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
};

TEST(SobolOutput, TheProgressBarStaysOutOfTheData) {
    // 300 points of 1000 dimensions take two blocks: a run long enough for a bar (as text when
    // the terminal shows it, since binary is not written to a terminal).
    for (const bool sameTerminal : {true, false}) {
        SCOPED_TRACE(sameTerminal ? "standard output on the terminal" : "standard output a file");
        const std::vector<std::string> args = {
            "points", "--dims", "1000", "--count", "300", "--format", sameTerminal ? "csv" : "u64",
            "--quiet"};
        const std::string data = runSobol(args).out;
        Terminal terminal;
        const int out = sameTerminal ? terminal.slave() : open("/dev/null", O_WRONLY);
        const pid_t pid = startProgram(args, out, terminal.slave());
        if (!sameTerminal) {
            close(out);
        }
        terminal.closeSlave();
        const std::string shown = terminal.readAll();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (sameTerminal) {
            EXPECT_TRUE(shown == data) << "the terminal shows more than the data";
        } else {
            EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
            EXPECT_EQ(shown.back(), '\r');
        }
    }
    // Points to a file, standard output and standard error on the terminal: a bar.
    const std::string data =
        runSobol({"points", "--dims", "1000", "--count", "300", "--format", "u64"}).out;
    const TempDir dir;
    const std::string file = (dir.path() / "points.u64").string();
    Terminal terminal;
    const pid_t pid = startProgram(
        {"points", "--dims", "1000", "--count", "300", "--format", "u64", "--output", file},
        terminal.slave(), terminal.slave());
    terminal.closeSlave();
    const std::string shown = terminal.readAll();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(shown.find("] 100%"), std::string::npos) << shown;
    EXPECT_EQ(readFile(file), data);
}

TEST(SobolOutput, BinaryIsNotWrittenToATerminal) {
    // The program on a terminal: the binary formats are refused with the way out, before
    // anything is written; text, and binary to a file, go ahead.
    const TempDir dir;
    const std::string file = (dir.path() / "points.f64").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"points", "--format", "f64"},
         2,
         "sobol: --format f64 writes binary, and standard output is a terminal: give --output "
         "FILE, or send standard output to a file or a pipe\nTry 'sobol points --help'.\n"},
        {{"points", "--format", "u64", "--output", "-"},
         2,
         "sobol: --format u64 writes binary, and standard output is a terminal: give --output "
         "FILE, or send standard output to a file or a pipe\nTry 'sobol points --help'.\n"},
        {{"points", "--format", "csv", "--count", "2"}, 0, "0,0,0\n0.5,0.5,0.5\n"},
        {{"points", "--format", "f64", "--count", "2", "--output", file}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        Terminal terminal;
        const pid_t pid = startProgram(c.args, terminal.slave(), terminal.slave());
        terminal.closeSlave();
        const std::string shown = terminal.readAll();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(shown, c.err);
    }
    EXPECT_EQ(readFile(file).size(), 2U * 3 * 8);
}

#endif

}  // namespace
