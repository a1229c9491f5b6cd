// The `sobol` command on nets from files, interlaced points, and the matrices it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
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

// A reader of dnet files written here as other programs read them, with nothing of the project:
// the third header number is the point count n, a line holds the columns that n points need
// (ceil(log2 n)), and point i of dimension j is the XOR of the columns of i's set bits.
struct PointCountNet {
    std::uint64_t dims = 0;
    std::uint64_t points = 0;  // the header's count: indices 0 .. points - 1 may be asked
    unsigned rows = 0;
    std::vector<Words> columns;  // per dimension

    static PointCountNet read(const std::string& text) {
        std::istringstream in(text);
        std::vector<Words> lines;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line.substr(0, line.find('#')));
            Words values;
            for (std::uint64_t v = 0; fields >> v;) {
                values.push_back(v);
            }
            if (!values.empty()) {
                lines.push_back(values);
            }
        }
        PointCountNet net;
        EXPECT_GE(lines.size(), 4U);
        EXPECT_EQ(lines[0], Words{2});
        net.dims = lines[1].at(0);
        net.points = lines[2].at(0);
        net.rows = static_cast<unsigned>(lines[3].at(0));
        net.columns.assign(lines.begin() + 4, lines.end());
        return net;
    }

    // The columns that `points` points need.
    std::size_t neededColumns() const {
        std::size_t k = 0;
        while (k < 64 && (std::uint64_t{1} << k) < points) {
            ++k;
        }
        return points > (std::uint64_t{1} << 63) ? 64 : k;
    }

    // Coordinate j of point i (standard order) as a 64-bit word, row 1 in bit 63.
    std::uint64_t coordinate(std::uint64_t i, std::size_t j) const {
        EXPECT_LT(i, points) << "an index past the header's point count";
        std::uint64_t x = 0;
        for (std::size_t c = 0; c < columns[j].size(); ++c) {
            if (((i >> c) & 1U) != 0) {
                x ^= columns[j][c];
            }
        }
        return x << (64 - rows);
    }
};

TEST(SobolMatrixFiles, AReaderThatCountsPointsInTheHeaderGetsEveryColumnAndPoint) {
    // The header's third number is the point count 2^k (2^64 - 1 for 64 columns): a reader that
    // takes it so finds all k columns on every line, may ask for every index the set has (all
    // but the last for 64 columns), and computes the command's own points from them.
    TempFile wide("wide.txt", [] {
        std::mt19937_64 random(64);
        std::string text = "# dnet\n2\n3\n64 # columns\n64\n";
        for (int j = 0; j < 3; ++j) {
            for (int c = 0; c < 64; ++c) {
                text += std::to_string(random()) + (c == 63 ? "\n" : " ");
            }
        }
        return text;
    }());
    struct Case {
        std::vector<std::string> set;
        std::size_t columns;
    };
    const std::vector<Case> cases = {
        {{}, 53},
        {{"--interlace", "2", "--scramble", "lms", "--seed", "3"}, 53},
        {{"--directions", kSampleNet}, 30},
        {{"--directions", wide.path()}, 64},
    };
    for (const Case& c : cases) {
        std::vector<std::string> write = {"matrix", "--dims", "3", "--format", "dnet"};
        write.insert(write.end(), c.set.begin(), c.set.end());
        const Result written = runSobol(write);
        ASSERT_EQ(written.status, 0) << joined(write) << ": " << written.err;
        const PointCountNet net = PointCountNet::read(written.out);
        SCOPED_TRACE(joined(write));
        EXPECT_EQ(net.dims, 3U);
        EXPECT_EQ(net.points, c.columns == 64 ? ~std::uint64_t{0} : std::uint64_t{1} << c.columns);
        EXPECT_EQ(net.neededColumns(), c.columns);
        ASSERT_EQ(net.columns.size(), 3U);
        for (const Words& line : net.columns) {
            EXPECT_EQ(line.size(), c.columns);
        }
        // The first points and the last that the command makes (below 2^53, and below the
        // net's 2^k), from the set and from this reader.
        const std::uint64_t last = std::min<std::uint64_t>(net.points, std::uint64_t{1} << 53) - 1;
        for (const std::uint64_t first : {std::uint64_t{0}, last - 99}) {
            std::vector<std::string> run = {"--dims",  "3",       "--count",
                                            "100",     "--first", std::to_string(first),
                                            "--order", "standard"};
            run.insert(run.end(), c.set.begin(), c.set.end());
            const Words points = pointWords(run);
            ASSERT_EQ(points.size(), 300U);
            for (std::uint64_t i = 0; i < 100; ++i) {
                for (std::size_t j = 0; j < 3; ++j) {
                    ASSERT_EQ(points[i * 3 + j], net.coordinate(first + i, j))
                        << "index " << first + i << " dimension " << j + 1;
                }
            }
        }
    }
}

// `sobol points ARGS --format u64 --threads T` as words, point after point.
Words pointWordsOn(std::vector<std::string> args, const std::string& threads) {
    args.insert(args.begin(), "points");
    args.insert(args.end(), {"--format", "u64", "--threads", threads});
    const Result r = runSobol(args);
    EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
    return words(r.out);
}

