/*
 * Checks the replicated integration loop on two integrands in three dimensions whose integrals are
 * known, 1/8 for the product and 3/2 for the sum. The tests build engines from fixed seeds, hand
 * them with a rule to integrate, and compare stop reason, point count, estimates and interval with
 * values known or recomputed by another route. Runs that must agree start from separate engines of
 * equal options, because integrate spawns its replicas from the engine it is given. The last tests
 * cover what comes out as an exception: a refused rule, or a failure of the integrand itself.
 */
#include "estimators/integration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sobol::Engine;
using sobol::Scramble;
using sobol::estimators::Bounds;
using sobol::estimators::IntegrationResult;
using sobol::estimators::IntegrationRule;
using sobol::estimators::IntegrationStop;
using sobol::estimators::IntervalKind;

// x_1 x_2 ... x_d (integral 2^-d) and, as a second integrand, x_1 + ... + x_d (d / 2).
void productAndSum(const double* x, std::uint64_t count, std::uint64_t dims, double* y) {
    for (std::uint64_t i = 0; i < count; ++i) {
        double product = 1.0;
        double sum = 0.0;
        for (std::uint64_t k = 0; k < dims; ++k) {
            // Points are column-major: with count = 4, coordinate 2 of point 1 is x[1 + 2 * 4] =
            // x[9].
            product *= x[i + k * count];
            sum += x[i + k * count];
        }
        y[i] = product;
        // Values are laid out by integrand as well, so y must hold 2 * count doubles, the sums
        // after all the products.
        y[i + count] = sum;
    }
}

// Goes through productAndSum so that its values have the same bits as the first of the two
// integrands, which a later test compares exactly. The caller's y has room for count values, hence
// the temporary of twice that size.
void product(const double* x, std::uint64_t count, std::uint64_t dims, double* y) {
    std::vector<double> both(2 * count);
    productAndSum(x, count, dims, both.data());
    std::copy(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(count), y);
}

// Equal arguments give engines that spawn equal replicas; the comparisons between runs rest on
// this. The three dimensions fix the expected integrals.
Engine engineOf(Scramble scramble, std::uint64_t seed = 11) {
    return Engine({.dims = 3, .scramble = scramble, .seed = seed, .threads = 1});
}

// Starts at 256 points per replica and doubles up to nMax. An absTol of 0 serves to run to nMax,
// which makes n predictable.
IntegrationRule ruleOf(double absTol, std::uint64_t nMax = std::uint64_t{1} << 16) {
    IntegrationRule rule;
    rule.absTol = absTol;
    rule.replicas = 8;
    rule.nInit = 256;
    rule.nMax = nMax;
    return rule;
}

TEST(BlockSums, PiecesAddedInOrderAreTheBlockSumAndNearTheExactSum) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> uniform(-1.0, 3.0);
    for (const std::uint64_t count : {1ULL, 3ULL, 4095ULL, 4096ULL, 4099ULL, 65536ULL, 20001ULL}) {
        std::vector<double> values(count);
        long double exact = 0.0L;
        for (double& value : values) {
            value = uniform(random);
            exact += value;
        }
        const double block = sobol::estimators::blockSum(values.data(), count);
        double pieces = 0.0;
        for (std::uint64_t first = 0; first < count; first += sobol::estimators::kSumPieceValues) {
            // The last piece may be shorter, and the min keeps it from reading past the values.
            pieces += sobol::estimators::pieceSum(
                values.data() + first, std::min(sobol::estimators::kSumPieceValues, count - first));
        }
        // Exact equality, although floating-point addition is not associative: the pieces have to
        // be added from the first on, starting at zero, for the bits to agree.
        EXPECT_EQ(block, pieces) << count;
        // The allowance grows with the number of roundings: about 6.6e-8 for 65536 values.
        EXPECT_NEAR(block, static_cast<double>(exact), 1e-12 * static_cast<double>(count));
    }
}

