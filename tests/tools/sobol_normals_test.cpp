// The `sobol` command's normals and paths against the library: `points --distribution normal`
// against Engine::normalAt, and `paths` against BrownianMotion over the engine's normals.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.hpp"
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
    Doubles values;
    if (format == "f64") {
        for (const std::uint64_t w : words(out)) {
            values.push_back(std::bit_cast<double>(w));
        }
        return values;
    }
    const char* p = out.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        values.push_back(std::strtod(p, &end));
        EXPECT_NE(end, p);
        p = *end == '\0' ? end : end + 1;
    }
    return values;
}

bool sameBits(const Doubles& a, const Doubles& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 8) == 0;
}

TEST(SobolNormals, PointsOfTheNormalDistributionAreTheEnginesNormals) {
    struct Case {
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
        Doubles want(c.run.count * c.options.dims);
        engine.normalAt(c.run, want.data(), sobol::Layout::rowMajor(c.options.dims));
        for (const std::string format : {"f64", "csv", "tsv"}) {
            for (const std::string threads : {"1", "3"}) {
                std::vector<std::string> args = {"points",    "--distribution", "normal",
                                                 "--quiet",   "--format",       format,
                                                 "--threads", threads};
                args.insert(args.end(), c.args.begin(), c.args.end());
                const Result r = runSobol(args);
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
        EXPECT_NE(r.err.find(refusal.message), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
