// The inverse normal CDF, ndtri, on every instruction path: against a table of 40-digit values
// (tests/data/normal_quantile, from mpmath: the edges, every decade of both tails, the subnormals),
// the edges of SciPy's semantics, the symmetry about 1/2, and the independence of a value from
// its position, the count and the memory it is written to.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/internal/dispatch.hpp"
#include "kernels/internal/normal_quantile_paths.hpp"
#include "kernels/normal_quantile.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

class NormalQuantile : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(NormalQuantile);

// The doubles in order as integers: the distance between two is their difference in ulps.
std::int64_t ordered(double x) {
    const auto bits = std::bit_cast<std::int64_t>(x);
    return bits >= 0 ? bits : std::numeric_limits<std::int64_t>::min() - bits;
}

std::uint64_t ulps(double a, double b) {
    const std::int64_t d = ordered(a) - ordered(b);
    return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

struct Reference {
    std::vector<double> p;
    std::vector<double> z;
};

const Reference& reference() {
    static const Reference table = [] {
        Reference r;
        std::ifstream in(SOBOL_NORMAL_QUANTILE_TABLE);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string p;
            std::string z;
            fields >> p >> z;
            r.p.push_back(std::strtod(p.c_str(), nullptr));
            r.z.push_back(std::strtod(z.c_str(), nullptr));
        }
        return r;
    }();
    return table;
}

double ndtri(double p) {
    double z = 0;
    sobol::ndtri(&p, &z, 1);
    return z;
}

// Every value of the table within 2 ulp of the correctly rounded quantile, out of place and in
// place; the largest distance and where it is are printed.
TEST_P(NormalQuantile, WithinTwoUlpOfTheReference) {
    const Reference& table = reference();
    ASSERT_GT(table.p.size(), 4000U) << "the table " << SOBOL_NORMAL_QUANTILE_TABLE;
    std::vector<double> z(table.p.size());
    sobol::ndtri(table.p.data(), z.data(), z.size());
    std::vector<double> inPlace = table.p;
    sobol::ndtri(inPlace.data(), inPlace.data(), inPlace.size());
    std::uint64_t worst = 0;
    std::size_t where = 0;
    std::size_t exact = 0;
    for (std::size_t i = 0; i < z.size(); ++i) {
        const std::uint64_t d = ulps(z[i], table.z[i]);
        EXPECT_LE(d, 2U) << std::hexfloat << "p " << table.p[i] << ": " << z[i] << ", want "
                         << table.z[i];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(inPlace[i]), std::bit_cast<std::uint64_t>(z[i]))
            << std::hexfloat << "in place, p " << table.p[i];
        exact += d == 0 ? 1 : 0;
        if (d > worst) {
            worst = d;
            where = i;
        }
    }
    std::printf(
        "[ %s ] %zu values: largest distance %llu ulp, at p = %a (%.17g); %.1f%% "
        "correctly rounded\n",
        sobol::internal::isaName(GetParam()), z.size(), static_cast<unsigned long long>(worst),
        table.p[where], table.p[where],
        100.0 * static_cast<double>(exact) / static_cast<double>(z.size()));
}

// SciPy's edges: 0 and 1 are the infinities, NaN and everything outside [0, 1] is NaN, and 1/2
// is 0. The signs of zero and of the smallest values by hand.
TEST_P(NormalQuantile, Edges) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ndtri(0.0), -kInf);
    EXPECT_EQ(ndtri(-0.0), -kInf);
    EXPECT_EQ(ndtri(1.0), kInf);
    EXPECT_EQ(ndtri(0.5), 0.0);
    for (const double p : {std::numeric_limits<double>::quiet_NaN(), -kInf, kInf, -1.0, -0x1p-1074,
                           1.0 + 0x1p-52, 2.0, 1e300}) {
        EXPECT_TRUE(std::isnan(ndtri(p))) << p;
    }
    EXPECT_LT(ndtri(0x1p-1074), -38.0);
    EXPECT_GT(ndtri(1.0 - 0x1p-53), 8.0);
    EXPECT_GT(ndtri(0.5 + 0x1p-53), 0.0);
    EXPECT_LT(ndtri(0.5 - 0x1p-54), 0.0);
}

// Odd about 1/2 where 1 - p is exact and p - 1/2 is too (p >= 1/4) or p is in a tail: the two
// sides take the same steps, so the values are exact negatives.
TEST_P(NormalQuantile, OddAboutOneHalf) {
    std::mt19937_64 rng(0x0a11);
    std::uniform_real_distribution<double> central(0.25, 0.5);
    std::uniform_real_distribution<double> decades(1.0, 300.0);
    for (int i = 0; i < 2000; ++i) {
        const double p = i % 2 == 0 ? central(rng) : std::pow(10.0, -decades(rng));
        if (p >= 0.25 || 1.0 - (1.0 - p) == p) {
            ASSERT_EQ(ndtri(1.0 - p), -ndtri(1.0 - (1.0 - p))) << std::hexfloat << p;
        }
    }
}

