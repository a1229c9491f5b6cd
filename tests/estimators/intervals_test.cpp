// The replicates' intervals: each formula against numbers worked out independently (the median's
// ranks against exact binomial sums), their coverage on independent draws of known distributions
// (fixed seeds, bounds set here), the R x k form, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "estimators/intervals.hpp"

namespace {

using namespace sobol::estimators;

std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "nothing thrown";
}

TEST(IntervalKinds, OneEntryPerKindFoundByName) {
    std::set<std::string_view> names;
    for (const IntervalKindInfo& info : kIntervalKinds) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_EQ(intervalKindNamed(info.name), &intervalKindInfo(info.kind));
    }
    EXPECT_EQ(intervalKindNamed("normal"), nullptr);
    EXPECT_TRUE(intervalKindInfo(IntervalKind::kBernstein).needsBounds);
    EXPECT_TRUE(intervalKindInfo(IntervalKind::kBetting).needsBounds);
    EXPECT_TRUE(intervalKindInfo(IntervalKind::kMedian).linearScramblesOnly);
}

// C(R, j) exactly, R <= 62.
std::uint64_t choose(std::uint64_t r, std::uint64_t j) {
    std::uint64_t value = 1;
    for (std::uint64_t i = 1; i <= j; ++i) {
        value = value * (r - j + i) / i;  // exact: C(r - j + i, i) at each step
    }
    return value;
}

// 1 - 2 P(B <= l - 1) for B ~ Binomial(R, 1/2), as an exact integer sum.
double exactCoverage(std::uint64_t r, std::uint64_t l) {
    std::uint64_t below = 0;
    for (std::uint64_t j = 0; j < l; ++j) {
        below += choose(r, j);
    }
    return 1.0 - 2.0 * static_cast<double>(below) / std::ldexp(1.0, static_cast<int>(r));
}

TEST(MedianRanks, AreTheWidestOfEnoughCoverageByExactBinomialSums) {
    for (const double confidence : {0.5, 0.8, 0.9, 0.95, 0.99, 0.999}) {
        std::uint64_t least = 2;
        while (exactCoverage(least, 1) < confidence) {
            ++least;
        }
        EXPECT_EQ(leastMedianReplicas(confidence), least) << confidence;
        for (std::uint64_t r = 2; r <= 60; ++r) {
            if (r < least) {
                EXPECT_NE(refusal([&] {
                              medianRanks(r, confidence);
                          }).find("needs at least " + std::to_string(least) + " replicas"),
                          std::string::npos)
                    << r;
                continue;
            }
            std::uint64_t l = 1;
            while (2 * (l + 1) <= r && exactCoverage(r, l + 1) >= confidence) {
                ++l;
            }
            const MedianRanks ranks = medianRanks(r, confidence);
            EXPECT_EQ(ranks.lower, l) << r << " " << confidence;
            EXPECT_EQ(ranks.upper, r + 1 - l) << r << " " << confidence;
            EXPECT_NEAR(ranks.coverage, exactCoverage(r, l), 1e-13) << r << " " << confidence;
        }
    }
    // 16 replicas at 95%: ranks 4 and 13, coverage 1 - 2 (1 + 16 + 120 + 560) / 2^16.
    const MedianRanks sixteen = medianRanks(16, 0.95);
    EXPECT_EQ(sixteen.lower, 4U);
    EXPECT_EQ(sixteen.upper, 13U);
    EXPECT_NEAR(sixteen.coverage, 1 - 2 * 697.0 / 65536, 1e-15);
    EXPECT_EQ(refusal([] { medianRanks(5, 0.95); }),
              "the median interval at confidence 0.95 needs at least 6 replicas, got 5");
    // Many replicas: terms of 2^-R below the smallest double.
    const MedianRanks many = medianRanks(5000, 0.95);
    EXPECT_GE(many.coverage, 0.95);
    EXPECT_NEAR(static_cast<double>(many.lower), 2500 - 1.96 * std::sqrt(1250.0), 2.0);
}

