// The `sobol` command when memory runs out: one chosen allocation fails (failing_allocations.cpp
// replaces operator new in this program), and whichever it is, the run must end with one clear
// line ("sobol: out of memory while ...") and exit status 1, never with std::bad_alloc's own text
// or a crash.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "tests/support/failing_allocations.hpp"
#include "tests/tools/command_support.hpp"
#include "tools/sobol/point_pipeline.hpp"

namespace {

using namespace sobol_command_test;

// A stream buffer over memory set aside before the run, so that the test's own streams never
// ask for memory while allocations fail.
class FixedBuffer : public std::streambuf {
  public:
    explicit FixedBuffer(std::size_t bytes) : storage_(bytes) {
        setp(storage_.data(), storage_.data() + storage_.size());
    }
    std::string text() const { return {pbase(), pptr()}; }
    void clear() { setp(storage_.data(), storage_.data() + storage_.size()); }

  private:
    std::vector<char> storage_;
};

TEST(SobolOutOfMemory, EveryFailedAllocationEndsTheRunClearly) {
    // The embedded set is made once per process: made before the runs, every run asks for the
    // same allocations each time.
    (void)sobol::DirectionNumbers::embedded();
    TempFile shift("shift.txt", "0x1 0x2\n");
    TempFile directions("directions.txt", "d s a m_i\n2 1 0 1\n3 2 1 1 3\n");
    const std::vector<std::vector<std::string>> runs = {
        {"points", "--dims", "3", "--count", "5000", "--quiet"},
        {"points", "--dims", "2", "--count", "3", "--quiet", "--format", "u64", "--shift",
         std::string("@") + shift.path()},
        {"points", "--directions", directions.path(), "--count", "4"},
        {"plot", "--count", "64"},
        {"matrix", "--dim", "3", "--bits", "8"},
        {"points", "--help"},
        {"points", "--count", "0"},
    };
    for (const auto& args : runs) {
        const std::vector<std::string_view> views(args.begin(), args.end());
        std::set<std::string> messages;
        std::int64_t k = 0;
        for (; k < 100'000; ++k) {
            SCOPED_TRACE(joined(args) + ": allocation " + std::to_string(k) + " fails");
            FixedBuffer outBuffer(1 << 20);
            FixedBuffer errBuffer(1 << 12);
            std::ostream out(&outBuffer);
            std::ostream err(&errBuffer);
            sobol_test::failAllocationAfter(k);
            const int status = sobol::cli::run(views, {out, err, false});
            const bool failed = sobol_test::allocationFailed();
            const std::string message = errBuffer.text();
            if (!failed) {
                EXPECT_EQ(status, args.back() == "0" ? 2 : 0) << message;
                break;
            }
            EXPECT_EQ(status, 1);
            // Inside the module, memory is the host's: the module reports its own error.
            const bool byModule =
                args[0] == "matrix" && message.starts_with("sobol: the module reported ");
            EXPECT_TRUE(message.starts_with("sobol: out of memory while ") || byModule) << message;
            EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
            messages.insert(message);
        }
        if (args[0] == "points" && args[1] == "--dims") {
            // The message names the work that ran out.
            for (const char* work : {"building the direction table", "computing the points"}) {
                EXPECT_EQ(messages.count("sobol: out of memory while " + std::string(work) + "\n"),
                          1U)
                    << work << "; seen: " << testing::PrintToString(messages);
            }
        }
        // The options, the table, the block, the text: several allocations at least.
        EXPECT_GE(k, 3) << joined(args) << ": the allocations of a run are not seen here";
    }
}

// Runs the command with standard output and error in buffers set aside once, so that neither
// asks for memory during a run.
class FixedConsole {
  public:
    struct Run : Result {
        bool failed;  // the chosen allocation failed (failOwnAllocationAfter)
    };

    // `views`: the arguments, made before any allocation is chosen to fail.
    Run run(const std::vector<std::string_view>& views) {
        outBuffer_.clear();
        errBuffer_.clear();
        std::ostream out(&outBuffer_);
        std::ostream err(&errBuffer_);
        const int status = sobol::cli::run(views, {out, err, false});
        const bool failed = sobol_test::allocationFailed();
        return {{status, outBuffer_.text(), errBuffer_.text()}, failed};
    }

  private:
    FixedBuffer outBuffer_{std::size_t{16} << 20};
    FixedBuffer errBuffer_{1 << 12};
};

TEST(SobolOutOfMemory, AWorkerWhoseMemoryCannotBeHadIsOneWorkerFewer) {
    (void)sobol::DirectionNumbers::embedded();
    // Runs of many chunks on 4 threads: records made straight from the run, Owen-scrambled
    // points (interlaced too) and text.
    const std::vector<std::vector<std::string>> runs = {
        {"points", "--dims", "5", "--count", "200000", "--format", "f64", "--quiet"},
        {"points", "--dims", "4", "--count", "200000", "--scramble", "owen", "--seed", "3",
         "--format", "u64", "--quiet"},
        {"points", "--dims", "2", "--count", "200000", "--scramble", "owen", "--seed", "3",
         "--interlace", "2", "--format", "u64", "--quiet"},
        {"points", "--dims", "3", "--count", "200000", "--leap", "2", "--quiet"},
    };
    FixedConsole console;
    for (auto args : runs) {
        SCOPED_TRACE(joined(args));
        args.insert(args.end(), {"--threads", "1"});
        const Result one = console.run({args.begin(), args.end()});
        ASSERT_EQ(one.status, 0) << one.err;
        args.back() = "4";
        const std::vector<std::string_view> views(args.begin(), args.end());
        // Every allocation of the other threads fails: the calling thread makes every chunk
        // that they could not.
        sobol_test::failOtherThreadsAllocations(true);
        const Result starved = console.run(views);
        sobol_test::failOtherThreadsAllocations(false);
        EXPECT_EQ(starved.status, 0) << starved.err;
        EXPECT_EQ(starved.err, "");
        EXPECT_TRUE(starved.out == one.out);
    }
}

TEST(SobolOutOfMemory, TheMemoryOfAWorkerThatCannotBeHadLeavesTheBytesAsTheyAre) {
    // Each allocation of the calling thread in turn fails (those of the other threads go
    // through): the run's own memory ends it clearly, while the memory of a worker (set aside
    // on the calling thread before the run) or of a thread only makes one worker fewer.
    (void)sobol::DirectionNumbers::embedded();
    FixedConsole console;
    std::vector<std::string> args = {"points", "--dims",  "3",         "--count",
                                     "200000", "--quiet", "--threads", "1"};
    const Result one = console.run({args.begin(), args.end()});
    ASSERT_EQ(one.status, 0) << one.err;
    args.back() = "4";
    const std::vector<std::string_view> views(args.begin(), args.end());
    int fewer = 0;
    std::int64_t k = 0;
    for (; k < 10'000; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
        sobol_test::failOwnAllocationAfter(k);
        const FixedConsole::Run r = console.run(views);
        if (!r.failed) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(r.out == one.out);
            break;
        }
        if (r.status == 0) {
            ++fewer;
            EXPECT_TRUE(r.out == one.out);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(r.err.starts_with("sobol: out of memory while ")) << r.err;
        }
    }
    // Three workers beside the calling thread, each with a workspace, two pieces and a thread.
    EXPECT_GE(fewer, 3 * 4) << "of " << k << " allocations";
}

}  // namespace
