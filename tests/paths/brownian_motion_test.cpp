// Brownian motions of several factors: for every construction the covariance of the paths
// (min(s, t) times the factors' correlation, scaled by the diffusions), exactly, from the linear
// map; drift; the orderings of the normals (QuantLib's, by hand); the column form against the
// row form; and the refusals of bad options.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "paths/brownian_motion.hpp"

namespace {

using sobol::BrownianMotion;
using sobol::BrownianMotionOptions;
using sobol::FactorOrdering;
using sobol::PathConstruction;

// Checks BrownianMotion through its public calls, with each test building its own options and
// sharing only the tables and helpers below. Paths are row-major: a row is one path, and factor f
// at time j stands at j * factors + f. The covariance needs no sampling, because the map from
// normals to paths is linear and the paths of the unit normals are its matrix. The row form of
// transform is the reference that the in-place and column forms must match.
const PathConstruction kConstructions[] = {PathConstruction::kBridge, PathConstruction::kStandard,
                                           PathConstruction::kPca};
// The order of this list matters: OrderingsOfTheNormals checks kOrderings[o] against its table
// want[o], so the two must be rearranged together.
const FactorOrdering kOrderings[] = {FactorOrdering::kFactors, FactorOrdering::kSteps,
                                     FactorOrdering::kDiagonal};

// Whatever is neither of the first two is called pca, so a construction added to kConstructions
// needs its own branch or its failures carry the wrong label.
const char* nameOf(PathConstruction c) {
    return c == PathConstruction::kBridge     ? "bridge"
           : c == PathConstruction::kStandard ? "standard"
                                              : "pca";
}

// Adds up random gaps of at least 0.05, so the times start above 0 and increase strictly, as a
// path's times must. The generator is local and seeded, so equal arguments give equal times.
std::vector<double> unevenTimes(std::uint64_t m, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> gap(0.05, 1.0);
    std::vector<double> times;
    double t = 0.0;
    for (std::uint64_t j = 0; j < m; ++j) {
        times.push_back(t += gap(rng));
    }
    return times;
}

// Cov(X_a(t_i), X_b(t_j)) = sigma_a sigma_b rho_ab min(t_i, t_j), from the paths of the unit
// normals (no drift), for every construction, ordering and a singular correlation among others.
TEST(BrownianMotion, CovarianceIsMinTimesCorrelation) {
    // Row-major 3 x 3 matrices. In the last one a plain Cholesky factorization meets a zero pivot
    // at factor 1, 1 - 1 * 1 = 0, so it has to cope with a factor that adds no randomness of its
    // own.
    const std::vector<double> correlations[] = {
        {},
        {1.0, 0.6, -0.3, 0.6, 1.0, 0.2, -0.3, 0.2, 1.0},
        {1.0, 1.0, 0.5, 1.0, 1.0, 0.5, 0.5, 0.5, 1.0},  // semi-definite: factors 0 and 1 equal
    };
    for (const auto construction : kConstructions) {
        for (const auto ordering : kOrderings) {
            for (const auto& rho : correlations) {
                BrownianMotionOptions options;
                options.times = unevenTimes(6, 3);
                options.construction = construction;
                options.factors = 3;
                options.correlation = rho;
                options.ordering = ordering;
                // The diffusions differ, so one applied to the wrong factor changes the
                // covariance.
                options.diffusion = {0.5, 2.0, 1.0};
                const BrownianMotion motion(options);
                const std::uint64_t d = motion.dimensions();
                // 6 times of 3 factors take d = 18 normals. Row k of this identity is the unit
                // normal e_k, so row k of the output holds what normal k adds to each value of a
                // path.
                std::vector<double> unit(d * d, 0.0);
                for (std::uint64_t k = 0; k < d; ++k) {
                    unit[k * d + k] = 1.0;
                }
                std::vector<double> rows(d * d);
                motion.transform(unit.data(), rows.data(), d);
                const auto& t = motion.times();
                for (std::uint64_t x = 0; x < d; ++x) {
                    for (std::uint64_t y = 0; y < d; ++y) {
                        // Splits a position in the row into time and factor: x = 7 is time 2 and
                        // factor 1, as 2 * 3 + 1 = 7.
                        const std::uint64_t i = x / 3;
                        const std::uint64_t a = x % 3;
                        const std::uint64_t j = y / 3;
                        const std::uint64_t b = y % 3;
                        // For independent normals of variance 1, the covariance of two path values
                        // is the sum over the normals of the products of their coefficients.
                        double c = 0.0;
                        for (std::uint64_t k = 0; k < d; ++k) {
                            c += rows[k * d + x] * rows[k * d + y];
                        }
                        // An empty correlation means independent factors, hence the identity here.
                        // With the second matrix, factors 0 and 1 have 0.6, so the expected
                        // covariance is 0.5 * 2.0 * 0.6 = 0.6 times the earlier time.
                        const double r = rho.empty() ? (a == b ? 1.0 : 0.0) : rho[a * 3 + b];
                        const double want =
                            options.diffusion[a] * options.diffusion[b] * r * std::min(t[i], t[j]);
                        ASSERT_NEAR(c, want, 1e-11) << nameOf(construction) << " (" << i << ", "
                                                    << a << ") (" << j << ", " << b << ")";
                    }
                }
            }
        }
    }
}

// Drift adds mu_f t to factor f whatever the normals.
TEST(BrownianMotion, DriftAddsItsLine) {
    for (const auto construction : kConstructions) {
        BrownianMotionOptions options;
        options.times = {0.25, 0.5, 1.0};
        options.construction = construction;
        options.factors = 2;
        options.drift = {0.1, -2.0};
        // A single diffusion serves both factors. Its value drops out of the differences below.
        options.diffusion = {3.0};
        const BrownianMotion moving(options);
        // Only the drift changes between the two motions, so with the same normals their random
        // parts cancel and the difference is the drift's line alone.
        options.drift = {};
        const BrownianMotion still(options);
        const std::vector<double> z = {0.3, -1.2, 0.7, 2.0, -0.1, 0.4};
        std::vector<double> a(6);
        std::vector<double> b(6);
        moving.transform(z.data(), a.data(), 1);
        still.transform(z.data(), b.data(), 1);
        for (std::uint64_t j = 0; j < 3; ++j) {
            // At time 0.25 the differences are 0.1 * 0.25 = 0.025 for factor 0 and -2.0 * 0.25 =
            // -0.5 for factor 1.
            EXPECT_NEAR(a[j * 2] - b[j * 2], 0.1 * options.times[j], 1e-15);
            EXPECT_NEAR(a[j * 2 + 1] - b[j * 2 + 1], -2.0 * options.times[j], 1e-15);
        }
    }
}

// Which normal each (factor, step) takes, for 3 factors of 4 steps, as QuantLib's
// SobolBrownianGenerator takes them (its Factors, Steps and Diagonal orderings), and every
// normal taken once for other shapes.
TEST(BrownianMotion, OrderingsOfTheNormals) {
    // Indexed by ordering, factor, step. The first table gives a factor all its steps in a row,
    // the second all factors of a step, k * 3 + f. The third walks the diagonals of equal f + k
    // from the highest factor down: 0 is (0, 0), then 1 is (1, 0) and 2 is (0, 1), then 3, 4, 5
    // are (2, 0), (1, 1), (0, 2).
    const std::uint64_t want[3][3][4] = {
        {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}},
        {{0, 3, 6, 9}, {1, 4, 7, 10}, {2, 5, 8, 11}},
        {{0, 2, 5, 8}, {1, 4, 7, 10}, {3, 6, 9, 11}},
    };
    for (int o = 0; o < 3; ++o) {
        BrownianMotionOptions options;
        options.times = {1, 2, 3, 4};
        options.factors = 3;
        options.ordering = kOrderings[o];
        const BrownianMotion motion(options);
        for (std::uint32_t f = 0; f < 3; ++f) {
            for (std::uint64_t k = 0; k < 4; ++k) {
                EXPECT_EQ(motion.dimensionOf(f, k), want[o][f][k]) << o << ": " << f << ", " << k;
            }
        }
    }
    for (const auto ordering : kOrderings) {
        // Shapes with a single factor, a single step, more steps than factors, the reverse, and a
        // square, since the diagonals are cut off differently in each.
        for (const auto& [factors, m] :
             {std::pair<std::uint32_t, std::uint64_t>{1, 5}, {5, 1}, {2, 7}, {7, 2}, {4, 4}}) {
            BrownianMotionOptions options;
            options.times = unevenTimes(m, 1);
            options.factors = factors;
            options.ordering = ordering;
            const BrownianMotion motion(options);
            std::vector<int> taken(motion.dimensions(), 0);
            for (std::uint32_t f = 0; f < factors; ++f) {
                for (std::uint64_t k = 0; k < m; ++k) {
                    // The checked at() turns an index past the last normal into an exception
                    // instead of a write outside the vector. With every count at 1 below, the
                    // mapping is one to one.
                    ++taken.at(motion.dimensionOf(f, k));
                }
            }
            for (const int t : taken) {
                ASSERT_EQ(t, 1);
            }
        }
    }
}

