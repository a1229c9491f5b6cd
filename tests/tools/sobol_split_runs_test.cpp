// `sobol points` randomized and split: scrambled output against the direct point and the
// library's randomizations, every thread count and every cut into shards against the whole run
// (of `sobol paths` too),
// numbers in the open interval, and the refusals of the new options.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/scrambling.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/tools/command_support.hpp"

namespace {

using sobol_command_test::joined;
using sobol_command_test::Result;
using sobol_command_test::runSobol;
using sobol_command_test::words;
using sobol_test::Words;

// The argument list is taken by value, so a test can extend one base list many times without
// changing it. The extra options go at the end because the command word has to stay the first
// argument.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Runs a command that has to succeed and returns its standard output. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value. After a failed run the
// caller therefore still compares whatever was written, and its own check may fail too.
std::string output(const std::vector<std::string>& args) {
    const Result r = runSobol(args);
    EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    return r.out;
}

TEST(SobolSplitRuns, ScrambledPointsAreTheLibrarysRandomizationOfTheDirectPoint) {
    // 2 + 3 chunks of points (a chunk holds kBlockValues values) on 3 threads, from an odd
    // first index, in both orders: point i is the direct point of its index code from the
    // (scrambled) table and the seeded shift, then Owen-scrambled as a block of its own.
    constexpr std::uint64_t kDims = 5;
    constexpr std::uint64_t kSeed = 20261231;
    // Two chunks hold about 2 * kBlockValues / 5 points, and the 77 more carry the run past them
    // into a further, partly filled chunk. Without such a remainder, a mistake in the size or
    // start of the last chunk could go unseen.
    const std::uint64_t count = 2 * sobol::cli::kBlockValues / kDims + 77;
    const std::vector<std::uint64_t> dimensions = {1, 2, 3, 4, 5};
    const Words plainTable = sobol::DirectionNumbers::embedded().table(kDims, 53);
    Words lmsTable = plainTable;
    // Source and destination are the same words, so the table is scrambled in place. That is why
    // lmsTable begins as a copy: plainTable has to stay unscrambled for the shift and owen cases.
    sobol::scrambleTable(kSeed, dimensions.data(), 53, kDims, lmsTable.data(), lmsTable.data());
    Words shift(kDims);
    sobol::digitalShiftWords(kSeed, dimensions.data(), kDims, shift.data());
    // A start of zero words means no digital shift, which lets all four cases go through the same
    // directPoint call.
    const Words zero(kDims, 0);
    // The pointers refer to the tables and shifts above, which have to outlive the loop over the
    // cases.
    struct Case {
        const char* scramble;
        const Words* table;
        const Words* start;
        bool owen;
    };
    // Each scramble is a choice of table, start and final step. Shift changes the start alone, lms
    // the table alone, and lms+shift both. Owen keeps the plain table and a zero start, as its
    // randomization is applied to the finished point.
    for (const Case& c :
         {Case{"shift", &plainTable, &shift, false}, Case{"lms", &lmsTable, &zero, false},
          Case{"lms+shift", &lmsTable, &shift, false}, Case{"owen", &plainTable, &zero, true}}) {
        // The leap is the number of indices skipped between two points. With leap 2 the indices
        // are 1001, 1004, 1007 and so on; with leap 0 they are consecutive.
        for (const auto& [order, leap] : {std::pair{"gray", "0"}, std::pair{"standard", "2"}}) {
            const std::vector<std::string> args = {"points",
                                                   "--dims",
                                                   std::to_string(kDims),
                                                   "--count",
                                                   std::to_string(count),
                                                   "--first",
                                                   "1001",
                                                   "--leap",
                                                   leap,
                                                   "--order",
                                                   order,
                                                   "--format",
                                                   "u64",
                                                   "--scramble",
                                                   c.scramble,
                                                   "--seed",
                                                   std::to_string(kSeed),
                                                   "--threads",
                                                   "3"};
            SCOPED_TRACE(joined(args));
            const Words got = words(output(args));
            // This has to stop the test on a wrong size, since the slices below reach up to
            // element count * kDims of the output.
            ASSERT_EQ(got.size(), count * kDims);
            // The order is a C string here, so it is made a std::string to compare the text and
            // not the pointers.
            const bool gray = std::string(order) == "gray";
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t index = 1001 + i * (std::stoull(leap) + 1);
                Words want = sobol_test::directPoint(
                    *c.table, kDims, gray ? sobol_test::reflect(index) : index, *c.start);
                if (c.owen) {
                    // Scrambling one point per call, while the command works through whole chunks,
                    // also checks that a point's Owen scramble does not depend on which points
                    // share its block.
                    sobol::owenScramble(kSeed, dimensions.data(), 1, kDims, want.data());
                }
                const Words point(got.begin() + static_cast<std::ptrdiff_t>(i * kDims),
                                  got.begin() + static_cast<std::ptrdiff_t>((i + 1) * kDims));
                ASSERT_EQ(point, want) << "point " << i << " (index " << index << ")";
            }
        }
    }
}

