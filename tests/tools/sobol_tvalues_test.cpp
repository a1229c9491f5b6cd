// sobol tvalues against the library's t-values and against the points' elementary boxes, and the
// warning of `sobol points` on runs that are not a whole net.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "directions/interlacing.hpp"
#include "quality/t_values.hpp"
#include "tests/tools/command_support.hpp"

namespace {

using sobol_command_test::joined;
using sobol_command_test::Result;
using sobol_command_test::runSobol;
using sobol_command_test::TempFile;
using Words = std::vector<std::uint64_t>;

// The directory macro is joined to the file name as adjacent string literals, so the build has to
// define it as a quoted string. The tests below rely on this net having 8 dimensions and 30
// columns.
const std::string kSampleNet = SOBOL_TEST_NETS_DIR "/mps.nx_b2_m30_s8_Cs.txt";

// The t column of `sobol tvalues` output, row after row.
std::vector<unsigned> tColumn(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);  // the header
    std::vector<unsigned> t;
    while (std::getline(lines, line)) {
        // The t-value is taken after the last tab, so the same reader serves rows of pairs and of
        // triples: "1, 2, 0" and "1, 2, 3, 0", separated by tabs, both give 0.
        t.push_back(static_cast<unsigned>(std::stoul(line.substr(line.rfind('\t') + 1))));
    }
    return t;
}

// The library returns t-values as bytes. Widening them gives the type that tColumn returns, and
// makes a failed comparison print numbers instead of characters.
std::vector<unsigned> widened(const std::vector<std::uint8_t>& t) {
    return {t.begin(), t.end()};
}

TEST(SobolTValuesCommand, OfInterlacedNetsAreThoseOfTheInterlacedTable) {
    // The same net in two formats gives the same values: the file is read by the one reader.
    TempFile dnetup("net.txt");
    const Result written = runSobol({"matrix", "--dims", "8", "--format", "dnetup", "--directions",
                                     kSampleNet, "--output", dnetup.path()});
    ASSERT_EQ(written.status, 0) << written.err;
    const auto net = sobol::DirectionNumbers::load(kSampleNet);
    struct Case {
        std::vector<std::string> set;
        // This is a reference, so the loaded net has to stay alive until the loop over the cases
        // is done.
        const sobol::DirectionNumbers& numbers;
        std::uint64_t order;
        std::uint64_t dims;
        unsigned m;
    };
    // Interlacing uses order * dims dimensions of the underlying set, so 4 dimensions of order 2
    // take all 8 of the sample net, and m = 30 takes all its columns. The last case has order 1,
    // the rewritten net without interlacing. Both spellings of the net are compared with the table
    // from the original file.
    const std::vector<Case> cases = {
        {{"--interlace", "3"}, sobol::DirectionNumbers::embedded(), 3, 9, 20},
        {{"--interlace", "8"}, sobol::DirectionNumbers::embedded(), 8, 5, 64},
        {{"--directions", kSampleNet, "--interlace", "2"}, net, 2, 4, 30},
        {{"--directions", dnetup.path(), "--interlace", "2"}, net, 2, 4, 30},
        {{"--directions", dnetup.path()}, net, 1, 8, 24},
    };
    for (const Case& c : cases) {
        const Words table = sobol::interlacedTable(c.numbers, c.dims, 64, c.order);
        for (const unsigned projections : {2U, 3U}) {
            std::vector<std::string> args = {
                "tvalues",           "--dims",        std::to_string(c.dims),     "--m",
                std::to_string(c.m), "--projections", std::to_string(projections)};
            args.insert(args.end(), c.set.begin(), c.set.end());
            const Result r = runSobol(args);
            ASSERT_EQ(r.status, 0) << joined(args) << ": " << r.err;
            // The library is given the table that is already interlaced, so the command has to
            // interlace before it computes and not combine the t-values of the underlying
            // dimensions.
            const auto expected = projections == 2
                                      ? sobol::quality::pairTValues(table.data(), c.dims, c.m, 1)
                                      : sobol::quality::tripleTValues(table.data(), c.dims, c.m, 1);
            EXPECT_EQ(tColumn(r.out), widened(expected)) << joined(args);
        }
    }
}

