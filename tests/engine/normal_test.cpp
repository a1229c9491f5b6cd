// The engine's normals: bit for bit ndtri of the engine's own doubles of the open interval, for
// every kind of run, layout and thread count; finite at every point, point 0 and the edges of
// the coarsest digits included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "kernels/normal_quantile.hpp"

namespace {

using sobol::Engine;
using sobol::EngineOptions;
using sobol::IndexOrder;
using sobol::Interval;
using sobol::Layout;
using sobol::Scramble;
using Doubles = std::vector<double>;

bool sameBits(const Doubles& a, const Doubles& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 8) == 0;
}

struct Case {
    const char* name;
    EngineOptions options;
};

std::vector<Case> cases() {
    return {
        {"plain, half-open option", {.dims = 5, .scramble = Scramble::kNone}},
        {"one column", {.dims = 1, .scramble = Scramble::kNone}},
        {"lms+shift", {.dims = 7, .scramble = Scramble::kLmsShift, .seed = 3}},
        {"owen", {.dims = 3, .scramble = Scramble::kOwen, .seed = 5}},
        {"shift, open option",
         {.dims = 4, .scramble = Scramble::kShift, .seed = 9, .interval = Interval::kOpen}},
        {"standard order", {.dims = 6, .seed = 2, .order = IndexOrder::kStandard}},
        {"64 columns", {.dims = 64, .scramble = Scramble::kNone}},
        {"30 bits", {.dims = 3, .seed = 1, .bits = 30}},
        {"1 bit", {.dims = 2, .scramble = Scramble::kNone, .bits = 1}},
        {"interlaced owen", {.dims = 2, .scramble = Scramble::kOwen, .seed = 4, .interlace = 2}},
        {"from column 10", {.dims = 3, .scramble = Scramble::kNone, .firstDimension = 10}},
    };
}

// ndtri of the open-interval doubles of the same run, the reference of every normal.
Doubles expected(const Engine& engine, const sobol::IndexRun& run, const Layout& layout,
                 std::uint64_t size) {
    Doubles p(size, 0.5);
    engine.randomAt(run, p.data(), layout, Interval::kOpen);
    Doubles z(size);
    sobol::ndtri(p.data(), z.data(), size);
    return z;
}

TEST(EngineNormal, IsNdtriOfTheOpenIntervalPointsBitForBit) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::uint64_t n = c.options.bits == 1 ? 2 : 40000;
        const std::uint64_t d = c.options.dims;
        for (const unsigned threads : {1U, 4U}) {
            EngineOptions options = c.options;
            options.threads = threads;
            Engine engine(options);
            // The sequence, row-major, in two calls.
            Doubles z(n * d);
            engine.normal(n / 3, z.data());
            engine.normal(n - n / 3, z.data() + n / 3 * d);
            EXPECT_EQ(engine.numGenerated(), n);
            EXPECT_TRUE(sameBits(z, expected(engine, {0, n, 0}, Layout::rowMajor(d), n * d)));
            for (const double v : z) {
                ASSERT_TRUE(std::isfinite(v));
            }
            // Random access by columns, and a run with a leap.
            Doubles columns(n * d);
            engine.normalAt({0, n, 0}, columns.data(), Layout::columnMajor(n));
            EXPECT_TRUE(
                sameBits(columns, expected(engine, {0, n, 0}, Layout::columnMajor(n), n * d)));
            if (n > 2) {
                const sobol::IndexRun leaped{17, n / 4, 2};
                Doubles some(leaped.count * d);
                engine.normalAt(leaped, some.data(), Layout::rowMajor(d));
                EXPECT_TRUE(
                    sameBits(some, expected(engine, leaped, Layout::rowMajor(d), some.size())));
            }
        }
    }
}

TEST(EngineNormal, PointZeroIsFiniteAndSymmetricCellsGiveOppositeNormals) {
    // Unscrambled, point 0 is the origin: its open-interval value is the centre of the first
    // cell, 2^-54, whose normal is finite; with one bit the two cells' centres are 1/4 and 3/4,
    // whose normals are opposite.
    Engine plain({.dims = 3, .scramble = Scramble::kNone});
    Doubles z(3);
    plain.normal(1, z.data());
    for (const double v : z) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_LT(v, -8.0);
        EXPECT_EQ(v, z[0]);
    }
    Engine coarse({.dims = 1, .scramble = Scramble::kNone, .bits = 1});
    Doubles two(2);
    coarse.normal(2, two.data());
    EXPECT_EQ(two[0], -two[1]);
    EXPECT_NEAR(two[1], 0.6744897501960817, 1e-15);
}

TEST(EngineNormal, RefusesARunPastTheNetBeforeWriting) {
    Engine engine({.dims = 2, .scramble = Scramble::kNone, .bits = 2});
    Doubles z(10, 7.0);
    EXPECT_THROW(engine.normal(5, z.data()), std::out_of_range);
    EXPECT_EQ(engine.numGenerated(), 0U);
    for (const double v : z) {
        EXPECT_EQ(v, 7.0);
    }
}

}  // namespace
