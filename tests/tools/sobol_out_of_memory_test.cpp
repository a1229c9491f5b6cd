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

}  // namespace
