// The `sobol` command, run in-process: its output against the direct point, its formats, and
// its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_formats.hpp"
#include "directions/direction_numbers.hpp"
#include "kernels/scrambling.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/tools/command_support.hpp"
#include "tools/sobol/point_pipeline.hpp"

namespace {

using sobol_test::Words;
using namespace sobol_command_test;

// With no options the run is unscrambled CSV in Gray-code order. Row 2 shows the order: index 2
// has Gray code 3, so dimension 1 is 0.5 xor 0.25 = 0.75, where standard order would give 0.25.
TEST(SobolPointsCommand, DefaultIsTheFirstEightPointsOfThreeDimensions) {
    const Result r = runSobol({"points"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Eight points from index 0 are a whole block of 2^3, so the balance warning stays silent and
    // standard error can be compared with the empty string.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "0,0,0\n"
              "0.5,0.5,0.5\n"
              "0.75,0.25,0.25\n"
              "0.25,0.75,0.75\n"
              "0.375,0.375,0.625\n"
              "0.875,0.875,0.125\n"
              "0.625,0.125,0.875\n"
              "0.125,0.625,0.375\n");
}

TEST(SobolPointsCommand, BlocksMatchTheDirectPoint) {
    // Runs long enough to take several blocks (a block holds kBlockValues values), in both
    // orders, with and without a leap and a shift: every point must be the direct point of its
    // index code, whatever block it fell in.
    std::mt19937_64 rng(20261231);
    // The generator has a fixed seed, so a failing trial comes back with the same arguments on the
    // next run.
    const auto& numbers = sobol::DirectionNumbers::embedded();
    for (int trial = 0; trial < 24; ++trial) {
        const std::uint64_t dims = std::uniform_int_distribution<std::uint64_t>(1, 6000)(rng);
        // A row is never split between blocks, so even a dimension count above kBlockValues needs
        // room for one point; the maximum with 1 also keeps the count range below from losing its
        // meaning.
        const std::uint64_t perBlock = std::max<std::uint64_t>(1, sobol::cli::kBlockValues / dims);
        // Up to 3 * perBlock + 5 points reach past three full blocks into a short last one. The
        // cap of 400 keeps the point-by-point check affordable: it takes over once a block holds
        // more than 131 points, as 3 * 132 + 5 is 401.
        const std::uint64_t count = std::uniform_int_distribution<std::uint64_t>(
            1, std::min<std::uint64_t>(3 * perBlock + 5, 400))(rng);
        // The starting index, the leap and the order follow the trial number modulo 3, 2 and 4, so
        // 24 trials meet each pairing of a zero or random start with the four leap and order cases
        // twice. The largest index possible, 2^30 + 399 * 1001, is far below the limit of 2^53.
        const std::uint64_t first =
            trial % 3 == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, 1U << 30)(rng);
        const std::uint64_t leap =
            trial % 2 == 0 ? 0 : std::uniform_int_distribution<std::uint64_t>(0, 1000)(rng);
        // Trials 0 to 3 of each four are Gray without a leap, Gray with one, standard without and
        // standard with one. Testing trial % 2 here instead would tie the order to the leap.
        const bool gray = trial % 4 < 2;
        const bool shifted = trial % 5 < 2;
        std::vector<std::string> args = {"points",
                                         "--dims",
                                         std::to_string(dims),
                                         "--count",
                                         std::to_string(count),
                                         "--first",
                                         std::to_string(first),
                                         "--leap",
                                         std::to_string(leap),
                                         "--order",
                                         gray ? "gray" : "standard",
                                         "--format",
                                         "u64"};
        // The content that the expected point starts from: zeros without a shift, else one word
        // for each dimension.
        Words start(dims, 0);
        if (shifted) {
            const std::uint64_t seed = rng();
            args.insert(args.end(), {"--shift", std::to_string(seed)});
            for (std::uint64_t k = 0; k < dims; ++k) {
                // A seed given to --shift is expanded to one key per dimension, and dimensions
                // count from 1 there, hence k + 1. The test derives the words itself, so it also
                // pins down which key belongs to which column.
                start[k] = sobol::dimensionKey(seed, k + 1);
            }
        }
        // A failure then prints the whole command line, which is enough to repeat the trial by
        // hand.
        SCOPED_TRACE(joined(args));
        // Most of these counts and starts are no balanced block, so a warning on standard error is
        // normal here. The status alone decides, and the text is shown only on failure.
        const Result r = runSobol(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Words got = words(r.out);
        ASSERT_EQ(got.size(), count * dims);
        // Indices stay below 2^53, so 53 levels cover each bit that an index code can have set.
        const Words table = numbers.table(dims, 53);
        for (std::uint64_t i = 0; i < count; ++i) {
            // The leap is the number of indices skipped between two points, so the step is leap +
            // 1: from 6 with leap 3 the run visits 6, 10, 14.
            const std::uint64_t index = first + i * (leap + 1);
            // The direct point is made from the index code alone, with nothing carried over from
            // the point before. An error at a block boundary, where a run has to start anew,
            // therefore cannot cancel out in the comparison.
            const Words want = sobol_test::directPoint(
                table, dims, gray ? sobol_test::reflect(index) : index, start);
            // Rows lie one after another, so point i takes the words from i * dims up to (i + 1) *
            // dims; the casts only give the iterators the signed offset they want.
            const Words point(got.begin() + static_cast<std::ptrdiff_t>(i * dims),
                              got.begin() + static_cast<std::ptrdiff_t>((i + 1) * dims));
            ASSERT_EQ(point, want) << "point " << i << " (index " << index << ")";
        }
    }
}

TEST(SobolPointsCommand, TheIndexLimitIsOnTheLastIndexVisited) {
    // Every run here ends at or below 2^53 - 1; a leap past the limit is no fault when no second
    // point is visited.
    constexpr std::uint64_t kLast = (std::uint64_t{1} << 53) - 1;
    struct Case {
        std::uint64_t first;
        std::uint64_t leap;
        std::uint64_t count;
    };
    // The cases with several points end exactly on kLast: from kLast - 1 one step of 1, from 0 one
    // step of kLast, and from 1 two steps of (kLast - 1) / 2, which divides evenly because kLast
    // is odd. The cases with one point visit only their first index.
    const std::vector<Case> cases = {
        {kLast, 0, 1},     {kLast - 1, 0, 2},
        {0, kLast + 1, 1}, {5, ~std::uint64_t{0}, 1},
        {0, kLast - 1, 2}, {1, (kLast - 1) / 2 - 1, 3},
    };
    const Words table = sobol::DirectionNumbers::embedded().table(3, 53);
    for (const auto& c : cases) {
        const std::vector<std::string> args = {"points",
                                               "--first",
                                               std::to_string(c.first),
                                               "--leap",
                                               std::to_string(c.leap),
                                               "--count",
                                               std::to_string(c.count),
                                               "--format",
                                               "u64"};
        SCOPED_TRACE(joined(args));
        const Result r = runSobol(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Words got = words(r.out);
        ASSERT_EQ(got.size(), 3 * c.count);
        for (std::uint64_t i = 0; i < c.count; ++i) {
            // With the largest 64-bit leap, leap + 1 wraps to 0. That does no harm here because
            // such a case has a count of 1, so i is 0 and the index is simply first.
            const std::uint64_t index = c.first + i * (c.leap + 1);
            const Words point(got.begin() + static_cast<std::ptrdiff_t>(3 * i),
                              got.begin() + static_cast<std::ptrdiff_t>(3 * i + 3));
            EXPECT_EQ(point,
                      sobol_test::directPoint(table, 3, sobol_test::reflect(index), Words(3, 0)))
                << "index " << index;
        }
    }
}

TEST(SobolPointsCommand, FormatsAgree) {
    // 7 dimensions times 100 points make the 700 values counted below. The shift by seed fills low
    // bits too, so the conversion to double has something to drop.
    const std::vector<std::string> base = {"points",  "--dims", "7",       "--count", "100",
                                           "--first", "12345",  "--shift", "99"};
    // Runs the same request in one format. The formats can be compared value by value only because
    // nothing but --format differs between the calls.
    auto with = [&](const std::string& format) {
        auto args = base;
        args.insert(args.end(), {"--format", format});
        const Result r = runSobol(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    };
    const Words raw = words(with("u64"));
    const Words floats = words(with("f64"));
    ASSERT_EQ(raw.size(), 700U);
    ASSERT_EQ(floats.size(), raw.size());
    // The shift by 11 leaves a whole number below 2^53, which a double holds exactly, and the
    // scaling by a power of two is exact as well. That is why plain equality is right here and no
    // tolerance is needed.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A float is the top 53 bits over 2^53, exactly.
        EXPECT_EQ(std::bit_cast<double>(floats[i]), static_cast<double>(raw[i] >> 11) * 0x1p-53);
    }
    for (const auto& [format, separator] : {std::pair{"csv", ','}, std::pair{"tsv", '\t'}}) {
        SCOPED_TRACE(format);
        std::istringstream text(with(format));
        std::string line;
        // Counts fields across the lines, so it is also the position in the row-by-row f64 output.
        std::size_t i = 0;
        while (std::getline(text, line)) {
            std::istringstream fields(line);
            std::string field;
            while (std::getline(fields, field, separator)) {
                // Checked before the value is used as an index, so extra fields end the test
                // instead of reading past the vector. Missing fields show up in the comparison of
                // the totals after the loop.
                ASSERT_LT(i, floats.size());
                // The text is the shortest form that reads back as the same double.
                EXPECT_EQ(std::stod(field), std::bit_cast<double>(floats[i])) << field;
                ++i;
            }
        }
        EXPECT_EQ(i, floats.size());
    }
}

TEST(SobolPointsCommand, CoordinatesNeverRoundToOne) {
    // All 64 bits set is the hardest case: converted directly, 2^64 - 1 rounds up to 2^64 and the
    // quotient would be 1. Dropping the low 11 bits first gives (2^53 - 1) / 2^53, which stays
    // below 1.
    EXPECT_EQ(sobol::cli::toUnit(~std::uint64_t{0}), 1.0 - 0x1p-53);
    // Point 0 is zero before the shift, so the output is the shift word itself. The 0x prefix
    // makes it a word to xor in, where a plain decimal number would be a seed.
    const Result r =
        runSobol({"points", "--dims", "1", "--count", "1", "--shift", "0xffffffffffffffff"});
    EXPECT_EQ(r.out, "0.9999999999999999\n");
}

TEST(SobolPointsCommand, ExplicitShiftIsXoredIntoEveryPoint) {
    const Result plain = runSobol({"points", "--dims", "2", "--count", "50", "--format", "u64"});
    // The first word sets the highest and the lowest bit, so the u64 output must carry the full 64
    // bits and not just the 53 that a double keeps. The second has a capital X and leading zeros,
    // which are accepted and leave the value 0xff.
    const Result shifted = runSobol({"points", "--dims", "2", "--count", "50", "--format", "u64",
                                     "--shift", "0x8000000000000001,0X00ff"});
    ASSERT_EQ(shifted.status, 0) << shifted.err;
    const Words a = words(plain.out);
    const Words b = words(shifted.out);
    ASSERT_EQ(a.size(), b.size());
    // Rows hold two values, so even positions are dimension 1 and odd ones dimension 2, each with
    // its own word.
    for (std::size_t i = 0; i < a.size(); i += 2) {
        EXPECT_EQ(b[i], a[i] ^ 0x8000000000000001ULL);
        EXPECT_EQ(b[i + 1], a[i + 1] ^ 0xFFULL);
    }
}

TEST(SobolPointsCommand, ShiftWordsFromAFileReachEveryDimension) {
    // One word for each of the 21201 dimensions: far more than one argument can hold.
    const auto& numbers = sobol::DirectionNumbers::embedded();
    const std::uint64_t dims = numbers.dimensionCount();
    std::mt19937_64 rng(7);
    Words shift(dims);
    std::string text;
    // Used in turn, so the file mixes commas, line ends and blanks, also around a comma: a run of
    // blanks with at most one comma in it is a single separator.
    static constexpr std::array<const char*, 4> kSeparators = {",", "\n", " ,\t", "  "};
    for (std::uint64_t k = 0; k < dims; ++k) {
        shift[k] = rng();
        // The longest word takes 19 bytes: the prefix, 16 hex digits and the terminating zero.
        char word[24];
        std::snprintf(word, sizeof word, "0x%llx", static_cast<unsigned long long>(shift[k]));
        text += word;
        // The last word is followed by a line end and not by a separator from the table, since a
        // comma at the end would announce one more, empty word.
        text += k + 1 < dims ? kSeparators[k % kSeparators.size()] : "\n";
    }
    // The object has to live until the command has run, as its destructor deletes the file.
    TempFile file("shift.txt", text);
    const Result r = runSobol({"points", "--dims", std::to_string(dims), "--count", "3", "--format",
                               "u64", "--shift", std::string("@") + file.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Words got = words(r.out);
    ASSERT_EQ(got.size(), 3 * dims);
    const Words table = numbers.table(dims, 53);
    // Three points are enough to involve each shift word three times while the output stays small;
    // the run starts at 0 without a leap, so the index is i itself.
    for (std::uint64_t i = 0; i < 3; ++i) {
        const Words point(got.begin() + static_cast<std::ptrdiff_t>(i * dims),
                          got.begin() + static_cast<std::ptrdiff_t>((i + 1) * dims));
        EXPECT_EQ(point, sobol_test::directPoint(table, dims, sobol_test::reflect(i), shift))
            << "point " << i;
    }

    // A file that is not the right list is refused, naming it.
    struct Case {
        std::string content;
        int status;
        std::string message;
    };
    // The default of 3 dimensions applies. Blanks and line ends at the end of the list add no
    // word, so the first file has two, but a comma with nothing beside it yields an empty word,
    // which is refused before the words are counted: the fourth file fails on '' although its
    // three words would do.
    const std::vector<Case> cases = {
        {"0x1\n0x2\n", 2, ": 2 hex words for 3 dimensions"},
        {"0x1 0xg 0x3", 2, ": '0xg' is not a hex word such as 0x8000000000000000"},
        {"0x1,,0x2,0x3", 2, ": '' is not a hex word such as 0x8000000000000000"},
        {"0x1,0x2,0x3,", 2, ": '' is not a hex word such as 0x8000000000000000"},
        {"", 2, ": 0 hex words for 3 dimensions"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The name is the same as that of the good file above, yet the paths differ, because
        // TempFile puts a random number before the name.
        TempFile bad("shift.txt", c.content);
        const Result refused = runSobol({"points", "--shift", std::string("@") + bad.path()});
        EXPECT_EQ(refused.status, c.status);
        // A refused argument is explained on the first line and more text may follow, so only that
        // line is compared. Without a line end, substr would take the whole text.
        EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
                  "sobol: --shift @'" + bad.path() + "'" + c.message);
    }
    // Built from the path of an existing temporary file, so the folder is there and only the file
    // is missing, which makes the reason ENOENT.
    const std::string missing = file.path() + ".missing";
    const Result unread = runSobol({"points", "--shift", "@" + missing});
    // A file that cannot be read is status 1, whereas a readable file with the wrong words is
    // status 2, like any other bad argument.
    EXPECT_EQ(unread.status, 1);
    EXPECT_EQ(unread.err,
              "sobol: --shift @'" + missing + "': cannot be read: " + std::strerror(ENOENT) + "\n");
    // The same separators inline.
    const Result inline_ = runSobol({"points", "--shift", "0x1, 0x2 0x3"});
    EXPECT_EQ(inline_.status, 0) << inline_.err;
}

TEST(SobolPointsCommand, SeedShiftOfADimensionIgnoresTheDimensionCount) {
    const Result two = runSobol({"points", "--dims", "2", "--count", "4", "--shift", "7"});
    const Result five = runSobol({"points", "--dims", "5", "--count", "4", "--shift", "7"});
    std::istringstream a(two.out);
    std::istringstream b(five.out);
    std::string lineA;
    std::string lineB;
    while (std::getline(a, lineA) && std::getline(b, lineB)) {
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The added comma makes the last number end there too: without it 0.5 would also
        // match a line that goes on as 0.53.
        EXPECT_EQ(lineB.rfind(lineA + ",", 0), 0U) << lineA << " / " << lineB;
    }
}

TEST(SobolPointsCommand, OutputFileHoldsWhatStandardOutputWould) {
    // The file exists, empty, before the command runs, so this also covers writing to a path that
    // is already there.
    TempFile file("points.bin");
    const std::vector<std::string> args = {"points", "--dims",   "3",  "--count",
                                           "1000",   "--format", "f64"};
    // The arguments are copied before the option is added, so the second run differs from the
    // first in its destination only.
    auto toFile = args;
    toFile.insert(toFile.end(), {"--output", file.path()});
    const Result written = runSobol(toFile);
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(file.read(), runSobol(args).out);

    // The path goes on below a regular file, so no folder can exist there and the opening fails
    // whatever the user's permissions are.
    const Result unwritable =
        runSobol({"points", "--output", file.path() + "/no/such/folder/points.csv"});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot be opened for writing"), std::string::npos)
        << unwritable.err;
}

TEST(SobolPointsCommand, ProgressBarOnlyOnATerminalAndErasedAtTheEnd) {
    // 2000 points of 1000 dimensions take eight blocks.
    const std::vector<std::string_view> args = {"points", "--dims",   "1000", "--count",
                                                "2000",   "--format", "u64",  "--quiet"};
    for (const bool terminal : {false, true}) {
        std::ostringstream out;
        std::ostringstream err;
        // Called directly because runSobol always passes false for the terminal flag, the third
        // member of the streams argument.
        EXPECT_EQ(sobol::cli::run(args, {out, err, terminal}), 0);
        // The bar must not leak into the data: 2000 * 1000 words of 8 bytes are 16,000,000 bytes,
        // with or without a terminal.
        EXPECT_EQ(out.str().size(), 2000U * 1000U * 8U);
        const std::string bar = err.str();
        if (!terminal) {
            EXPECT_EQ(bar, "");
            continue;
        }
        EXPECT_NE(bar.find("] 100%"), std::string::npos) << bar;
        EXPECT_EQ(bar.back(), '\r');  // the last line is blanked, the cursor back at its start
    }
}

TEST(SobolPointsCommand, ReadsAUserDirectionFile) {
    // Two dimensions beyond the first: dimension 2 as published, dimension 3 changed.
    TempFile file("directions.txt", "d s a m_i\n2 1 0 1\n3 2 1 1 1\n");
    // Standard order makes index 2 use the second direction number alone. In dimension 3 that is
    // m_2 = 1, so the coordinate is 1/4; the built-in set has m_2 = 3 and would give 0.75, which
    // proves that the file was used.
    const Result r = runSobol({"points", "--directions", file.path(), "--dims", "3", "--count", "3",
                               "--order", "standard"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "0,0,0\n0.5,0.5,0.5\n0.25,0.75,0.25\n");

    // The two lines of the file describe dimensions 2 and 3, and dimension 1 needs no line, so the
    // set covers three dimensions and a fourth is refused.
    const Result tooMany = runSobol({"points", "--directions", file.path(), "--dims", "4"});
    EXPECT_EQ(tooMany.status, 2);
    EXPECT_NE(tooMany.err.find("cover dimensions 1 to 3"), std::string::npos) << tooMany.err;

    // Interlacing takes A dimensions of the set for each of its own.
    const Result pair =
        runSobol({"points", "--directions", file.path(), "--interlace", "2", "--dims", "2"});
    EXPECT_EQ(pair.err.substr(0, pair.err.find('\n')),
              "sobol: --dims 2: the direction numbers cover dimension 1 only interlaced with "
              "order 2 (3 before)");
    // Here not even one dimension can be made, so the message explains what interlacing needs
    // instead of naming a range. It also says that the 3 is the default, since the user never
    // typed it.
    const Result none = runSobol({"points", "--directions", file.path(), "--interlace", "4"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err.substr(0, none.err.find('\n')),
              "sobol: --dims 3 (the default): --interlace 4 makes each dimension from 4 "
              "dimensions of the set, and the direction numbers have only 3");

    TempFile bad("bad.txt", "d s a m_i\n2 1 0 1\n3 2 1 1 4\n");
    const Result rejected = runSobol({"points", "--directions", bad.path()});
    // A faulty direction file is status 1, unlike a faulty shift file, which is status 2. Nothing
    // goes to standard output, as the file is checked before any point is written.
    EXPECT_EQ(rejected.status, 1);
    EXPECT_EQ(rejected.err, "sobol: '" + bad.path() + "': line 3: m_2 = 4 is even\n");
    EXPECT_EQ(rejected.out, "");
}

TEST(SobolPointsCommand, LeapedRunsAreJudgedForBalance) {
    const std::string kWholeNet =
        ": the balance properties of Sobol' points require the count to be a power of 2 and the "
        "first index a multiple of it (--quiet silences this)\n";
    const std::string kLeaped =
        ": the balance properties of Sobol' points hold for 2^m consecutive indices from a "
        "multiple of 2^m, not for a leaped run; leave --leap out, and to split a run among "
        "processes give each a --shard of it (--quiet silences this)\n";
    struct Case {
        std::vector<std::string> args;
        // For a leaped run only the part with the indices; the ending kLeaped is added when
        // comparing. The other warnings are complete, and empty means that standard error must
        // stay empty.
        std::string warning;
    };
    // Up to three visited indices are listed, with dots when more follow. A leaped run gets the
    // leap warning alone, even with a count of 12 that would be warned about by itself. The last
    // case has a power of 2 as its count but starts at 8, which is no multiple of 16.
    const std::vector<Case> cases = {
        {{"--count", "16", "--leap", "1"}, "sobol: warning: --leap 1 visits indices 0, 2, 4, ..."},
        {{"--count", "2", "--first", "6", "--leap", "3"},
         "sobol: warning: --leap 3 visits indices 6, 10"},
        {{"--count", "12", "--leap", "2"}, "sobol: warning: --leap 2 visits indices 0, 3, 6, ..."},
        // Each shard of a leaped run: the whole run is judged.
        {{"--count", "16", "--leap", "1", "--shard", "2/2"},
         "sobol: warning: --leap 1 visits indices 0, 2, 4, ..."},
        // One point is one index: a net of 2^0 points, whatever the leap.
        {{"--count", "1", "--first", "5", "--leap", "7"}, ""},
        {{"--count", "16", "--leap", "0"}, ""},
        {{"--count", "16", "--leap", "1", "--quiet"}, ""},
        {{"--count", "12"}, "sobol: warning: 12 points from index 0" + kWholeNet},
        {{"--count", "16", "--first", "8"}, "sobol: warning: 16 points from index 8" + kWholeNet},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"points", "--dims", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(joined(args));
        const Result r = runSobol(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const bool leaped = c.warning.starts_with("sobol: warning: --leap");
        // The whole of standard error is compared, so a second warning or a missing ending fails
        // too.
        EXPECT_EQ(r.err, leaped ? c.warning + kLeaped : c.warning);
    }
    // What the warning is about: every point of the first 16 of leap 1 has its dimension 2 in
    // [0, 0.5), while the 16 of a block fill both halves alike.
    for (const std::string leap : {"0", "1"}) {
        const Result r =
            runSobol({"points", "--dims", "2", "--count", "16", "--leap", leap, "--format", "u64"});
        const Words got = words(r.out);
        ASSERT_EQ(got.size(), 32U);
        int upper = 0;
        for (std::size_t i = 1; i < got.size(); i += 2) {
            // The top bit of a word is worth 0.5, so it tells the upper half from the lower. The
            // odd positions are dimension 2. With leap 1 the even indices are visited, whose first
            // values there are 0, 0.25, 0.375 and 0.125.
            upper += static_cast<int>(got[i] >> 63);
        }
        EXPECT_EQ(upper, leap == "0" ? 8 : 0) << "--leap " << leap;
    }
}

TEST(SobolCommand, FileNamesInMessagesAreQuotedWithControlsEscaped) {
    // A name that would recolour the terminal, one with a C1 control (the one-byte CSI, in
    // UTF-8) and one with a byte that is no UTF-8: each in quotes, those bytes (and the quote)
    // as \xHH; other UTF-8, and the backslash, as they are.
    TempDir dir;
    struct Case {
        std::string name;
        std::string shown;
    };
    // Some literals are split in two because a hex escape takes in each hex digit that follows:
    // "\x9b2J" would read the 2, and "\xa9es" the e, as part of the escape.
    const std::vector<Case> cases = {
        {"\x1b[31mred", "\\x1b[31mred"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\xc2\\x9b2J"},
        {"bad\xff\xc0\xaf", "bad\\xff\\xc0\\xaf"},
        {"donn\xc3\xa9"
         "es 'x'\\",
         "donn\xc3\xa9"
         "es \\x27x\\x27\\"},
    };
    // The system's reason for refusing to open `file` (no such file, or on Windows a name it
    // cannot hold).
    const auto reason = [](const std::filesystem::path& file, const char* mode) {
        errno = 0;
        std::FILE* const stream = std::fopen(file.string().c_str(), mode);
        // Saved before the stream is closed and before any other call that may change errno.
        const int error = errno;
        if (stream != nullptr) {
            std::fclose(stream);
        }
        return std::string(std::strerror(error));
    };
    // The line that names `shown` between `before` and `after`, with the system's reason.
    const auto line = [](std::string_view before, std::string_view shown, std::string_view after,
                         std::string_view why) {
        std::string text = "sobol: ";
        text.append(before).append(shown).append(after).append(why).append("\n");
        return text;
    };
    // The character type of a path is wide on Windows, so the separator is converted to a plain
    // character before it is joined to narrow text.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    for (const auto& c : cases) {
#ifdef _WIN32
        // Windows hands a program its arguments through the code page, so a byte above 127 does
        // not reach it as the test wrote it.
        if (std::any_of(c.name.begin(), c.name.end(), [](char b) { return (b & 0x80) != 0; })) {
            continue;
        }
#endif
        // Nothing is created under this name, so each command below has to fail and to name it in
        // its message.
        const std::string path = (dir.path() / c.name).string();
        // The quote open. (Appended piece by piece: mingw's g++ 12 at -O3 takes "'" + a string
        // for an overlapping copy, -Wrestrict.)
        std::string shown = "'";
        // Joining an empty name to the folder adds the closing separator. The folder part is
        // expected unchanged and only the entry's name is in its escaped form.
        shown.append((dir.path() / "").string()).append(c.shown);
        SCOPED_TRACE(shown);
        // Uses the awkward name as a missing folder, so that --output fails as well; given as the
        // file itself, the name could simply be created on many systems.
        const std::filesystem::path inside = dir.path() / c.name / "x";
        const Result output = runSobol({"points", "--output", inside.string()});
        EXPECT_EQ(output.status, 1);
        EXPECT_EQ(output.err, line("", shown, separator + "x': cannot be opened for writing: ",
                                   reason(inside, "wb")));
        const std::string missing = reason(path, "rb");
        const Result directions = runSobol({"points", "--directions", path});
        EXPECT_EQ(directions.status, 1);
        EXPECT_EQ(directions.err, line("", shown, "': cannot be opened: ", missing));
        const Result shift = runSobol({"points", "--shift", "@" + path});
        EXPECT_EQ(shift.status, 1);
        EXPECT_EQ(shift.err, line("--shift @", shown, "': cannot be read: ", missing));
        // A message made elsewhere (the system's loader's) reaches the terminal escaped too.
        const Result module = runSobol({"matrix", "--dim", "2", "--bits", "3", "--module", path});
        EXPECT_EQ(module.status, 1);
        EXPECT_EQ(module.err.find('\x1b'), std::string::npos) << module.err;
        EXPECT_EQ(module.err.find("\xc2\x9b"), std::string::npos) << module.err;
    }
}

TEST(SobolCommand, BadArgumentsAreRefused) {
    // Shared by the runs whose last index reaches 2^53 or more, however they get there.
    const char* const kLastIndexMessage =
        "sobol: the last index, first + (count - 1) * (leap + 1), must be below 2^53 "
        "(9007199254740992)";
    struct Case {
        std::vector<std::string> args;
        const char* message;  // the first line of standard error
    };
    // The runs past the index limit miss it narrowly: 9007199254740985 + 7 and 2 + 2 *
    // 4503599627370495 are both exactly 2^53. The leap of 2^64 - 1 would wrap to a step of 0 in
    // 64-bit arithmetic and must still be refused. A negative number too long for 64 bits is
    // reported as negative, not as too large.
    const std::vector<Case> cases = {
        {{"points", "--bogus", "1"}, "sobol: points: unknown option '--bogus'"},
        {{"points", "extra"}, "sobol: points: unexpected argument 'extra'"},
        {{"points", "--dims"}, "sobol: --dims needs a value"},
        {{"points", "--dims", "3", "--dims", "4"}, "sobol: --dims is given more than once"},
        {{"points", "--dims", "21202"},
         "sobol: --dims 21202: the direction numbers cover dimensions 1 to 21201"},
        {{"points", "--dims", "0"},
         "sobol: --dims 0 is no dimensions: give 1 or more (the direction numbers cover "
         "dimensions 1 to 21201)"},
        {{"tvalues", "--dims", "0"},
         "sobol: --dims 0 is no dimensions: give 1 or more (the direction numbers cover "
         "dimensions 1 to 21201)"},
        {{"points", "--count", "0"}, "sobol: --count must be at least 1"},
        {{"points", "--count", "-5"},
         "sobol: --count: '-5' is negative; --count takes a whole number"},
        {{"points", "--scramble", "owen", "--seed", "-1"},
         "sobol: --seed: '-1' is negative; --seed takes a whole number"},
        {{"points", "--threads", "-99999999999999999999"},
         "sobol: --threads: '-99999999999999999999' is negative; --threads takes a whole number"},
        {{"points", "--count", "+5"},
         "sobol: --count: '+5' has a sign; write the whole number without it"},
        {{"points", "--count", "+"}, "sobol: --count: '+' is not a whole number"},
        {{"points", "--count", "-"}, "sobol: --count: '-' is not a whole number"},
        {{"points", "--count", "--5"}, "sobol: --count: '--5' is not a whole number"},
        {{"points", "--count", "-0"}, "sobol: --count: '-0' is not a whole number"},
        {{"points", "--leap", "x"}, "sobol: --leap: 'x' is not a whole number"},
        {{"points", "--leap=1.5"}, "sobol: --leap: '1.5' is not a whole number"},
        {{"points", "--leap", ""}, "sobol: --leap: '' is not a whole number"},
        {{"points", "--first", "99999999999999999999"},
         "sobol: --first: '99999999999999999999' is too large"},
        {{"points", "--first", "9007199254740985", "--count", "8"}, kLastIndexMessage},
        {{"points", "--leap", "18446744073709551615", "--count", "2"}, kLastIndexMessage},
        {{"points", "--first", "9007199254740992", "--count", "1"}, kLastIndexMessage},
        {{"points", "--leap", "9007199254740991", "--count", "2"}, kLastIndexMessage},
        {{"points", "--first", "2", "--leap", "4503599627370494", "--count", "3"},
         kLastIndexMessage},
        {{"points", "--help=yes"}, "sobol: --help takes no value"},
        {{"--help=yes"}, "sobol: --help takes no value"},
        {{"points", "--output", ""}, "sobol: --output needs a path"},
        {{"plot", "--directions="}, "sobol: --directions needs a path"},
        {{"matrix", "--dim", "2", "--bits", "4", "--module", ""}, "sobol: --module needs a path"},
        {{"points", "--order", "random"}, "sobol: --order: 'random' is not gray or standard"},
        {{"points", "--format", "json"}, "sobol: --format: 'json' is not csv, tsv, u64 or f64"},
        {{"points", "--shift", "seven"}, "sobol: --shift: 'seven' is not a whole number"},
        {{"points", "--shift", "0x1,0xg,0x3"},
         "sobol: --shift: '0xg' is not a hex word such as 0x8000000000000000"},
        {{"points", "--shift", "0x1,0x2"}, "sobol: --shift: 2 hex words for 3 dimensions"},
        {{"points", "--shift", "0x11111111111111111,0x1,0x1"},
         "sobol: --shift: '0x11111111111111111' is not a hex word such as 0x8000000000000000"},
        {{"nonsense"}, "sobol: unknown command 'nonsense'"},
        {{"plot", "--x", "0"},
         "sobol: --x 0 is not a dimension: they count from 1 (the direction numbers cover "
         "dimensions 1 to 21201)"},
        {{"tvalues", "--dims", "1"},
         "sobol: --dims 1 has no pairs of dimensions to measure: give --dims 2 or more"},
        {{"tvalues", "--dims", "2", "--projections", "3"},
         "sobol: --dims 2 has no triples of dimensions to measure: give --dims 3 or more"},
        {{"--version", "points"}, "sobol: --version takes no arguments"},
        {{"plot", "--count", "1048577"}, "sobol: --count 1048577 is above the limit of 1048576"},
        {{"plot", "--grid", "11"}, "sobol: --grid 11 is above 10"},
        {{"plot", "--dims", "2"}, "sobol: plot: unknown option '--dims'"},
        {{"matrix", "--dim", "3"}, "sobol: matrix needs --bits N"},
        {{"matrix", "--bits", "8"}, "sobol: matrix needs --dim K"},
        {{"matrix", "--dim", "3", "--bits", "65"}, "sobol: --bits 65 is not between 1 and 64"},
        {{"matrix", "--dim", "21202", "--bits", "8"},
         "sobol: --dim 21202: the direction numbers cover dimensions 1 to 21201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const Result r = runSobol(c.args);
        EXPECT_EQ(r.status, 2);
        // Arguments are judged before any output, so a script reading the output never gets part
        // of a run that is then refused.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
    }
    // No command at all: the usage, on standard error.
    const Result none = runSobol({});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: sobol"), std::string::npos);
}

TEST(SobolCommand, HelpGoesToStandardOutput) {
    for (const std::string command : {"points", "plot", "matrix"}) {
        const Result r = runSobol({command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: sobol " + command, 0), 0U) << r.out;
        // What a direction file holds, where a user looks for it: every format of the
        // library's table, by the first line that names it.
        EXPECT_NE(r.out.find("the header line of joekuo"), std::string::npos) << r.out;
        // The loop begins at 1, as the first entry has no quoted name to look for. The others must
        // appear as a header line in quotes, with "# " before the name.
        for (std::size_t i = 1; i < sobol::kDirectionFormats.size(); ++i) {
            const std::string named = "\"# " + std::string(sobol::kDirectionFormats[i].name) + "\"";
            EXPECT_NE(r.out.find(named), std::string::npos) << named << " in\n" << r.out;
        }
    }
}

// The elements of an SVG plot that the tests read.
struct Circle {
    // Centre and radius in the units of the drawing, where y grows downwards.
    double cx;
    double cy;
    double r;
};

// The number in attribute `name` of the element that starts at `pos`.
double attribute(const std::string& svg, std::size_t pos, std::string_view name) {
    // The space before the name keeps a search for x from stopping at cx, and the quote after it
    // keeps a short name from matching the start of a longer one.
    const std::size_t at = svg.find(std::string(" ").append(name).append("=\""), pos);
    // The search runs on past the end of the element, so an attribute found behind its closing
    // bracket belongs to a later one and counts as a failure.
    EXPECT_LT(at, svg.find('>', pos)) << name;
    // Three characters besides the name are skipped: the space, the equals sign and the opening
    // quote. The conversion stops by itself at the closing quote.
    return std::strtod(svg.c_str() + at + name.size() + 3, nullptr);
}

// The positions at which `start` occurs, in document order. Callers end a tag with a space, so
// that "<line " does not match a longer tag name; tick labels are found the same way.
std::vector<std::size_t> elements(const std::string& svg, std::string_view start) {
    std::vector<std::size_t> found;
    for (auto pos = svg.find(start); pos != std::string::npos; pos = svg.find(start, pos + 1)) {
        found.push_back(pos);
    }
    return found;
}

std::vector<Circle> circles(const std::string& svg) {
    std::vector<Circle> found;
    for (const std::size_t pos : elements(svg, "<circle ")) {
        found.push_back(
            {attribute(svg, pos, "cx"), attribute(svg, pos, "cy"), attribute(svg, pos, "r")});
    }
    return found;
}

TEST(SobolPlotCommand, DrawsEveryPointOverTheGrid) {
    const Result r = runSobol({"plot", "--count", "256"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("<?xml", 0), 0U);
    EXPECT_TRUE(r.out.ends_with("</svg>\n"));
    EXPECT_EQ(circles(r.out).size(), 256U);
    // 256 points: grid 2^-4, so 15 inner lines each way.
    const std::vector<std::size_t> lines = elements(r.out, "<line ");
    // This also guards the reads of lines[0] and lines[1] below, which rely on the order of
    // drawing: a vertical line first, then a horizontal one.
    ASSERT_EQ(lines.size(), 30U);
    // The plot area, from the first vertical and the first horizontal grid line.
    const double top = attribute(r.out, lines[0], "y1");
    const double bottom = attribute(r.out, lines[0], "y2");
    const double left = attribute(r.out, lines[1], "x1");
    EXPECT_EQ(bottom - top, 512);
    EXPECT_EQ(attribute(r.out, lines[1], "x2") - left, 512);
    // The plot shows the stratification: each of the 16 x 16 squares holds one point.
    std::vector<int> perCell(256, 0);
    for (const Circle& c : circles(r.out)) {
        // A cell is 512 / 16 = 32 units wide, so a centre 100 units from the left edge gives 3.125
        // and falls in column 3.
        const auto i = static_cast<int>((c.cx - left) / 512 * 16);
        // Measured up from the bottom edge, since the drawing's y runs downwards while the
        // coordinate grows upwards.
        const auto j = static_cast<int>((bottom - c.cy) / 512 * 16);
        ASSERT_TRUE(i >= 0 && i < 16 && j >= 0 && j < 16) << c.cx << ", " << c.cy;
        ++perCell[(static_cast<std::size_t>(i) * 16) + static_cast<std::size_t>(j)];
    }
    // 256 points in 256 cells with exactly one in each: a doubled cell would leave another empty
    // and lower this count twice.
    EXPECT_EQ(std::count(perCell.begin(), perCell.end(), 1), 256);
}

TEST(SobolPlotCommand, StaysReadableAtEveryCount) {
    for (const std::uint64_t count : {1U, 256U, 4096U, 65536U}) {
        SCOPED_TRACE(count);
        const Result r = runSobol({"plot", "--count", std::to_string(count)});
        ASSERT_EQ(r.status, 0) << r.err;
        // The frame: the one rectangle drawn as an outline.
        const std::size_t frame = r.out.rfind("<rect ", r.out.find("fill=\"none\""));
        ASSERT_NE(frame, std::string::npos);
        const double x = attribute(r.out, frame, "x");
        const double y = attribute(r.out, frame, "y");
        const double width = attribute(r.out, frame, "width");
        const double height = attribute(r.out, frame, "height");
        // Every point whole inside the frame, the one at 0 (the first) included.
        const std::vector<Circle> points = circles(r.out);
        ASSERT_EQ(points.size(), count);
        double area = 0;
        std::size_t outside = 0;
        for (const Circle& c : points) {
            // Tests the edge of each circle and not its centre, so a dot at coordinate 0 must be
            // drawn far enough inside to keep its radius within the frame.
            outside += c.cx - c.r < x || c.cx + c.r > x + width || c.cy - c.r < y ||
                               c.cy + c.r > y + height
                           ? 1
                           : 0;
            // Overlaps are counted twice, so the sum is an upper bound on the area covered, and
            // the limit below holds for the picture as well.
            area += 3.14159265358979 * c.r * c.r;
        }
        EXPECT_EQ(outside, 0U);
        // However many points, they cover at most a quarter of the plot: it never turns solid.
        EXPECT_LE(area, width * height / 4);
        // Tick values on both axes, and the title as text that the picture shows.
        for (const char* tick : {">0<", ">0.5<", ">1<"}) {
            EXPECT_EQ(elements(r.out, tick).size(), 2U) << tick;
        }
        const std::string title = "Sobol points 0 to " + std::to_string(count - 1);
        // The search begins after the closing title tag because the SVG's own title has the same
        // words, and a viewer does not draw those inside the picture.
        EXPECT_NE(r.out.find(">" + title, r.out.find("</title>")), std::string::npos);
    }
}

TEST(SobolPlotCommand, TheTitleNamesHowTheSetWasMade) {
    // The title line and the line under it, and the SVG's own title: both lines.
    struct Case {
        std::vector<std::string> args;
        std::string subtitle;  // empty: no second line
    };
    // A second line appears only when something differs from the plain set, so naming --scramble
    // none adds nothing. The parts come in a fixed order, the leap first, then the interlacing,
    // then the scramble, and words given by hand are mentioned without being listed.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"--scramble", "owen", "--seed", "7"}, "scramble owen with seed 7"},
        {{"--scramble", "none"}, ""},
        {{"--shift", "42"}, "digital shift with seed 42"},
        {{"--shift", "0x1,0x2"}, "digital shift by the words given"},
        {{"--interlace", "2", "--scramble", "lms+shift", "--seed", "3", "--leap", "1"},
         "leap 1, interlaced with order 2, scramble lms+shift with seed 3"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"plot", "--count", "16"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(joined(args));
        const Result r = runSobol(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string last = c.args.size() > 4 ? "30" : "15";  // 15 points on, or 15 leaps of 2
        const std::string title = "Sobol points 0 to " + last + ", dimensions 1 and 2";
        EXPECT_NE(r.out.find("font-size=\"16\">" + title + "</text>"), std::string::npos);
        // The SVG's own title is a single text, so the two lines are joined there with a comma.
        const std::string full = c.subtitle.empty() ? title : title + ", " + c.subtitle;
        EXPECT_NE(r.out.find("<title>" + full + "</title>"), std::string::npos) << r.out;
        // With no subtitle the search is for an empty text element of that size, which must not be
        // there: the line is left out, not drawn empty.
        EXPECT_EQ(r.out.find("font-size=\"12\">" + c.subtitle + "</text>") != std::string::npos,
                  !c.subtitle.empty());
    }
    // A drawn seed is named too: the one told on standard error.
    const Result drawn = runSobol({"plot", "--count", "16", "--scramble", "owen"});
    ASSERT_TRUE(drawn.err.starts_with("sobol: --seed ")) << drawn.err;
    // The prefix is 14 characters long and a line end closes the message, so 15 characters less
    // than the whole are the seed. This works only while the seed is the one thing reported.
    const std::string seed = drawn.err.substr(14, drawn.err.size() - 15);
    EXPECT_NE(drawn.out.find(">scramble owen with seed " + seed + "</text>"), std::string::npos);
}

TEST(SobolMatrixCommand, PrintsTheGeneratorMatrixThroughTheModule) {
    // Dimension 3 has m_1 ... m_8 = 1 3 3 9 29 23 71 197: column j holds m_(j+1) in its
    // j + 1 top bits, so the matrix is upper triangular with a unit diagonal.
    const Result r = runSobol({"matrix", "--dim", "3", "--bits", "8"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "1 1 0 1 1 0 1 1\n"
              "0 1 1 0 1 1 0 1\n"
              "0 0 1 0 1 0 0 0\n"
              "0 0 0 1 0 1 0 0\n"
              "0 0 0 0 1 1 1 0\n"
              "0 0 0 0 0 1 1 1\n"
              "0 0 0 0 0 0 1 0\n"
              "0 0 0 0 0 0 0 1\n");
    // The smallest size allowed: one entry, with no space after it.
    const Result one = runSobol({"matrix", "--dim", "1", "--bits", "1"});
    EXPECT_EQ(one.out, "1\n");
}

TEST(SobolMatrixCommand, AMissingModuleIsAnError) {
    const Result r =
        runSobol({"matrix", "--dim", "2", "--bits", "4", "--module", "no/such/module.file"});
    EXPECT_EQ(r.status, 1);
    // The rest of the message depends on the platform's loader, so only the path that the user
    // gave is looked for.
    EXPECT_NE(r.err.find("no/such/module.file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