// A value's quantile does not depend on where it lies in the array or on the count: the vector
// paths' lists of tail values, their padded last vectors and groups (counts 0 to 40, blocks of
// 512 and more), with central, tail and edge values mixed, against one call per value.
TEST_P(NormalQuantile, IndependentOfPositionAndCount) {
    std::mt19937_64 rng(0x0b12);
    std::vector<double> pool = {0.0, 1.0, std::numeric_limits<double>::quiet_NaN(), -0.5,
                                0x1p-1070};
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int i = 0; i < 60; ++i) {
        pool.push_back(uniform(rng));
        pool.push_back(std::pow(10.0, -1.0 - 30.0 * uniform(rng)));
    }
    std::vector<std::uint64_t> single(pool.size());
    for (std::size_t i = 0; i < pool.size(); ++i) {
        single[i] = std::bit_cast<std::uint64_t>(ndtri(pool[i]));
    }
    std::vector<std::uint64_t> counts;
    for (std::uint64_t count = 0; count <= 40; ++count) {
        counts.push_back(count);
    }
    counts.insert(counts.end(), {511, 512, 513, 1029});
    for (const std::uint64_t count : counts) {
        std::vector<std::size_t> pick(count);
        std::vector<double> p(count + 1);
        for (std::uint64_t i = 0; i < count; ++i) {
            pick[i] = static_cast<std::size_t>(rng() % pool.size());
            p[i] = pool[pick[i]];
        }
        std::vector<double> z(count + 1, -7.0);  // one past the end stays -7
        sobol::ndtri(p.data(), z.data(), count);
        for (std::uint64_t i = 0; i < count; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(z[i]), single[pick[i]])
                << "count " << count << ", element " << i << ", p " << p[i];
        }
        ASSERT_EQ(z[count], -7.0);
    }
    sobol::ndtri(nullptr, nullptr, 0);
}

// The paths without fused multiply-adds give the same bits as each other, and the one with them
// is within an ulp of those, on the table's values.
TEST(NormalQuantilePaths, AgreeWithEachOther) {
    const Reference& table = reference();
    std::vector<std::vector<double>> results;
    for (const auto isa : sobol::internal::supportedIsas()) {
        const auto previous = sobol::internal::capIsa(isa);
        results.emplace_back(table.p.size());
        sobol::ndtri(table.p.data(), results.back().data(), table.p.size());
        sobol::internal::capIsa(previous);
    }
    for (std::size_t k = 1; k < results.size(); ++k) {
        const bool fused = sobol::internal::supportedIsas()[k] == sobol::internal::Isa::kAvx2;
        for (std::size_t i = 0; i < table.p.size(); ++i) {
            const std::uint64_t d = ulps(results[k][i], results[0][i]);
            ASSERT_LE(d, fused ? 1U : 0U)
                << sobol::internal::isaName(sobol::internal::supportedIsas()[k]) << std::hexfloat
                << " p " << table.p[i];
        }
    }
}

// The AVX2 path runs the AVX-512 routine where the processor has it: the AVX2 routine, which it
// then never runs, gives the same bits (the same fused operations on fewer lanes), for the table
// and for every count up to 40 (both routines' padded vectors and groups).
TEST(NormalQuantilePaths, Avx2AndAvx512RoutinesGiveTheSameBits) {
    if (sobol::internal::normalQuantileWidth() < 2) {
        GTEST_SKIP() << "the processor has no AVX-512 (the AVX2 routine is the path's own)";
    }
    const Reference& table = reference();
    const std::vector<double>& p = table.p;
    std::vector<double> a(p.size());
    std::vector<double> b(p.size());
    ASSERT_EQ(sobol::internal::normalQuantileAvx2Fma(p.data(), a.data(), p.size()), p.size());
    ASSERT_EQ(sobol::internal::normalQuantileAvx512(p.data(), b.data(), p.size()), p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
            << std::hexfloat << "p " << p[i];
    }
    for (std::uint64_t count = 0; count <= 40; ++count) {
        const auto from = p.begin() + 300;
        std::vector<double> x(from, from + static_cast<std::ptrdiff_t>(count));
        std::vector<double> y(count);
        std::vector<double> w(count);
        sobol::internal::normalQuantileAvx2Fma(x.data(), y.data(), count);
        sobol::internal::normalQuantileAvx512(x.data(), w.data(), count);
        ASSERT_EQ(y, w) << "count " << count;
    }
}

}  // namespace