TEST(Integrate, StopsAtTheFirstDoublingWithinTheTolerance) {
    for (const Scramble scramble : {Scramble::kOwen, Scramble::kLmsShift}) {
        Engine engine = engineOf(scramble);
        const IntegrationResult result =
            sobol::estimators::integrate(engine, 1, product, ruleOf(2e-6));
        ASSERT_TRUE(result.converged());
        EXPECT_LE(result.intervals[0].halfWidth(), 2e-6);
        // n counts the points of one replica, so 8 replicas at n = 1024 make 8192 evaluations.
        EXPECT_EQ(result.evaluations, 8 * result.n);
        EXPECT_NEAR(result.intervals[0].estimate, 0.125, 1e-5);
        // Ensures that n / 2 is still at least nInit = 256; a smaller nMax would be refused in the
        // next run rather than end at its limit.
        ASSERT_GT(result.n, 256U);
        // One doubling fewer: not yet within the tolerance, and stopped by the most points.
        Engine again = engineOf(scramble);
        const IntegrationResult before =
            sobol::estimators::integrate(again, 1, product, ruleOf(2e-6, result.n / 2));
        EXPECT_EQ(before.stop, IntegrationStop::kMostPoints);
        EXPECT_GT(before.intervals[0].halfWidth(), 2e-6);
        // n / 2 is a power of 2, so its trailing zeros are its exponent: 256 gives 8, and the
        // message must say 2^8.
        EXPECT_NE(sobol::estimators::stopMessage(ruleOf(2e-6, result.n / 2), before)
                      .find("the most points allowed (2^" +
                            std::to_string(std::countr_zero(result.n / 2)) + ")"),
                  std::string::npos);
    }
}

TEST(Integrate, EstimatesAreTheMeansOverTheFirstPointsOfTheSpawnedReplicas) {
    Engine engine = engineOf(Scramble::kOwen, 99);
    const IntegrationResult result =
        sobol::estimators::integrate(engine, 1, product, ruleOf(0.0, std::uint64_t{1} << 17));
    ASSERT_EQ(result.n, std::uint64_t{1} << 17);  // two blocks at the last step
    // A new engine of the same seed is needed here, since the one above has already spawned its
    // replicas.
    const std::vector<Engine> replicas = engineOf(Scramble::kOwen, 99).spawn(8);
    std::vector<double> x(result.n * 3);
    std::vector<double> y(result.n);
    for (std::uint64_t r = 0; r < 8; ++r) {
        replicas[r].randomAt({0, result.n}, x.data(), sobol::Layout::columnMajor(result.n),
                             sobol::Interval::kHalfOpen);
        product(x.data(), result.n, 3, y.data());
        long double sum = 0.0L;
        for (const double value : y) {
            sum += value;
        }
        const double mean = static_cast<double>(sum / static_cast<long double>(result.n));
        // The mean here is summed in long double and in another order, so it agrees to rounding,
        // about 1.25e-16 near 1/8, not bit for bit.
        EXPECT_NEAR(result.estimates[r], mean, 1e-15 * mean) << r;
    }
    // A second call spawns other replicas.
    const IntegrationResult second =
        sobol::estimators::integrate(engine, 1, product, ruleOf(0.0, 256));
    EXPECT_NE(second.estimates[0], result.estimates[0]);
}

TEST(Integrate, IntegrandsAtOnceAreEachAloneAndBlockSumsAreTheBlockIntegrand) {
    IntegrationRule rule = ruleOf(0.0, 1024);
    Engine both = engineOf(Scramble::kLmsShift);
    const IntegrationResult two = sobol::estimators::integrate(both, 2, productAndSum, rule);
    Engine alone = engineOf(Scramble::kLmsShift);
    const IntegrationResult one = sobol::estimators::integrate(alone, 1, product, rule);
    ASSERT_EQ(two.intervals.size(), 2U);
    for (std::uint64_t r = 0; r < rule.replicas; ++r) {
        // Estimates are row-major, replicas by integrands: replica 3's product is at index 6 and
        // its sum at 7.
        EXPECT_EQ(two.estimates[r * 2], one.estimates[r]);
    }
    EXPECT_NEAR(two.intervals[1].estimate, 1.5, 1e-4);
    // The same run through a callback that sums its blocks itself.
    Engine summed = engineOf(Scramble::kLmsShift);
    const IntegrationResult viaSums = sobol::estimators::integrate(
        summed, 1,
        [](std::uint64_t, const Engine& replica, const sobol::IndexRun& block,
           std::span<double> sums) {
            std::vector<double> x(block.count * 3);
            std::vector<double> y(block.count);
            replica.randomAt(block, x.data(), sobol::Layout::columnMajor(block.count),
                             sobol::Interval::kHalfOpen);
            product(x.data(), block.count, 3, y.data());
            // Summing with blockSum, not a plain loop, keeps the additions in the library's order;
            // the estimates are compared for equality below.
            sums[0] += sobol::estimators::blockSum(y.data(), block.count);
        },
        rule);
    EXPECT_EQ(viaSums.estimates, one.estimates);
}

