// The `sobol` command's normals and paths against the library: `points --distribution normal`
// against Engine::normalAt, and `paths` against BrownianMotion over the engine's normals, with
// the progress bar of a long run.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "paths/brownian_motion.hpp"
#include "tests/tools/command_support.hpp"

namespace {

using namespace sobol_command_test;
using Doubles = std::vector<double>;
using sobol::Engine;
using sobol::EngineOptions;
using sobol::IndexOrder;
using sobol::Scramble;

// The f64 records of an output, or the numbers of its text (the shortest form that reads back).
Doubles numbers(const std::string& out, const std::string& format) {
    // Both branches return a flat list in output order, so callers compare values and their order
    // but not where the rows break.
    Doubles values;
    if (format == "f64") {
        for (const std::uint64_t w : words(out)) {
            // The word's bits are taken over unchanged; a conversion by value would turn the
            // integer into a different number.
            values.push_back(std::bit_cast<double>(w));
        }
        return values;
    }
    // c_str() ends in a zero byte, which is where both the loop and strtod stop. For "0.5,1\n" the
    // loop reads 0.5, steps over the comma, reads 1, steps over the newline and ends. One
    // separator is skipped whatever it is, so csv and tsv share this code.
    const char* p = out.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        values.push_back(std::strtod(p, &end));
        // strtod leaves end at p when it finds no number, so a header or an empty field fails
        // here. The loop still moves on by one character and therefore terminates.
        EXPECT_NE(end, p);
        // At the terminator p stays put, since one step more would read past the string.
        p = *end == '\0' ? end : end + 1;
    }
    return values;
}

// Compares representations, not values: 0.0 and -0.0 differ here, while a NaN equals a NaN of the
// same bits, the reverse of == on doubles. The sizes are compared first, so memcmp never reads
// beyond the shorter vector; 8 is the size of a double in bytes.
bool sameBits(const Doubles& a, const Doubles& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 8) == 0;
}

// The expected values are computed once for each case, then six runs of the command, three formats
// by two thread counts, must reproduce them bit for bit. This holds the text formats to an exact
// round trip and the result to independence from the number of threads.
TEST(SobolNormals, PointsOfTheNormalDistributionAreTheEnginesNormals) {
    struct Case {
        // The options and the run below describe the same points as these arguments, so a change
        // to one side needs the same change to the other.
        std::vector<std::string> args;
        EngineOptions options;
        sobol::IndexRun run;
    };
    const std::vector<Case> cases = {
        // Point 0 of the plain run, whose half-open value is 0.
        {{"--dims", "5", "--count", "3000"}, {.dims = 5, .scramble = Scramble::kNone}, {0, 3000}},
        {{"--dims", "1", "--count", "5000", "--first", "77"},
         {.dims = 1, .scramble = Scramble::kNone},
         {77, 5000}},
        {{"--dims", "6", "--count", "4096", "--scramble", "lms+shift", "--seed", "11"},
         {.dims = 6, .scramble = Scramble::kLmsShift, .seed = 11},
         {0, 4096}},
        {{"--dims", "3", "--count", "2000", "--scramble", "owen", "--seed", "5", "--order",
          "standard"},
         {.dims = 3, .scramble = Scramble::kOwen, .seed = 5, .order = IndexOrder::kStandard},
         {0, 2000}},
        {{"--dims", "40", "--count", "1000", "--leap", "2", "--scramble", "lms", "--seed", "3"},
         {.dims = 40, .scramble = Scramble::kLms, .seed = 3},
         {0, 1000, 2}},
    };
    for (const Case& c : cases) {
        const Engine engine(c.options);
        // One double for each coordinate of each point: the first case needs 3000 * 5 = 15000.
        Doubles want(c.run.count * c.options.dims);
        // Row-major order puts the coordinates of a point side by side, point after point, which
        // is the order the numbers are read back in.
        engine.normalAt(c.run, want.data(), sobol::Layout::rowMajor(c.options.dims));
        for (const std::string format : {"f64", "csv", "tsv"}) {
            for (const std::string threads : {"1", "3"}) {
                std::vector<std::string> args = {"points",    "--distribution", "normal",
                                                 "--quiet",   "--format",       format,
                                                 "--threads", threads};
                args.insert(args.end(), c.args.begin(), c.args.end());
                const Result r = runSobol(args);
                // A failed run ends the whole test here, as its output would only add a misleading
                // mismatch.
                ASSERT_EQ(r.status, 0) << joined(args) << ": " << r.err;
                EXPECT_TRUE(sameBits(numbers(r.out, format), want)) << joined(args);
            }
        }
    }
}