TEST(Intervals, FormulasOnFixedEstimates) {
    const std::vector<double> four = {1, 2, 3, 4};
    // mean 2.5, s^2 = 5/3, t quantile of 3 degrees at 0.975 (mpmath).
    const double half = 3.1824463052837084 * std::sqrt(5.0 / 3.0) / 2;
    const Interval t = studentTInterval(four, 0.95);
    EXPECT_DOUBLE_EQ(t.estimate, 2.5);
    EXPECT_NEAR(t.lower, 2.5 - half, 1e-14);
    EXPECT_NEAR(t.upper, 2.5 + half, 1e-14);
    EXPECT_NEAR(t.halfWidth(), half, 1e-14);

    // Six replicas at 95%: ranks 1 and 6 (coverage 31/32); the median of an even count.
    const Interval median = medianInterval(std::vector<double>{5, 1, 4, 2, 3, 9}, 0.95);
    EXPECT_EQ(median.estimate, 3.5);
    EXPECT_EQ(median.lower, 1.0);
    EXPECT_EQ(median.upper, 9.0);
    const Interval seven = medianInterval(std::vector<double>{7, 6, 5, 4, 3, 2, 1}, 0.75);
    EXPECT_EQ(seven.estimate, 4.0);  // ranks 2 and 6: 1 - 2 * 8 / 128 = 0.875 >= 0.75 > 0.5
    EXPECT_EQ(seven.lower, 2.0);
    EXPECT_EQ(seven.upper, 6.0);

    // Four estimates in [2, 6]: the bound's constant alone, 7 ln(4 / 0.1) / 9 > 1/2, passes
    // both bounds, and the interval is cut to them.
    const Interval bernstein = bernsteinInterval(std::vector<double>{3, 4, 5, 6.0}, 0.9, {2, 6});
    EXPECT_DOUBLE_EQ(bernstein.estimate, 4.5);
    EXPECT_EQ(bernstein.lower, 2.0);
    EXPECT_EQ(bernstein.upper, 6.0);
    // 64 estimates 2, 3, 4, 5, ... in [0, 10]: scaled mean 0.35, V = 0.0126984..., half-width
    // 10 (sqrt(2 V ln 40 / 64) + 7 ln 40 / 189) (mpmath).
    std::vector<double> cycle(64);
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        cycle[i] = 2.0 + static_cast<double>(i % 4);
    }
    const Interval inside = bernsteinInterval(cycle, 0.9, {0, 10});
    EXPECT_DOUBLE_EQ(inside.estimate, 3.5);
    EXPECT_NEAR(inside.upper - 3.5, 1.7488534077989723, 1e-13);
    EXPECT_NEAR(3.5 - inside.lower, 1.7488534077989723, 1e-13);

    // The hedged capitals of eight estimates, computed on a grid of 2e5 means in NumPy: the
    // interval is where neither half of the wealth reaches 1 / 0.1, to the grid's 5e-6.
    const std::vector<double> eight = {0.31, 0.12, 0.45, 0.27, 0.33, 0.2, 0.38, 0.25};
    const Interval betting = bettingInterval(eight, 0.9, {0, 1});
    EXPECT_DOUBLE_EQ(betting.estimate, 0.28875);
    EXPECT_NEAR(betting.lower, 0.1327, 1e-5);
    EXPECT_NEAR(betting.upper, 0.629575, 1e-5);
    // Scaled to other bounds, the same interval.
    std::vector<double> moved(eight.size());
    std::transform(eight.begin(), eight.end(), moved.begin(),
                   [](double value) { return -1 + 4 * value; });
    const Interval same = bettingInterval(moved, 0.9, {-1, 3});
    EXPECT_NEAR(same.lower, -1 + 4 * betting.lower, 1e-12);
    EXPECT_NEAR(same.upper, -1 + 4 * betting.upper, 1e-12);
}

