// The Brownian bridge: its construction order and weights by hand, the covariance of the paths
// it makes (min(s, t), exactly, from its linear map), and the three ways of calling it giving the
// same values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "paths/brownian_bridge.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

using sobol::BrownianBridge;

// The linear map of a construction: column k is the path of the unit normal e_k.
std::vector<double> mapOf(const BrownianBridge& bridge) {
    const std::uint64_t m = bridge.size();
    std::vector<double> unit(m * m, 0.0);
    for (std::uint64_t k = 0; k < m; ++k) {
        unit[k * m + k] = 1.0;
    }
    std::vector<double> rows(m * m);
    bridge.transform(unit.data(), rows.data(), m);  // row k: the path of e_k
    return rows;
}

// Every path's covariance is min(t_i, t_j): sum over k of path_k(i) path_k(j).
void expectBrownianCovariance(const BrownianBridge& bridge) {
    const std::uint64_t m = bridge.size();
    const std::vector<double> rows = mapOf(bridge);
    const std::vector<double>& t = bridge.times();
    for (std::uint64_t i = 0; i < m; ++i) {
        for (std::uint64_t j = 0; j < m; ++j) {
            double c = 0.0;
            for (std::uint64_t k = 0; k < m; ++k) {
                c += rows[k * m + i] * rows[k * m + j];
            }
            ASSERT_NEAR(c, std::min(t[i], t[j]), 1e-12 * t.back()) << i << ", " << j << " of " << m;
        }
    }
}

// Times [0.5, 1, 2]: the end first from the origin, then index 0 between the origin and the end,
// then index 1 between them.
TEST(BrownianBridge, StepsByHand) {
    const BrownianBridge bridge({0.5, 1.0, 2.0});
    const auto& s = bridge.steps();
    ASSERT_EQ(s.size(), 3U);
    EXPECT_EQ(s[0].point, 2U);
    EXPECT_EQ(s[0].left, BrownianBridge::kOrigin);
    EXPECT_DOUBLE_EQ(s[0].deviation, std::sqrt(2.0));
    EXPECT_EQ(s[1].point, 0U);
    EXPECT_EQ(s[1].left, BrownianBridge::kOrigin);
    EXPECT_EQ(s[1].right, 2U);
    EXPECT_DOUBLE_EQ(s[1].leftWeight, 0.75);
    EXPECT_DOUBLE_EQ(s[1].rightWeight, 0.25);
    EXPECT_DOUBLE_EQ(s[1].deviation, std::sqrt(0.5 * 1.5 / 2.0));
    EXPECT_EQ(s[2].point, 1U);
    EXPECT_EQ(s[2].left, 0U);
    EXPECT_EQ(s[2].right, 2U);
    EXPECT_DOUBLE_EQ(s[2].leftWeight, 1.0 / 1.5);
    EXPECT_DOUBLE_EQ(s[2].rightWeight, 0.5 / 1.5);
    EXPECT_DOUBLE_EQ(s[2].deviation, std::sqrt(0.5 * 1.0 / 1.5));
    // z = (1, 0, 0): the end at sqrt(2), the others on the straight line to it.
    const double z[3] = {1.0, 0.0, 0.0};
    double w[3];
    bridge.transform(z, w, 1);
    EXPECT_DOUBLE_EQ(w[0], std::sqrt(2.0) / 4);
    EXPECT_DOUBLE_EQ(w[1], std::sqrt(2.0) / 2);
    EXPECT_DOUBLE_EQ(w[2], std::sqrt(2.0));
}

// The order of 8 equal steps: the end, then the bisections level by level, left to right.
TEST(BrownianBridge, BisectsLevelByLevel) {
    std::vector<double> times;
    for (int j = 1; j <= 8; ++j) {
        times.push_back(j);
    }
    const BrownianBridge bridge(times);
    const std::uint32_t want[] = {7, 3, 1, 5, 0, 2, 4, 6};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(bridge.steps()[i].point, want[i]) << i;
    }
}

// min(s, t) for every count of times up to 40 (uneven ones) and a count that is not near a power
// of two; every point is set once.
TEST(BrownianBridge, CovarianceIsMinOfTheTimes) {
    std::mt19937_64 rng(0x0b0b);
    std::exponential_distribution<double> gap(1.0);
    for (const std::uint64_t m :
         {1UL, 2UL, 3UL, 4UL, 5UL, 7UL, 8UL, 9UL, 16UL, 17UL, 31UL, 40UL, 100UL}) {
        std::vector<double> times;
        double t = 0.0;
        for (std::uint64_t j = 0; j < m; ++j) {
            times.push_back(t += 0.01 + gap(rng));
        }
        const BrownianBridge bridge(times);
        std::vector<int> set(m, 0);
        for (const auto& step : bridge.steps()) {
            ++set[step.point];
        }
        for (std::uint64_t j = 0; j < m; ++j) {
            ASSERT_EQ(set[j], 1) << j << " of " << m;
        }
        expectBrownianCovariance(bridge);
    }
}

// transform out of place and in place, transformRow with strides and transformColumns by
// columns (whose steps run on the instruction path) give the same values, on every path.
class BridgeForms : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(BridgeForms);

TEST_P(BridgeForms, EveryFormGivesTheSameValues) {
    const BrownianBridge bridge({0.1, 0.25, 0.3, 0.7, 1.0, 1.5, 1.6});
    const std::uint64_t m = bridge.size();
    const std::uint64_t n = 13;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> normal;
    std::vector<double> z(n * m);
    for (auto& x : z) {
        x = normal(rng);
    }
    std::vector<double> want(n * m);
    bridge.transform(z.data(), want.data(), n);
    std::vector<double> inPlace = z;
    bridge.transform(inPlace.data(), inPlace.data(), n);
    EXPECT_EQ(inPlace, want);
    std::vector<double> strided(3 * m);
    bridge.transformRow(z.data() + 5 * m, 1, strided.data() + 1, 3);
    for (std::uint64_t j = 0; j < m; ++j) {
        EXPECT_EQ(strided[1 + 3 * j], want[5 * m + j]);
    }
    const std::uint64_t stride = n + 3;
    std::vector<double> columns(m * stride);
    for (std::uint64_t r = 0; r < n; ++r) {
        for (std::uint64_t k = 0; k < m; ++k) {
            columns[k * stride + r] = z[r * m + k];
        }
    }
    std::vector<double> paths(m * stride);
    bridge.transformColumns(columns.data(), stride, paths.data(), n, stride);
    for (std::uint64_t r = 0; r < n; ++r) {
        for (std::uint64_t j = 0; j < m; ++j) {
            ASSERT_EQ(paths[j * stride + r], want[r * m + j]) << r << ", " << j;
        }
    }
}

TEST(BrownianBridge, RefusesTimesThatDoNotIncrease) {
    const double nan = std::nan("");
    const struct {
        std::vector<double> times;
        const char* message;
    } cases[] = {
        {{}, "at least one time"},
        {{0.0, 1.0}, "times[0] = 0.000000 must be above 0"},
        {{-1.0}, "times[0] = -1.000000 must be above 0"},
        {{1.0, 1.0}, "times[1] = 1.000000 must be above times[0] = 1.000000"},
        {{1.0, 2.0, 1.5}, "times[2] = 1.500000 must be above times[1]"},
        {{1.0, nan}, "times[1] is not finite"},
        {{1.0, INFINITY}, "times[1] is not finite"},
    };
    for (const auto& c : cases) {
        try {
            const BrownianBridge bridge(c.times);
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