TEST(SobolNormals, TheUniformDistributionIsTheDefaultAndTheRefusalsNameTheOption) {
    const Result plain = runSobol({"points", "--count", "16"});
    const Result uniform = runSobol({"points", "--count", "16", "--distribution", "uniform"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, uniform.out);
    struct Refusal {
        // Only what follows `points`; the loop puts the command's name in front.
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {{"--distribution", "gauss"}, "--distribution: 'gauss' is not uniform or normal"},
        {{"--distribution", "normal", "--format", "u64", "--output", "/dev/null"},
         "--distribution: the u64 format writes the 64-bit coordinates"},
        {{"--distribution", "normal", "--interval", "open"},
         "--interval 'open' with --distribution normal"},
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> args = {"points"};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());
        const Result r = runSobol(args);
        EXPECT_EQ(r.status, 2) << joined(args);
        // The message is looked for as a part of the error output, so other text may surround it.
        EXPECT_NE(r.err.find(refusal.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// Times end * j / m for j = 1 to m, without time 0: equalSteps(10, 2.5) gives 0.25, 0.5 and so on
// to 2.5. The product is taken before the quotient; another order can round differently in the
// last bit, and the paths made from these times are compared bit for bit.
std::vector<double> equalSteps(std::uint64_t m, double end) {
    std::vector<double> times;
    for (std::uint64_t j = 1; j <= m; ++j) {
        times.push_back(end * static_cast<double>(j) / static_cast<double>(m));
    }
    return times;
}

TEST(SobolPaths, ThePathsAreThoseOfBrownianMotionOverTheEngine) {
    using sobol::BrownianMotion;
    using sobol::FactorOrdering;
    using sobol::PathConstruction;
    struct Case {
        std::vector<std::string> args;
        sobol::BrownianMotionOptions motion;
        EngineOptions engine;  // dims from the motion
        sobol::IndexRun run;
    };
    // The expected options are written out in full where the command takes a short form:
    // `--correlation 0.3` with three factors stands for the 3 by 3 matrix with 1 on the diagonal
    // and 0.3 elsewhere.
    const std::vector<Case> cases = {
        {{"--steps", "64", "--count", "4096"},
         {.times = equalSteps(64, 1.0)},
         {.scramble = Scramble::kNone},
         {0, 4096}},
        {{"--steps", "10", "--t-final", "2.5", "--construction", "standard", "--count", "1000",
          "--first", "5", "--scramble", "owen", "--seed", "3"},
         {.times = equalSteps(10, 2.5), .construction = PathConstruction::kStandard},
         {.scramble = Scramble::kOwen, .seed = 3},
         {5, 1000}},
        {{"--times",        "0.1,0.25,0.3,1.5",
          "--construction", "pca",
          "--factors",      "3",
          "--correlation",  "0.3",
          "--drift",        "0.05",
          "--diffusion",    "0.2,0.3,0.4",
          "--count",        "3000",
          "--scramble",     "lms+shift",
          "--seed",         "8",
          "--order",        "standard"},
         {.times = {0.1, 0.25, 0.3, 1.5},
          .construction = PathConstruction::kPca,
          .factors = 3,
          .correlation = {1, 0.3, 0.3, 0.3, 1, 0.3, 0.3, 0.3, 1},
          .drift = {0.05},
          .diffusion = {0.2, 0.3, 0.4}},
         {.scramble = Scramble::kLmsShift, .seed = 8, .order = IndexOrder::kStandard},
         {0, 3000}},
        {{"--steps", "5", "--factors", "2", "--correlation", "1,-0.4,-0.4,1", "--ordering", "steps",
          "--count", "700", "--leap", "1", "--scramble", "shift", "--seed", "2"},
         {.times = equalSteps(5, 1.0),
          .factors = 2,
          .correlation = {1, -0.4, -0.4, 1},
          .ordering = FactorOrdering::kSteps},
         {.scramble = Scramble::kShift, .seed = 2},
         {0, 700, 1}},
    };
    for (const Case& c : cases) {
        const BrownianMotion motion(c.motion);
        EngineOptions options = c.engine;
        // The motion decides how many dimensions its paths consume, so it is built first and the
        // engine's options are completed from it.
        options.dims = motion.dimensions();
        Doubles want(c.run.count * motion.dimensions());
        // want holds the expected paths only if this call succeeds, so a failure stops the test
        // before any comparison.
        ASSERT_TRUE(motion.pathsAt(Engine(options), c.run, want.data()));
        for (const std::string format : {"f64", "csv"}) {
            for (const std::string threads : {"1", "3"}) {
                std::vector<std::string> args = {"paths", "--format", format, "--threads", threads};
                args.insert(args.end(), c.args.begin(), c.args.end());
                const Result r = runSobol(args);
                ASSERT_EQ(r.status, 0) << joined(args) << ": " << r.err;
                EXPECT_TRUE(sameBits(numbers(r.out, format), want)) << joined(args);
            }
        }
    }
}

// Calls the command's entry point directly with string streams, because the terminal flag has to
// be set by hand for each case.
TEST(SobolPaths, ProgressBarOnlyOnATerminalAndForMoreThanOneChunk) {
    // Paths of 512 steps: a chunk holds 256 of them, so 1024 paths take four and 256 one.
    struct Case {
        const char* count;
        bool terminal;
        bool bar;
    };
    // The first two cases differ only in the terminal flag, the last two only in the number of
    // paths, so each condition for the bar is tested alone.
    for (const Case& c :
         {Case{"1024", false, false}, Case{"1024", true, true}, Case{"256", true, false}}) {
        const std::vector<std::string_view> args = {"paths", "--steps",  "512", "--count",
                                                    c.count, "--format", "f64"};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(sobol::cli::run(args, {out, err, c.terminal}), 0) << err.str();
        // One double for each step of each path: 1024 * 512 * 8 = 4194304 bytes. The exact size
        // also shows that nothing of the bar reaches the standard output.
        EXPECT_EQ(out.str().size(), std::stoull(c.count) * 512U * 8U);
        const std::string bar = err.str();
        SCOPED_TRACE(std::string(c.count) + (c.terminal ? " on a terminal" : ""));
        if (!c.bar) {
            EXPECT_EQ(bar, "");
            // Without a bar the string is expected to be empty, and back() on an empty string is
            // undefined.
            continue;
        }
        EXPECT_NE(bar.find("] 100%"), std::string::npos) << bar;
        EXPECT_EQ(bar.back(), '\r');  // the last line is blanked, the cursor back at its start
    }
}

// Each refusal must exit with status 2, put its message on the error stream and leave the standard
// output empty, so no partial paths come out before the arguments are rejected.
TEST(SobolPaths, RefusalsNameTheOption) {
    struct Refusal {
        std::vector<std::string> args;
        std::string message;
    };
    // The cases cover missing and conflicting times, values out of range or unreadable, unknown
    // names, and a correlation list whose length does not fit the factors: two factors take a
    // single value or 2 * 2 = 4, not 3. The last one has well-formed options but asks for more
    // dimensions than the direction numbers cover.
    const std::vector<Refusal> refusals = {
        {{}, "give the times of the paths"},
        {{"--times", "1,2", "--steps", "4"}, "--times and --steps or --t-final"},
        {{"--steps", "0"}, "--steps 0"},
        {{"--steps", "4", "--t-final", "-1"}, "--t-final '-1': the last time must be above 0"},
        {{"--times", "0.5,x"}, "--times: 'x' is not a finite number"},
        {{"--times", "1,0.5"}, "must be above"},
        {{"--steps", "4", "--construction", "brownian"},
         "--construction: 'brownian' is not bridge, pca or standard"},
        {{"--steps", "4", "--ordering", "time"}, "--ordering: 'time' is not diagonal"},
        {{"--steps", "4", "--factors", "0"}, "--factors 0 is not between 1 and 65536"},
        {{"--steps", "4", "--factors", "2", "--correlation", "1,2,3"},
         "--correlation: 3 values for 2 factors"},
        {{"--steps", "4", "--factors", "2", "--correlation", "1.5"}, "is not a correlation"},
        {{"--steps", "4", "--format", "u64"}, "--format: 'u64' is not csv, tsv or f64"},
        {{"--steps", "30000"}, "the direction numbers cover dimensions 1 to"},
    };
    for (const Refusal& refusal : refusals) {
        std::vector<std::string> args = {"paths"};
        args.insert(args.end(), refusal.args.begin(), refusal.args.end());
        const Result r = runSobol(args);
        EXPECT_EQ(r.status, 2) << joined(args);
        EXPECT_NE(r.err.find(refusal.message), std::string::npos) << joined(args) << ": " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