TEST(Integrate, BoundedIntervalsStopAtTheirWidthFloor) {
    for (const IntervalKind kind : {IntervalKind::kBernstein, IntervalKind::kBetting}) {
        IntegrationRule rule = ruleOf(1e-3);
        rule.interval = kind;
        // The bounds must hold the integrand's values; a product of coordinates in [0, 1) stays
        // within [0, 1].
        rule.bounds = {Bounds{0.0, 1.0}};
        Engine engine = engineOf(Scramble::kOwen);
        const IntegrationResult result = sobol::estimators::integrate(engine, 1, product, rule);
        EXPECT_EQ(result.stop, IntegrationStop::kWidthFloor);
        // More points cannot remove the part of the width that depends on the number of replicas,
        // so the run ends at nInit without doubling.
        EXPECT_EQ(result.n, 256U);
        EXPECT_NE(sobol::estimators::stopMessage(rule, result).find("more replicas narrow it"),
                  std::string::npos);
        // A tolerance above the floor is reached.
        rule.absTol = 0.5;
        // The Bernstein interval is cut to its bounds, so on [0, 1] its half-width is at most 0.5.
        Engine wide = engineOf(Scramble::kOwen);
        EXPECT_TRUE(sobol::estimators::integrate(wide, 1, product, rule).converged());
    }
}

TEST(Integrate, RefusesBadRulesBeforeAnyEvaluation) {
    // Returns the refusal's message, or a text that matches none of the searched phrases, so a
    // rule that is accepted fails its expectation.
    const auto refusal = [](const IntegrationRule& rule, Scramble scramble) {
        Engine engine = engineOf(scramble);
        std::uint64_t calls = 0;
        try {
            sobol::estimators::integrate(
                engine, 1, [&](const double*, std::uint64_t, std::uint64_t, double*) { ++calls; },
                rule);
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(calls, 0U);
            return std::string(error.what());
        }
        return std::string("no refusal");
    };
    IntegrationRule median = ruleOf(1e-3);
    median.interval = IntervalKind::kMedian;
    EXPECT_NE(refusal(median, Scramble::kOwen).find("nested uniform"), std::string::npos);
    EXPECT_NE(refusal(median, Scramble::kShift).find("needs a linear scramble"), std::string::npos);
    EXPECT_NE(refusal(ruleOf(1e-3), Scramble::kNone).find("scramble none"), std::string::npos);
    IntegrationRule bernstein = ruleOf(1e-3);
    bernstein.interval = IntervalKind::kBernstein;
    EXPECT_NE(refusal(bernstein, Scramble::kOwen).find("needs the bounds"), std::string::npos);
    // With bounds now present, the check passes on to their order.
    bernstein.bounds = {Bounds{1.0, 0.0}};
    EXPECT_NE(refusal(bernstein, Scramble::kOwen).find("a < b"), std::string::npos);
    IntegrationRule odd = ruleOf(1e-3);
    // 300 lies between 256 and nMax, so it breaks the power-of-2 rule and not the range.
    odd.nInit = 300;
    EXPECT_NE(refusal(odd, Scramble::kOwen).find("powers of 2"), std::string::npos);
    EXPECT_NE(refusal(ruleOf(1e-3, 128), Scramble::kOwen).find("nMax must lie"), std::string::npos);
    EXPECT_NE(refusal(ruleOf(-1.0), Scramble::kOwen).find("tolerances"), std::string::npos);
    IntegrationRule one = ruleOf(1e-3);
    one.replicas = 1;
    EXPECT_NE(refusal(one, Scramble::kOwen).find("at least 2 replicas"), std::string::npos);
}

// The integrand throws at its first call, and the caller must see that same exception type rather
// than a result with a stop reason.
TEST(Integrate, AnExceptionOfTheIntegrandPassesThrough) {
    Engine engine = engineOf(Scramble::kOwen);
    EXPECT_THROW(sobol::estimators::integrate(
                     engine, 1,
                     [](const double*, std::uint64_t, std::uint64_t, double*) {
                         throw std::runtime_error("f failed");
                     },
                     ruleOf(1e-3)),
                 std::runtime_error);
}

}  // namespace