TEST(SobolSplitRuns, ThreadsAndShardsAddUpToTheWholeRun) {
    // The whole run on one thread against 7 threads, and against its shards concatenated in
    // order, for cuts into 2, 3 and 7 shards (each shard on its own thread count), over formats,
    // orders, leaps and scrambles, of points and of the paths made from them. The runs take
    // several chunks of points.
    struct Case {
        std::vector<std::string> args;
    };
    // The cases reach some limits on purpose. The seed 18446744073709551615 is 2^64 - 1, the
    // largest 64-bit value. Seven points cut into 7 shards leave one point for each. The count
    // 24576 is 3 * 2^13, while 25000 and 30001 do not divide evenly into 7 or 2 shards
    // respectively.
    const std::vector<Case> cases = {
        {{"points", "--dims", "7", "--count", "25000", "--format", "u64"}},
        {{"points", "--dims", "7", "--count", "24576", "--format", "f64", "--scramble", "owen",
          "--seed", "3"}},
        {{"points", "--dims", "3", "--count", "30001", "--format", "csv", "--order", "standard",
          "--leap", "5", "--first", "77", "--scramble", "lms+shift", "--seed", "9"}},
        {{"points", "--dims", "2", "--count", "40000", "--format", "tsv", "--first", "12345",
          "--scramble", "lms", "--seed", "4", "--interval", "open"}},
        {{"points", "--dims", "11", "--count", "9000", "--format", "f64", "--leap", "1",
          "--scramble", "shift", "--seed", "18446744073709551615", "--interval", "open"}},
        {{"points", "--dims", "1", "--count", "7", "--format", "csv", "--shift",
          "0x8000000000000000"}},
        {{"paths", "--steps", "7", "--count", "25000", "--format", "f64", "--scramble", "owen",
          "--seed", "3"}},
        {{"paths",     "--times", "0.5,1,2", "--factors", "2",   "--construction",
          "pca",       "--count", "30001",   "--format",  "csv", "--order",
          "standard",  "--leap",  "3",       "--first",   "77",  "--scramble",
          "lms+shift", "--seed",  "9",       "--quiet"}},
    };
    for (const Case& c : cases) {
        const auto& args = c.args;
        SCOPED_TRACE(joined(args));
        // The single-threaded run is the reference for every comparison below, byte for byte. Each
        // scrambled case names its seed, since a drawn one would differ from run to run.
        const std::string whole = output(with(args, {"--threads", "1"}));
        // Empty output would make all the comparisons below agree without testing anything.
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(output(with(args, {"--threads", "7"})), whole) << "7 threads";
        EXPECT_EQ(output(with(args, {"--threads", "0"})), whole) << "every core";
        for (const int shards : {2, 3, 7}) {
            std::string joinedShards;
            // Shards are numbered from 1 and appended in that order, with nothing put between
            // them. The text formats therefore have to join cleanly too: a line that every shard
            // repeated, such as a header, would break the equality.
            for (int k = 1; k <= shards; ++k) {
                // The thread count k % 4 + 1 runs through 2, 3, 4, 1, 2, 3, 4 for seven shards, so
                // neighbouring shards are made with different counts and still have to fit
                // together.
                joinedShards +=
                    output(with(args, {"--shard", std::to_string(k) + "/" + std::to_string(shards),
                                       "--threads", std::to_string(k % 4 + 1)}));
            }
            EXPECT_EQ(joinedShards, whole) << shards << " shards";
        }
    }
}

TEST(SobolSplitRuns, ShardsAreCutAtWholeElementaryBlocks) {
    // 2^10 points in 3 shards: units of 256 points, dealt 2, 1, 1. 13 points in 3 shards: three
    // units of 4 and a short one of 1, dealt 2, 1, 1 as the help says: [0, 8), [8, 12), [12, 13).
    const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
        {"1024", {512, 256, 256}}, {"13", {8, 4, 1}}};
    for (const auto& [count, expected] : cases) {
        const std::vector<std::string> base = {"points", "--dims",   "1",  "--count",
                                               count,    "--format", "u64"};
        std::vector<std::size_t> sizes;
        for (const std::string shard : {"1/3", "2/3", "3/3"}) {
            // With one dimension in the u64 format a point is one word, so the number of words is
            // the number of points in the shard.
            sizes.push_back(words(output(with(base, {"--shard", shard}))).size());
        }
        EXPECT_EQ(sizes, expected) << count << " points";
    }
}