// The least t for which every elementary box of volume 2^(t - m) of the pair (a, b) holds
// exactly 2^t of the 2^m points (the points' words, point after point, `dims` per point).
unsigned boxCountT(const Words& points, std::uint64_t dims, unsigned m, std::uint64_t a,
                   std::uint64_t b) {
    const std::uint64_t n = std::uint64_t{1} << m;
    // Tests the boxes of volume 2^-q in all their shapes, with da halvings along a and db = q - da
    // along b. For q = 2 the shapes are (0, 2), (1, 1) and (2, 0), each with 4 boxes, and one
    // uneven box in any of them is enough to fail.
    const auto balanced = [&](unsigned q) {
        for (unsigned da = 0; da <= q; ++da) {
            const unsigned db = q - da;
            std::vector<std::uint64_t> counts(std::uint64_t{1} << q, 0);
            for (std::uint64_t i = 0; i < n; ++i) {
                // The top da bits of a coordinate tell which of 2^da equal intervals it lies in.
                // No halvings means a single interval, numbered 0. It is handled apart because
                // shifting a 64-bit word by 64 is undefined.
                const std::uint64_t x = da == 0 ? 0 : points[i * dims + a] >> (64 - da);
                const std::uint64_t y = db == 0 ? 0 : points[i * dims + b] >> (64 - db);
                // The two interval numbers are packed into one box number below 2^q. With da = 1,
                // db = 2, x = 1 and y = 3 it is (1 << 2) | 3 = 7, the last of 8 boxes.
                ++counts[(x << db) | y];
            }
            for (const std::uint64_t count : counts) {
                // An even spread puts n / 2^q points in each box, which is 2^t for q = m - t. With
                // 512 points and q = 7, that is 4 points per box and t = 2.
                if (count != n >> q) {
                    return false;
                }
            }
        }
        return true;
    };
    unsigned t = 0;
    // The search starts with the smallest boxes and doubles their volume at each step, so the
    // first balanced size gives the least t. It needs no test at t = m, where the one box is the
    // whole square and holds all the points.
    while (t < m && !balanced(m - t)) {
        ++t;
    }
    return t;
}

TEST(SobolTValuesCommand, OfInterlacedNetsCountThePointsInElementaryBoxes) {
    // The points run takes exactly 2^9 = 512 points from index 0, the same set that tvalues judges
    // with --m 9. Another count would make the two sides describe different sets.
    const unsigned m = 9;
    const std::uint64_t dims = 4;
    for (const std::vector<std::string>& set : {std::vector<std::string>{"--interlace", "2"},
                                                {"--interlace", "2", "--directions", kSampleNet}}) {
        std::vector<std::string> points = {
            "points",   "--dims", std::to_string(dims), "--count", std::to_string(1U << m),
            "--format", "u64"};
        points.insert(points.end(), set.begin(), set.end());
        const Result p = runSobol(points);
        ASSERT_EQ(p.status, 0) << joined(points) << ": " << p.err;
        const Words words = sobol_command_test::words(p.out);
        std::vector<std::string> tvalues = {"tvalues", "--dims", std::to_string(dims), "--m",
                                            std::to_string(m)};
        tvalues.insert(tvalues.end(), set.begin(), set.end());
        const Result r = runSobol(tvalues);
        ASSERT_EQ(r.status, 0) << joined(tvalues) << ": " << r.err;
        std::vector<unsigned> expected;
        // The pairs are visited in the order of the output rows: (0, 1), (0, 2), (0, 3), (1, 2),
        // (1, 3), (2, 3). The comparison is by position, so this order matters.
        for (std::uint64_t a = 0; a < dims; ++a) {
            for (std::uint64_t b = a + 1; b < dims; ++b) {
                expected.push_back(boxCountT(words, dims, m, a, b));
            }
        }
        EXPECT_EQ(tColumn(r.out), expected) << joined(tvalues);
    }
}

