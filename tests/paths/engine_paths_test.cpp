// The fused paths of an engine's points against Engine::normal then BrownianMotion::transform,
// bit for bit, for every construction, factors and orderings, run shapes and thread counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "paths/brownian_motion.hpp"

namespace {

using sobol::BrownianMotion;
using sobol::BrownianMotionOptions;
using sobol::Engine;
using sobol::EngineOptions;
using sobol::FactorOrdering;
using sobol::PathConstruction;
using sobol::Scramble;
using Doubles = std::vector<double>;

bool sameBits(const Doubles& a, const Doubles& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 8) == 0;
}

// Counts from 1, as a time of 0 is refused by the bridge. For m = 12 and end = 2 the times run
// from 2 / 12 to 24 / 12 = 2.
std::vector<double> equalSteps(std::uint64_t m, double end) {
    std::vector<double> times;
    for (std::uint64_t j = 1; j <= m; ++j) {
        times.push_back(end * static_cast<double>(j) / static_cast<double>(m));
    }
    return times;
}

struct Case {
    const char* name;
    BrownianMotionOptions motion;
    EngineOptions engine;  // dims set from the motion
};

// Members left out of the braces keep their defaults, so a case names only what it varies.
std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"bridge, 64 steps", {.times = equalSteps(64, 1.0)}, {.seed = 3}});
    // An unscrambled Sobol sequence starts at the origin, where the inverse normal distribution
    // has no finite value; the runs from index 0 include that point.
    all.push_back({"bridge, plain points (point 0 finite)",
                   {.times = {0.1, 0.3, 0.35, 1.2, 2.0}},
                   {.scramble = Scramble::kNone}});
    all.push_back(
        {"standard, owen, standard order",
         {.times = equalSteps(12, 2.0), .construction = PathConstruction::kStandard},
         {.scramble = Scramble::kOwen, .seed = 9, .order = sobol::IndexOrder::kStandard}});
    all.push_back({"pca, three factors, diagonal",
                   {.times = equalSteps(16, 1.0),
                    .construction = PathConstruction::kPca,
                    .factors = 3,
                    .correlation = {1, 0.4, -0.2, 0.4, 1, 0.1, -0.2, 0.1, 1},
                    .drift = {0.05},
                    .diffusion = {0.2, 0.3, 0.1}},
                   {.seed = 5}});
    all.push_back({"bridge, two factors, by steps",
                   {.times = equalSteps(9, 1.0),
                    .factors = 2,
                    .correlation = {1, 0.5, 0.5, 1},
                    .ordering = FactorOrdering::kSteps},
                   {.scramble = Scramble::kLmsShift, .seed = 1}});
    return all;
}

TEST(EnginePaths, AreTheEnginesNormalsThenTransformBitForBit) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const BrownianMotion motion(c.motion);
        const std::uint64_t d = motion.dimensions();
        EngineOptions options = c.engine;
        // A motion refuses an engine whose column count is not its own number of normals: 16 steps
        // of 3 factors need 48.
        options.dims = d;
        // Runs of one piece, of a few pieces with a short last one, and a leap.
        for (const sobol::IndexRun run :
             {sobol::IndexRun{0, 5, 0}, sobol::IndexRun{0, 20000, 0},
              sobol::IndexRun{1000, 9001, 0}, sobol::IndexRun{7, 3000, 2}}) {
            const Engine engine(options);
            Doubles normals(run.count * d);
            engine.normalAt(run, normals.data(), sobol::Layout::rowMajor(d));
            Doubles want(run.count * d);
            motion.transform(normals.data(), want.data(), run.count);
            for (const unsigned threads : {1U, 2U, 5U}) {
                // Filled with -1 so that paths left unwritten show up in the comparison.
                Doubles paths(run.count * d, -1.0);
                EXPECT_TRUE(motion.pathsAt(engine, run, paths.data(), {.threads = threads}));
                EXPECT_TRUE(sameBits(paths, want)) << "run from " << run.first << " of "
                                                   << run.count << ", " << threads << " threads";
            }
        }
        // The sequence: two calls move the engine as normal() does.
        Engine engine(options);
        // A second engine from the same options, not a copy of the first one's state, so it starts
        // at the first point as well.
        Engine copy(options);
        Doubles paths(3000 * d);
        motion.random(engine, 1000, paths.data());
        // The second call must go on at point 1000, and its paths are stored after the first 1000
        // rows of d values.
        motion.random(engine, 2000, paths.data() + 1000 * d);
        EXPECT_EQ(engine.numGenerated(), 3000U);
        Doubles normals(3000 * d);
        // One call for 3000 against two of 1000 and 2000: the split must not show in the values.
        copy.normal(3000, normals.data());
        Doubles want(3000 * d);
        motion.transform(normals.data(), want.data(), 3000);
        EXPECT_TRUE(sameBits(paths, want));
    }
}

// The sentinel 7.0 in the buffer shows that a refusal comes before the first write, and
// numGenerated that it leaves the engine where it was.
TEST(EnginePaths, RefuseAnEngineOfOtherDimensionsOrARunPastItsEndBeforeWriting) {
    const BrownianMotion motion({.times = {0.5, 1.0}, .factors = 2});
    Doubles paths(32, 7.0);  // 8 paths of 4 normals
    Engine three({.dims = 3});
    try {
        motion.random(three, 8, paths.data());
        ADD_FAILURE() << "an engine of 3 columns for 4 normals was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("the engine has 3 columns, and a path takes 4"),
                  std::string::npos)
            << e.what();
    }
    Engine small({.dims = 4, .bits = 2});  // 4 points
    EXPECT_THROW(motion.random(small, 5, paths.data()), std::out_of_range);
    // The run has only 2 points, fewer than the engine's 4, but its leap carries the second one
    // past the last index, 3. A check of the count alone would let it through.
    EXPECT_THROW(motion.pathsAt(small, {1, 2, 2}, paths.data()), std::out_of_range);
    EXPECT_EQ(small.numGenerated(), 0U);
    for (const double v : paths) {
        EXPECT_EQ(v, 7.0);
    }
    // A stop asked for before the first piece writes nothing.
    const Engine engine({.dims = 4});
    // keepGoing says no at its first call, and pathsAt reports the unfinished run by returning
    // false, not by throwing.
    EXPECT_FALSE(
        motion.pathsAt(engine, {0, 8, 0}, paths.data(), {.keepGoing = [] { return false; }}));
    EXPECT_EQ(paths[0], 7.0);
}

}  // namespace