// A generator whose draws every standard library makes alike: mt19937_64 is fully specified,
// and the transforms are written out.
class Draws {
  public:
    explicit Draws(std::uint64_t seed) : bits_(seed) {}
    double uniform() { return static_cast<double>(bits_() >> 11) * 0x1p-53; }
    double normal() {
        const double u = 1.0 - uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
    }
    double exponential() { return -std::log(1.0 - uniform()); }

  private:
    std::mt19937_64 bits_;
};

struct CoverageCase {
    const char* name;
    IntervalKind kind;
    std::size_t replicas;
    double target;  // the value the interval is to hold
    std::function<double(Draws&)> draw;
    std::optional<Bounds> bounds;
    double low, high;  // bounds on the coverage of 4000 intervals
};

TEST(Intervals, CoverOnIndependentDraws) {
    const double ln2 = std::log(2.0);
    // 4000 intervals: a binomial's standard deviation at 0.95 is 0.0034, so each band is wider
    // than 4 of them about the coverage that the interval promises.
    const std::vector<CoverageCase> cases = {
        {"t, normal", IntervalKind::kStudentT, 16, 1.0,
         [](Draws& d) { return 1.0 + 2.0 * d.normal(); }, std::nullopt, 0.935, 0.965},
        {"t, 3 normal", IntervalKind::kStudentT, 3, 0.0, [](Draws& d) { return d.normal(); },
         std::nullopt, 0.935, 0.965},
        {"median, exponential", IntervalKind::kMedian, 16, ln2,
         [](Draws& d) { return d.exponential(); }, std::nullopt, 0.9787 - 0.012, 0.9787 + 0.012},
        {"median, 6 normal", IntervalKind::kMedian, 6, 0.0, [](Draws& d) { return d.normal(); },
         std::nullopt, 0.96875 - 0.013, 0.96875 + 0.013},
        {"bernstein, uniform squared", IntervalKind::kBernstein, 16, 1.0 / 3,
         [](Draws& d) { return d.uniform() * d.uniform(); }, Bounds{0, 1}, 0.95, 1.0},
        {"bernstein, rare ones", IntervalKind::kBernstein, 200, 0.02,
         [](Draws& d) { return d.uniform() < 0.02 ? 1.0 : 0.0; }, Bounds{0, 1}, 0.95, 1.0},
        {"bernstein, 1000 uniform", IntervalKind::kBernstein, 1000, 0.5,
         [](Draws& d) { return d.uniform(); }, Bounds{0, 1}, 0.95, 1.0},
        {"betting, uniform squared", IntervalKind::kBetting, 16, 1.0 / 3,
         [](Draws& d) { return d.uniform() * d.uniform(); }, Bounds{0, 1}, 0.95, 1.0},
        {"betting, rare ones", IntervalKind::kBetting, 200, 0.02,
         [](Draws& d) { return d.uniform() < 0.02 ? 1.0 : 0.0; }, Bounds{0, 1}, 0.95, 1.0},
        {"betting, 1000 uniform", IntervalKind::kBetting, 1000, 0.5,
         [](Draws& d) { return d.uniform(); }, Bounds{0, 1}, 0.95, 1.0},
        {"betting, 2 normal near the top", IntervalKind::kBetting, 2, 0.9,
         [](Draws& d) { return std::clamp(0.9 + 0.05 * d.normal(), 0.0, 1.0); }, Bounds{0, 1}, 0.95,
         1.0},
    };
    for (const CoverageCase& c : cases) {
        Draws draws(20240611);
        std::vector<double> estimates(c.replicas);
        int held = 0;
        const int trials = 4000;
        for (int trial = 0; trial < trials; ++trial) {
            for (double& estimate : estimates) {
                estimate = c.draw(draws);
            }
            const Interval interval = replicateInterval(c.kind, estimates, 0.95, c.bounds);
            held += interval.lower <= c.target && c.target <= interval.upper ? 1 : 0;
        }
        const double coverage = held / static_cast<double>(trials);
        EXPECT_GE(coverage, c.low) << c.name;
        EXPECT_LE(coverage, c.high) << c.name;
    }
}