TEST(SobolSplitRuns, ADrawnSeedIsPrintedAndRepeatsTheRun) {
    // Twenty points are not a power of 2, which would bring the balance warning. With --quiet the
    // seed line is all that is left on standard error, so this also shows that --quiet does not
    // hide the seed.
    const std::vector<std::string> args = {"points",  "--count",    "20",
                                           "--quiet", "--scramble", "owen"};
    const Result drawn = runSobol(args);
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const std::string prefix = "sobol: --seed ";
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the message begins with the prefix.
    ASSERT_EQ(drawn.err.rfind(prefix, 0), 0U) << drawn.err;
    ASSERT_EQ(drawn.err.back(), '\n');
    // The seed is what lies between the prefix and the final newline. For "sobol: --seed 42" and a
    // newline, 17 characters less the 14 of the prefix and 1 for the newline leave the 2 digits.
    const std::string seed = drawn.err.substr(prefix.size(), drawn.err.size() - prefix.size() - 1);
    const Result repeated = runSobol(with(args, {"--seed", seed}));
    // A seed that was given is not printed again, so standard error stays empty.
    EXPECT_EQ(repeated.err, "");
    EXPECT_EQ(repeated.out, drawn.out);

    // A seeded --shift and --scramble shift are one derivation.
    EXPECT_EQ(output({"points", "--dims", "4", "--shift", "42"}),
              output({"points", "--dims", "4", "--scramble", "shift", "--seed", "42"}));
    // No scramble, no seed drawn: the plain sequence.
    EXPECT_EQ(output({"points", "--scramble", "none"}), output({"points"}));
}

TEST(SobolSplitRuns, OpenIntervalNeverPrintsZeroOrOne) {
    // Point 0 is all zeros; a shift of all ones makes it the largest coordinate there is.
    for (const std::string shift : {"0x0", "0xffffffffffffffff"}) {
        const std::vector<std::string> args = {"points", "--dims",     "1",        "--count",
                                               "4096",   "--order",    "standard", "--shift",
                                               shift,    "--interval", "open"};
        std::istringstream text(output(args));
        std::string line;
        std::size_t lines = 0;
        for (; std::getline(text, line); ++lines) {
            // The printed decimal is read back, not the computed value. A coordinate just below 1
            // that was printed with too few digits would come back as 1 and fail here.
            const double x = std::stod(line);
            ASSERT_TRUE(x > 0 && x < 1) << line;
        }
        EXPECT_EQ(lines, 4096U);
        // The base list names no format, so f64 can be added to the same run. Its doubles arrive
        // as 64-bit words, and the bit cast below compares them exactly, with no rounding through
        // text.
        const Words f64 = words(output(with(args, {"--format", "f64"})));
        ASSERT_EQ(f64.size(), 4096U);
        // The first point is the centre of the first or the last cell of width 2^-52.
        EXPECT_EQ(std::bit_cast<double>(f64[0]), shift == "0x0" ? 0x1p-53 : 1 - 0x1p-53);
    }
}

TEST(SobolSplitRuns, MatrixOfTheScrambledNumbers) {
    // The N-bit generator matrix after a linear matrix scramble: column j is the top N bits of
    // the scrambled direction number j, the most significant bit in the top row.
    constexpr std::uint64_t kDim = 3;
    constexpr unsigned kBits = 10;
    Words table =
        sobol::DirectionNumbers::embedded().table(std::vector<std::uint64_t>{kDim}, kBits);
    // The scramble is given the dimension's number, 3, and not its position in this table of a
    // single dimension. The command is asked for the same dimension by number.
    sobol::scrambleTable(77, &kDim, kBits, 1, table.data(), table.data());
    std::string want;
    for (unsigned row = 0; row < kBits; ++row) {
        for (unsigned j = 0; j < kBits; ++j) {
            // Direction numbers are aligned to the top of the 64-bit word: row 0 reads bit 63 and
            // row 9, the last, reads bit 54.
            want += (table[j] >> (63 - row)) & 1U ? "1" : "0";
            want += j + 1 == kBits ? "\n" : " ";
        }
    }
    const std::string got = output({"matrix", "--dim", std::to_string(kDim), "--bits",
                                    std::to_string(kBits), "--scramble", "lms", "--seed", "77"});
    EXPECT_EQ(got, want);
    // The plain matrix has to differ, or a command that ignored --scramble could go unnoticed.
    EXPECT_NE(got, output({"matrix", "--dim", "3", "--bits", "10"}));
}

