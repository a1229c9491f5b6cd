// The `sobol` command on nets from files, interlaced points, and the matrices it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernels/interlacing.hpp"
#include "tests/tools/command_support.hpp"

namespace {

using namespace sobol_command_test;
using Words = std::vector<std::uint64_t>;

const std::string kSampleNet = SOBOL_TEST_NETS_DIR "/mps.nx_b2_m30_s8_Cs.txt";

// `sobol points ... --format u64` as words, point after point.
Words pointWords(std::vector<std::string> args) {
    args.insert(args.begin(), "points");
    args.insert(args.end(), {"--format", "u64", "--threads", "2"});
    const Result r = runSobol(args);
    EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    return words(r.out);
}

TEST(SobolMatrixFiles, WrittenMatricesReadBackAsTheSamePoints) {
    // Both formats, plain and interlaced, from the embedded set and from a net; the points of
    // the file equal those of the set in both orders, up to far indices.
    struct Case {
        std::vector<std::string> set;  // the options that choose the set
        std::string first;
    };
    const std::vector<Case> cases = {
        {{}, "9007199254739992"},  // the last 1000 indices below 2^53
        {{"--interlace", "3"}, "123456789"},
        {{"--directions", kSampleNet}, "1073740824"},  // the last 1000 of the net's 2^30
        {{"--directions", kSampleNet, "--interlace", "2"}, "0"},
        // A linear scramble written out is reproduced by the file alone.
        {{"--scramble", "lms", "--seed", "7"}, "4096"},
        {{"--directions", kSampleNet, "--scramble", "lms", "--seed", "7"}, "4096"},
    };
    for (const Case& c : cases) {
        for (const std::string format : {"dnet", "dnetup"}) {
            std::vector<std::string> write = {"matrix", "--dims", "4", "--format", format};
            write.insert(write.end(), c.set.begin(), c.set.end());
            TempFile file("matrices.txt");
            write.insert(write.end(), {"--output", file.path()});
            const Result written = runSobol(write);
            ASSERT_EQ(written.status, 0) << joined(write) << ": " << written.err;
            ASSERT_EQ(file.read().rfind("# " + format + "\n", 0), 0U);
            for (const std::string order : {"gray", "standard"}) {
                std::vector<std::string> run = {"--dims",  "4",     "--count", "1000",
                                                "--first", c.first, "--order", order};
                std::vector<std::string> fromSet = run;
                fromSet.insert(fromSet.end(), c.set.begin(), c.set.end());
                run.insert(run.end(), {"--directions", file.path()});
                EXPECT_EQ(pointWords(run), pointWords(fromSet)) << joined(write) << " " << order;
            }
        }
    }
}

TEST(SobolNetPoints, ANetsSizeBoundsItsIndices) {
    const std::vector<std::string> last = {"points", "--directions", kSampleNet,  "--count",
                                           "1",      "--first",      "1073741823"};
    EXPECT_EQ(runSobol(last).status, 0);
    for (const auto& past : {std::vector<std::string>{"--first", "1073741824"},
                             std::vector<std::string>{"--count", "3", "--leap", "536870911"}}) {
        std::vector<std::string> args = {"points", "--directions", kSampleNet};
        args.insert(args.end(), past.begin(), past.end());
        const Result r = runSobol(args);
        EXPECT_EQ(r.status, 2) << joined(args);
        EXPECT_NE(r.err.find("below 2^30 (1073741824): the net has 2^30 points"), std::string::npos)
            << r.err;
    }
}

TEST(SobolNetPoints, AMalformedNetIsRefusedWithItsLine) {
    TempFile file("net.txt", "# dnet\n2\n2\n3 # columns\n4 # rows\n1 2 3\n1 2 16\n");
    const Result r = runSobol({"points", "--directions", file.path(), "--dims", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sobol: '" + file.path() + "'" +
                         ": line 7: column 3 = '16' is not below 2^4 (the header's row count)\n");
    EXPECT_EQ(r.out, "");
}

TEST(SobolInterlacedPoints, OwenScramblesTheInputsThenInterlaces) {
    // Higher-order scrambled points: dimension j of --interlace A is the interlacing of the
    // scrambled dimensions A(j-1)+1 .. Aj, whatever the split of the run.
    const std::uint64_t n = 777;
    for (const std::string order : {"2", "5"}) {
        const std::uint64_t a = std::stoull(order);
        const Words inputs = pointWords({"--dims", std::to_string(2 * a), "--count", "777",
                                         "--first", "5", "--scramble", "owen", "--seed", "9"});
        const Words points =
            pointWords({"--dims", "2", "--count", "777", "--first", "5", "--scramble", "owen",
                        "--seed", "9", "--interlace", order});
        // Point-major words into column-major blocks, interlaced, and back.
        Words in(n * 2 * a);
        for (std::uint64_t i = 0; i < n; ++i) {
            for (std::uint64_t k = 0; k < 2 * a; ++k) {
                in[i + k * n] = inputs[i * 2 * a + k];
            }
        }
        Words out(n * 2);
        sobol::interlaceDigits(n, 2, a, in.data(), out.data());
        ASSERT_EQ(points.size(), 2 * n);
        for (std::uint64_t i = 0; i < n; ++i) {
            ASSERT_EQ(points[2 * i], out[i]) << "order " << order << " point " << i;
            ASSERT_EQ(points[2 * i + 1], out[i + n]) << "order " << order << " point " << i;
        }
    }
}

TEST(SobolInterlacedPoints, BadOrdersAndDimensionsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"points", "--interlace", "9"}, "--interlace 9 is not between 1 and 8"},
        {{"points", "--interlace", "0"}, "--interlace 0 is not between 1 and 8"},
        {{"points", "--interlace", "3", "--dims", "7068"},
         "--dims 7068: the direction numbers cover dimensions 1 to 7067 interlaced with order 3"},
        // Past the set, the default --dims is named as the default: the user typed none.
        {{"points", "--directions", kSampleNet, "--interlace", "3"},
         "--dims 3 (the default): the direction numbers cover dimensions 1 to 2 interlaced with "
         "order 3"},
        {{"matrix", "--dims", "2", "--format", "text"}, "--format: 'text' is not dnet or dnetup"},
        {{"matrix", "--dim", "2", "--bits", "4", "--format", "dnet"}, "--format needs --dims N"},
        {{"matrix", "--dims", "2", "--bits", "65"}, "--bits 65 is not between 1 and 64"},
    };
    for (const Case& c : cases) {
        const Result r = runSobol(c.args);
        EXPECT_EQ(r.status, 2) << joined(c.args);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << joined(c.args) << ": " << r.err;
    }
}

}  // namespace