TEST(Intervals, ManyIntegrandsAreTheirColumns) {
    // 8 replicas of 3 integrands, row-major.
    std::vector<double> estimates(24);
    Draws draws(5);
    for (std::size_t i = 0; i < estimates.size(); ++i) {
        estimates[i] = draws.uniform() * static_cast<double>(1 + i % 3);
    }
    const std::vector<Bounds> bounds = {{0, 1}, {0, 2}, {0, 3}};
    for (const IntervalKindInfo& info : kIntervalKinds) {
        const std::vector<Interval> all = replicateIntervals(info.kind, estimates, 3, 0.9, bounds);
        ASSERT_EQ(all.size(), 3U);
        for (std::size_t j = 0; j < 3; ++j) {
            std::vector<double> column;
            for (std::size_t r = 0; r < 8; ++r) {
                column.push_back(estimates[r * 3 + j]);
            }
            const Interval one = replicateInterval(info.kind, column, 0.9, bounds[j]);
            EXPECT_EQ(all[j].estimate, one.estimate) << info.name << j;
            EXPECT_EQ(all[j].lower, one.lower) << info.name << j;
            EXPECT_EQ(all[j].upper, one.upper) << info.name << j;
        }
    }
    // One pair of bounds serves every integrand.
    const std::vector<Bounds> wide = {{0, 3}};
    EXPECT_EQ(replicateIntervals(IntervalKind::kBernstein, estimates, 3, 0.9, wide).size(), 3U);
}

TEST(Intervals, RefuseBadInputNamingIt) {
    const std::vector<double> one = {1.0};
    const std::vector<double> some = {1.0, 2.0, 3.0};
    const std::vector<double> nan = {1.0, NAN, 3.0};
    EXPECT_EQ(refusal([&] { studentTInterval(one, 0.95); }),
              "the t interval needs at least 2 replicas, got 1");
    EXPECT_EQ(refusal([&] { studentTInterval(some, 1.0); }),
              "the confidence must lie in (0, 1), got 1");
    EXPECT_EQ(refusal([&] { studentTInterval(nan, 0.9); }),
              "the estimate of replica 1 is not finite: nan");
    EXPECT_EQ(refusal([&] { replicateInterval(IntervalKind::kBernstein, some, 0.9); }),
              "the bernstein interval needs the integrand's bounds [a, b]");
    EXPECT_EQ(refusal([&] {
                  bettingInterval(some, 0.9, {0, 2.5});
              }),
              "the estimate of replica 2, 3, lies outside the bounds [0, 2.5]: the bounds must "
              "hold every value of the integrand");
    EXPECT_EQ(refusal([&] {
                  bernsteinInterval(some, 0.9, {0, 2});
              }),
              "the estimate of replica 2, 3, lies outside the bounds [0, 2]: the bounds must "
              "hold every value of the integrand");
    EXPECT_EQ(refusal([&] {
                  bernsteinInterval(some, 0.9, {2, 2});
              }),
              "the bounds must be finite with a < b, got [2, 2]");
    EXPECT_EQ(refusal([&] { replicateIntervals(IntervalKind::kStudentT, some, 2, 0.9); }),
              "the estimates must be R x k with k >= 1: 3 values for k = 2");
    const std::vector<Bounds> two = {{0, 1}, {0, 1}};
    EXPECT_EQ(refusal([&] { replicateIntervals(IntervalKind::kBernstein, some, 3, 0.9, two); }),
              "the bounds must be one pair or one per integrand (3), got 2");
    // A mean that passes a bound by a rounding is on it.
    const std::vector<double> atTop = {1.0 + 1e-15, 1.0};
    EXPECT_EQ(bernsteinInterval(atTop, 0.9, {0, 1}).upper, 1.0);
}

}  // namespace