TEST(SobolNetPoints, ASmallNetGivesItsPointsThroughEveryPath) {
    // A net of 4 columns (16 points) and 6 rows: every kind of run up to its last index, on 1
    // and 3 threads, gives the XOR of its columns (the linear scramble: of the columns that
    // matrix writes), and the Owen-scrambled and interlaced runs agree on any thread count.
    TempFile small("small.txt", "# dnet\n2\n4\n4\n6\n1 2 4 8\n63 21 9 3\n33 17 40 2\n7 56 5 48\n");
    // Its columns, and those of its linear scramble, as matrix writes them.
    const auto written = [&](std::vector<std::string> scramble) {
        std::vector<std::string> args = {"matrix", "--directions", small.path(), "--dims", "4"};
        args.insert(args.end(), scramble.begin(), scramble.end());
        const Result r = runSobol(args);
        EXPECT_EQ(r.status, 0) << joined(args) << ": " << r.err;
        return PointCountNet::read(r.out);
    };
    const PointCountNet plain = written({});
    const PointCountNet lms = written({"--scramble", "lms", "--seed", "5"});
    struct Case {
        std::vector<std::string> run;  // after --directions FILE --dims 4
        std::uint64_t first, count, step;
        bool gray;
        const PointCountNet* columns;
    };
    const std::vector<Case> cases = {
        {{"--count", "16"}, 0, 16, 1, true, &plain},
        {{"--count", "16", "--order", "standard"}, 0, 16, 1, false, &plain},
        {{"--first", "9", "--count", "7"}, 9, 7, 1, true, &plain},
        {{"--first", "1", "--count", "5", "--leap", "2"}, 1, 5, 3, true, &plain},
        {{"--count", "4", "--leap", "4", "--order", "standard"}, 0, 4, 5, false, &plain},
        {{"--count", "16", "--scramble", "lms", "--seed", "5"}, 0, 16, 1, true, &lms},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--directions", small.path(), "--dims", "4"};
        args.insert(args.end(), c.run.begin(), c.run.end());
        for (const std::string threads : {"1", "3"}) {
            const Words points = pointWordsOn(args, threads);
            ASSERT_EQ(points.size(), c.count * 4) << joined(args);
            for (std::uint64_t i = 0; i < c.count; ++i) {
                const std::uint64_t index = c.first + i * c.step;
                const std::uint64_t code = c.gray ? index ^ (index >> 1U) : index;
                for (std::size_t j = 0; j < 4; ++j) {
                    ASSERT_EQ(points[i * 4 + j], c.columns->coordinate(code, j))
                        << joined(args) << " on " << threads << " threads: index " << index
                        << " dimension " << j + 1;
                }
            }
        }
    }
    struct Randomized {
        std::vector<std::string> run;  // after --directions FILE
        std::size_t words;
    };
    const std::vector<Randomized> randomized = {
        {{"--dims", "4", "--count", "16", "--scramble", "owen", "--seed", "2"}, 64},
        {{"--dims", "4", "--count", "8", "--leap", "1", "--scramble", "owen", "--seed", "2"}, 32},
        {{"--dims", "2", "--count", "16", "--interlace", "2", "--scramble", "owen", "--seed", "2"},
         32},
        {{"--dims", "2", "--count", "16", "--interlace", "2", "--scramble", "lms+shift", "--seed",
          "2", "--order", "standard"},
         32},
    };
    for (const Randomized& c : randomized) {
        std::vector<std::string> args = {"--directions", small.path()};
        args.insert(args.end(), c.run.begin(), c.run.end());
        const Words one = pointWordsOn(args, "1");
        EXPECT_EQ(one.size(), c.words) << joined(args);
        EXPECT_EQ(pointWordsOn(args, "3"), one) << joined(args);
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

TEST(SobolInterlacedPoints, EveryScrambleActsOnTheInputsThenInterlaces) {
    // Higher-order scrambled points: dimension j of --interlace A is the interlacing of the
    // dimensions A(j-1)+1 .. Aj scrambled (owen their points, lms their matrices), whatever the
    // split of the run; a shift is the interlaced point's own (the words of --shift SEED).
    const std::uint64_t n = 777;
    const struct {
        std::string scramble;
        std::string inputs;  // the inputs' scramble
        bool shifted;
    } cases[] = {{"owen", "owen", false}, {"lms", "lms", false}, {"lms+shift", "lms", true}};
    for (const auto& c : cases) {
        for (const std::string order : {"2", "5"}) {
            const std::uint64_t a = std::stoull(order);
            const Words inputs =
                pointWords({"--dims", std::to_string(2 * a), "--count", "777", "--first", "5",
                            "--scramble", c.inputs, "--seed", "9"});
            const Words points =
                pointWords({"--dims", "2", "--count", "777", "--first", "5", "--scramble",
                            c.scramble, "--seed", "9", "--interlace", order});
            // Point-major words into column-major blocks, interlaced, and back.
            Words in(n * 2 * a);
            for (std::uint64_t i = 0; i < n; ++i) {
                for (std::uint64_t k = 0; k < 2 * a; ++k) {
                    in[i + k * n] = inputs[i * 2 * a + k];
                }
            }
            Words out(n * 2);
            sobol::interlaceDigits(n, 2, a, in.data(), out.data());
            // The shift: point 0 of the interlaced dimensions shifted alone.
            const Words shift = c.shifted ? pointWords({"--dims", "2", "--count", "1", "--shift",
                                                        "9", "--interlace", order})
                                          : Words{0, 0};
            ASSERT_EQ(points.size(), 2 * n);
            for (std::uint64_t i = 0; i < n; ++i) {
                ASSERT_EQ(points[2 * i], out[i] ^ shift[0])
                    << c.scramble << " order " << order << " point " << i;
                ASSERT_EQ(points[2 * i + 1], out[i + n] ^ shift[1])
                    << c.scramble << " order " << order << " point " << i;
            }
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