TEST(SobolTValuesCommand, DrawsAProgressBarOnlyForLongWorkWhenAsked) {
    struct Case {
        std::string dims;
        bool showProgress;
        bool drawn;
    };
    // The work is 79800 pairs for 400 dimensions and 780 for 40. The large job draws a bar only
    // when asked, and the small one draws none even then.
    for (const Case& c :
         {Case{"400", true, true}, Case{"400", false, false}, Case{"40", true, false}}) {
        std::ostringstream out;
        std::ostringstream err;
        // These views point into the text of the case, which outlives the call.
        const std::vector<std::string_view> args = {"tvalues", "--dims",    c.dims, "--m",
                                                    "8",       "--threads", "1"};
        // The command is called directly here, since the test has to choose the progress setting
        // and keep the two streams apart.
        ASSERT_EQ(sobol::cli::run(args, {out, err, c.showProgress}), 0) << err.str();
        const std::string bar = err.str();
        EXPECT_EQ(!bar.empty(), c.drawn) << c.dims;
        if (c.drawn) {
            // Drawn up to the end on one thread, then erased.
            EXPECT_TRUE(bar.starts_with("\rsobol: [")) << bar;
            EXPECT_NE(bar.find(std::string(40, '#') + "] 100%"), std::string::npos);
            // The text checked above is 8 + 40 + 6 = 54 characters long, and the 56 blanks are
            // wider than that. The final carriage return puts the cursor back at the start of the
            // line.
            EXPECT_TRUE(bar.ends_with(std::string(56, ' ') + '\r'));
        }
        // Counting n * (n - 1) / 2 rows on standard output shows that the table is complete
        // whether or not a bar was drawn on standard error.
        EXPECT_EQ(tColumn(out.str()).size(), std::stoul(c.dims) * (std::stoul(c.dims) - 1) / 2);
    }
}

TEST(SobolTValuesCommand, WritesEveryProjectionInOrder) {
    const auto table = sobol::DirectionNumbers::embedded().table(6, 64);
    const auto pairs = sobol::quality::pairTValues(table.data(), 6, 12, 1);
    std::string expected = "i\tj\tt\n";
    // The library's values are one flat list, and the slot moves on once per pair in the order of
    // the loops: slots 0 to 4 are the pairs (1, 2) to (1, 6), and slot 5 is (2, 3).
    std::size_t slot = 0;
    for (int i = 1; i <= 6; ++i) {
        for (int j = i + 1; j <= 6; ++j) {
            expected += std::to_string(i) + '\t' + std::to_string(j) + '\t' +
                        std::to_string(pairs[slot++]) + '\n';
        }
    }
    // Two threads share the work, yet the rows have to come out in the same order as from the
    // loops above.
    const auto result = runSobol({"tvalues", "--dims", "6", "--m", "12", "--threads", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);

    const auto triples = sobol::quality::tripleTValues(table.data(), 6, 12, 1);
    const auto three = runSobol({"tvalues", "--dims", "6", "--m", "12", "--projections", "3"});
    std::istringstream lines(three.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "i\tj\tk\tt");
    // The triples are a list of their own, so the count of slots starts again at 0. There are 20
    // triples of 6 dimensions, against 15 pairs.
    slot = 0;
    for (int i = 1; i <= 6; ++i) {
        for (int j = i + 1; j <= 6; ++j) {
            for (int k = j + 1; k <= 6; ++k) {
                std::getline(lines, line);
                EXPECT_EQ(line, std::to_string(i) + '\t' + std::to_string(j) + '\t' +
                                    std::to_string(k) + '\t' + std::to_string(triples[slot++]));
            }
        }
    }
    // One more read has to fail, which shows that no rows follow the last triple.
    EXPECT_FALSE(std::getline(lines, line));
}

TEST(SobolTValuesCommand, DrawsAHeatMapWithALegend) {
    const auto result = runSobol({"tvalues", "--dims", "10", "--m", "12", "--format", "svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("<?xml"));
    EXPECT_TRUE(result.out.ends_with("</svg>\n"));
    // One named cell per pair, and its mirror.
    std::size_t cells = 0;
    for (auto at = result.out.find("</title></rect>"); at != std::string::npos;
         at = result.out.find("</title></rect>", at + 1)) {
        ++cells;
    }
    // Ten dimensions make 10 * 9 / 2 = 45 pairs.
    EXPECT_EQ(cells, 45U);
    // The map begins at (48, 48) with cells 64 wide, so this would be the cell of dimension 1 with
    // itself, which has no t-value.
    EXPECT_EQ(result.out.find("<rect x=\"48\" y=\"48\" width=\"64\""),
              std::string::npos);  // no diagonal
    // The first two dimensions of the Sobol' sequence form a net with t = 0 for every power of 2,
    // so this value does not depend on the choice of m.
    EXPECT_NE(result.out.find("<title>1, 2: t = 0</title>"), std::string::npos);
    EXPECT_NE(result.out.find(">t</text>"), std::string::npos);
    // Both axes run from dimension 1 to 10 and say so: below the map, and beside it.
    for (const std::string label : {"1", "10"}) {
        // Ten cells of 64 end at 48 + 640 = 688, the height of the label 10. The axis title below
        // is turned about 368, which is 48 + 320, the middle of the map.
        EXPECT_NE(result.out.find("<text x=\"42\" y=\"" + std::string(label == "1" ? "60" : "688") +
                                  "\" text-anchor=\"end\">" + label + "</text>"),
                  std::string::npos)
            << label;
    }
    EXPECT_NE(result.out.find("transform=\"rotate(-90 16 368)\" text-anchor=\"middle\">dimension<"),
              std::string::npos);
    const auto interlaced =
        runSobol({"tvalues", "--dims", "4", "--m", "8", "--format", "svg", "--interlace", "2"});
    EXPECT_NE(interlaced.out.find("<title>t-values of the pairs of dimensions 1 to 4 interlaced "
                                  "with order 2, first 2^8 points</title>"),
              std::string::npos);
}

TEST(SobolTValuesCommand, RefusesBadArguments) {
    // Several values are one step past what other tests here accept: m = 64, 3 projections and
    // order 8. In the last case, 5 dimensions of order 2 would need 10 of the net's 8 dimensions.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tvalues", "--m", "65"},
          {"tvalues", "--projections", "4"},
          {"tvalues", "--format", "png"},
          {"tvalues", "--format", "svg", "--projections", "3"},
          {"tvalues", "--dims", "0"},
          {"tvalues", "--interlace", "9"},
          {"tvalues", "--interlace", "2", "--dims", "5", "--directions", kSampleNet}}) {
        const auto result = runSobol(args);
        EXPECT_EQ(result.status, 2) << joined(args);
        EXPECT_TRUE(result.out.empty());
    }
    // A net of k columns has 2^k points: no t-values past them.
    const Result past = runSobol({"tvalues", "--directions", kSampleNet, "--m", "31"});
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("--m 31 is above the net's 30 columns: the net has 2^30 points"),
              std::string::npos)
        << past.err;
    // The limit itself is accepted: with --m 30 all the columns are used.
    EXPECT_EQ(runSobol({"tvalues", "--directions", kSampleNet, "--m", "30", "--dims", "3"}).status,
              0);
}