TEST(SobolSplitRuns, BadOptionsAreRefusedAndNothingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        const char* message;  // the first line of standard error
    };
    // Several values lie just past a limit: 18446744073709551616 is 2^64, 1025 threads is one
    // above the maximum, and 9 shards is one more than the 8 points. Both ends of K in K/S are
    // tried as well, with 0/4 and 5/4.
    const std::vector<Case> cases = {
        {{"points", "--seed", "5"},
         "sobol: --seed needs --scramble (shift, lms, lms+shift or owen)"},
        {{"points", "--seed", "5", "--scramble", "none"},
         "sobol: --seed needs --scramble (shift, lms, lms+shift or owen)"},
        {{"points", "--shard", "2/3", "--scramble", "owen"},
         "sobol: --shard '2/3' with --scramble: give --seed so that every shard shares it"},
        {{"points", "--scramble", "owen", "--seed", "x1"},
         "sobol: --seed: 'x1' is not a whole number"},
        {{"points", "--scramble", "owen", "--seed", "18446744073709551616"},
         "sobol: --seed: '18446744073709551616' is too large"},
        {{"points", "--scramble", "sobol"},
         "sobol: --scramble: 'sobol' is not none, shift, lms, lms+shift or owen"},
        {{"points", "--scramble", "lms", "--shift", "3"},
         "sobol: --shift and --scramble: give one of them (--scramble shift --seed N is --shift "
         "N)"},
        {{"points", "--interval", "closed"},
         "sobol: --interval: 'closed' is not half-open or open"},
        {{"points", "--interval", "open", "--format", "u64"},
         "sobol: --interval: the u64 format writes the 64-bit coordinates, not numbers"},
        {{"points", "--threads", "1025"},
         "sobol: --threads '1025' is not between 0 (every core) and 1024"},
        {{"points", "--shard", "0/4"}, "sobol: --shard '0/4': shard K of S needs 1 <= K <= S"},
        {{"points", "--shard", "5/4"}, "sobol: --shard '5/4': shard K of S needs 1 <= K <= S"},
        {{"points", "--shard", "1/0"}, "sobol: --shard '1/0': shard K of S needs 1 <= K <= S"},
        {{"points", "--shard", "2"}, "sobol: --shard: '2' is not K/S, such as 1/4"},
        {{"points", "--shard", "1/x"}, "sobol: --shard: 'x' is not a whole number"},
        {{"points", "--shard", "1/9", "--count", "8"},
         "sobol: --shard '1/9': 9 shards of 8 points; at most one shard per point"},
        {{"paths", "--steps", "2", "--shard", "1/9", "--count", "8"},
         "sobol: --shard '1/9': 9 shards of 8 points; at most one shard per point"},
        {{"paths", "--steps", "2", "--shard", "2/3", "--scramble", "owen"},
         "sobol: --shard '2/3' with --scramble: give --seed so that every shard shares it"},
        {{"matrix", "--dim", "2", "--bits", "4", "--scramble", "owen", "--seed", "1"},
         "sobol: --scramble: 'owen' does not change a generator matrix into another; matrix "
         "takes none or lms"},
        {{"plot", "--seed", "1"}, "sobol: --seed needs --scramble (shift, lms, lms+shift or owen)"},
        {{"matrix", "--dim", "2", "--bits", "4", "--seed", "1"},
         "sobol: --seed needs --scramble (lms)"},
    };
    const sobol_command_test::TempDir dir;
    // The path is never created beforehand, and all the cases share it. A file left by one case
    // would therefore fail the cases after it too.
    const auto missing = dir.path() / "never-written.out";
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        // The matrix cases run without --output, so for them the empty standard output is what
        // shows that nothing was written.
        const bool writesFile = c.args[0] != "matrix";
        const Result r =
            runSobol(writesFile ? with(c.args, {"--output", missing.string()}) : c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Only the first line is compared, so more text may follow the message. Without a newline
        // the find gives npos and the whole text is compared.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
        EXPECT_FALSE(std::filesystem::exists(missing));
    }
}

}  // namespace