// transformColumns (normals by columns) gives transform's rows; in place gives them too.
TEST(BrownianMotion, ColumnsAndInPlaceGiveTheRows) {
    // One generator runs through all the cases, so each gets fresh normals, and adding or moving a
    // case changes those of the cases after it.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> normal;
    for (const auto construction : kConstructions) {
        for (const auto ordering : kOrderings) {
            for (const std::uint32_t factors : {1U, 3U}) {
                BrownianMotionOptions options;
                options.times = unevenTimes(5, 2);
                options.construction = construction;
                options.factors = factors;
                options.ordering = ordering;
                // Only three factors can use this 3 x 3 matrix; the single drift value applies to
                // all of them.
                if (factors == 3) {
                    options.correlation = {1.0, 0.5, 0.1, 0.5, 1.0, -0.4, 0.1, -0.4, 1.0};
                    options.drift = {0.5};
                }
                const BrownianMotion motion(options);
                const std::uint64_t d = motion.dimensions();
                const std::uint64_t n = 9;
                // Larger than n, so each column ends in 3 unused slots and code that mixes up the
                // stride with the count of paths reads wrong values.
                const std::uint64_t stride = 12;
                std::vector<double> z(n * d);
                for (auto& x : z) {
                    x = normal(rng);
                }
                std::vector<double> want(n * d);
                motion.transform(z.data(), want.data(), n);
                std::vector<double> inPlace = z;
                motion.transform(inPlace.data(), inPlace.data(), n);
                // In place must agree exactly, although the output overwrites the normals it is
                // made from.
                ASSERT_EQ(inPlace, want) << nameOf(construction);
                std::vector<double> columns(d * stride);
                for (std::uint64_t r = 0; r < n; ++r) {
                    for (std::uint64_t k = 0; k < d; ++k) {
                        columns[k * stride + r] = z[r * d + k];
                    }
                }
                // The scratch is sized by the motion for this number of paths, so it has to be
                // asked for again when n changes.
                std::vector<double> scratch(motion.scratchSize(n));
                std::vector<double> got(n * d);
                // Reads normals by columns but writes paths by rows, which lets got be compared
                // with want index by index.
                motion.transformColumns(columns.data(), n, stride, scratch.data(), got.data());
                for (std::uint64_t i = 0; i < n * d; ++i) {
                    // The column form is held to a tolerance here, not to equal bits.
                    ASSERT_NEAR(got[i], want[i], 1e-14) << nameOf(construction) << " " << i;
                }
            }
        }
    }
}