TEST(SobolPointsCommand, WarnsOnceOfARunThatIsNotAWholeNet) {
    // The paths of a run warn as its points do: the same rule, the same line.
    const std::string kRule =
        ": the balance properties of Sobol' points require the count to be a power of 2 and the "
        "first index a multiple of it (--quiet silences this)\n";
    struct Case {
        std::vector<std::string> args;
        std::string warning;  // the points named, or empty: no warning
    };
    // Eight points from index 4 are warned of although 8 is a power of 2, since 4 is not a
    // multiple of 8; index 16 is. A single point counts as a power of 2, 2^0. For a shard, the
    // count and first index judged are those of the whole run.
    const Case cases[] = {
        {{"--count", "6"}, "6 points from index 0"},
        {{"--count", "8", "--first", "4"}, "8 points from index 4"},
        {{"--count", "8", "--first", "16"}, ""},
        {{"--count", "1"}, ""},
        {{"--count", "6", "--quiet"}, ""},
        {{"--count", "64", "--shard", "2/3"}, ""},  // a shard of a balanced run
        {{"--count", "48", "--shard", "1/2"}, "48 points from index 0"},  // the whole run's
    };
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"points"}, std::vector<std::string>{"paths", "--steps", "3"}}) {
        for (const Case& c : cases) {
            std::vector<std::string> args = command;
            args.insert(args.end(), c.args.begin(), c.args.end());
            const auto result = runSobol(args);
            EXPECT_EQ(result.status, 0) << joined(args) << result.err;
            // All of standard error is compared, so a second copy of the warning, or any other
            // message, would fail too. The exit status stays 0 because the warning does not stop
            // the run.
            EXPECT_EQ(result.err, c.warning.empty() ? "" : "sobol: warning: " + c.warning + kRule)
                << joined(args);
        }
    }
}

}  // namespace