// Each case spoils one option, and the constructor must throw std::invalid_argument with a text
// that contains the given message, so rewording a message means changing it here too.
TEST(BrownianMotion, RefusesBadOptionsByName) {
    // The 3 x 3 case has valid entries but contradicts itself: factors 0 and 1, and 1 and 2, go
    // together at 0.9 while 0 and 2 are opposed at -0.9. Its determinant is 1 - 2 * 0.729 - 3 *
    // 0.81 = -2.888, below 0.
    const struct {
        std::uint32_t factors;
        std::vector<double> correlation;
        std::vector<double> drift;
        const char* message;
    } cases[] = {
        {0, {}, {}, "factors = 0 must lie in [1, 65536]"},
        {2, {1.0, 0.5, 0.5}, {}, "factors^2 = 4 values, not 3"},
        {2,
         {1.0, 0.5, 0.4, 1.0},
         {},
         "correlation[0][1] = 0.500000 differs from correlation[1][0]"},
        {2, {1.0, 0.5, 0.5, 0.9}, {}, "correlation[1][1] = 0.900000 must be 1"},
        {2, {1.0, 1.5, 1.5, 1.0}, {}, "correlation[0][1] = 1.500000 is not a correlation"},
        {3, {1.0, 0.9, -0.9, 0.9, 1.0, 0.9, -0.9, 0.9, 1.0}, {}, "not positive semi-definite"},
        {2, {1.0, NAN, NAN, 1.0}, {}, "correlation[0][1] = nan is not a correlation"},
        {2, {}, {1.0, 2.0, 3.0}, "drift must hold 1 or factors = 2 values, not 3"},
        {1, {}, {INFINITY}, "drift must be finite"},
    };
    for (const auto& c : cases) {
        BrownianMotionOptions options;
        // Valid times in every case, so they cannot be the cause of the refusal.
        options.times = {1.0, 2.0};
        options.factors = c.factors;
        options.correlation = c.correlation;
        options.drift = c.drift;
        try {
            const BrownianMotion motion(options);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
