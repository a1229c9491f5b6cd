// Discrepancies against the formulas in quadruple precision (2^-113 an operation, far below the
// bounds the header states), the pair sums against a quadruple-precision sum of the very terms
// they add, the same bits for every thread count, path, layout and tiling, +inf where the terms
// overflow, stopping, and the centred-discrepancy optimizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/point_kernels.hpp"
#include "quality/discrepancy.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

using sobol::quality::Discrepancy;
__extension__ typedef __float128 Quad;

constexpr Discrepancy kMethods[] = {Discrepancy::kCentered, Discrepancy::kWrapAround,
                                    Discrepancy::kMixture, Discrepancy::kL2Star};

Quad absolute(Quad x) {
    return x < 0 ? -x : x;
}

// The formula's three parts in quadruple precision (row-major sample): the constant, the sum of
// the single-point products and the sum over all pairs (i, j), i = j included.
struct Parts {
    Quad constant = 0;
    Quad singles = 0;
    Quad pairs = 0;
    Discrepancy method = Discrepancy::kCentered;
    std::uint64_t n = 0;
    std::uint64_t d = 0;

    Quad count(bool iterative) const { return static_cast<Quad>(iterative ? n + 1 : n); }
    // The formula's value (kL2Star: the square of the discrepancy).
    Quad value(bool iterative) const {
        Quad weight = 2;
        if (method == Discrepancy::kWrapAround) {
            weight = 0;
        } else if (method == Discrepancy::kL2Star) {
            weight = 1;
            for (std::uint64_t k = 1; k < d; ++k) {
                weight /= 2;
            }
        }
        const Quad m = count(iterative);
        return constant - weight * singles / m + pairs / (m * m);
    }
    // The pair term, 1/n^2 of the sum over the pairs.
    Quad pairTerm(bool iterative) const { return pairs / (count(iterative) * count(iterative)); }
};

// The factors of the formulas, in quadruple precision.
Quad singleFactor(Discrepancy method, Quad x) {
    const Quad a = absolute(x - Quad{0.5});
    switch (method) {
        case Discrepancy::kCentered:
            return 1 + a / 2 - a * a / 2;
        case Discrepancy::kMixture:
            return Quad{5} / 3 - a / 4 - a * a / 4;
        case Discrepancy::kL2Star:
            return 1 - x * x;
        case Discrepancy::kWrapAround:
            break;
    }
    return 1;
}

Quad pairFactor(Discrepancy method, Quad xi, Quad xj) {
    const Quad ai = absolute(xi - Quad{0.5});
    const Quad aj = absolute(xj - Quad{0.5});
    const Quad dist = absolute(xi - xj);
    switch (method) {
        case Discrepancy::kCentered:
            return 1 + ai / 2 + aj / 2 - dist / 2;
        case Discrepancy::kWrapAround:
            return Quad{1.5} - dist * (1 - dist);
        case Discrepancy::kMixture:
            return Quad{15} / 8 - ai / 4 - aj / 4 - 3 * dist / 4 + dist * dist / 2;
        case Discrepancy::kL2Star:
            return 1 - std::max(xi, xj);
    }
    return 0;
}

// The constant term and the single-point sum of the formula, exactly to 2^-113 or so.
Parts pointParts(const std::vector<double>& x, std::uint64_t n, std::uint64_t d,
                 Discrepancy method) {
    Parts parts;
    parts.method = method;
    parts.n = n;
    parts.d = d;
    const Quad base = method == Discrepancy::kCentered     ? Quad{13} / 12
                      : method == Discrepancy::kWrapAround ? Quad{4} / 3
                      : method == Discrepancy::kMixture    ? Quad{19} / 12
                                                           : Quad{1} / 3;
    parts.constant = method == Discrepancy::kWrapAround ? -1 : 1;
    for (std::uint64_t k = 0; k < d; ++k) {
        parts.constant *= base;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        Quad single = 1;
        for (std::uint64_t k = 0; k < d; ++k) {
            single *= singleFactor(method, x[i * d + k]);
        }
        parts.singles += single;
    }
    return parts;
}

Quad pairProduct(const std::vector<double>& x, std::uint64_t d, Discrepancy method, std::uint64_t i,
                 std::uint64_t j) {
    Quad product = 1;
    for (std::uint64_t k = 0; k < d; ++k) {
        product *= pairFactor(method, x[i * d + k], x[j * d + k]);
    }
    return product;
}

Parts formula(const std::vector<double>& x, std::uint64_t n, std::uint64_t d, Discrepancy method) {
    Parts parts = pointParts(x, n, d, method);
    for (std::uint64_t i = 0; i < n; ++i) {
        parts.pairs += pairProduct(x, d, method, i, i);
        for (std::uint64_t j = i + 1; j < n; ++j) {
            parts.pairs += 2 * pairProduct(x, d, method, i, j);
        }
    }
    return parts;
}

// The bound of the header: 2^-52 of the value plus (r + 1) d 2^-53 of the pair term, r the
// roundings in one pair factor (coordinates on a grid of 2^-53).
Quad statedBound(const Parts& parts, bool iterative) {
    const unsigned roundings = parts.method == Discrepancy::kMixture  ? 5
                               : parts.method == Discrepancy::kL2Star ? 0
                                                                      : 2;
    const Quad u = std::ldexp(1.0, -53);
    return 2 * u * absolute(parts.value(iterative)) +
           static_cast<Quad>((roundings + 1) * parts.d) * u * parts.pairTerm(iterative);
}

// The first n Sobol points of d dimensions, row-major, as doubles; with `scrambled`, each
// dimension's digits xored with a random word (a digital shift).
std::vector<double> sobolSample(std::uint64_t n, std::uint64_t d, bool scrambled = false) {
    const auto table = sobol::DirectionNumbers::embedded().table(d, 64);
    std::vector<std::uint64_t> block(n * d, 0);
    sobol::fillGrayOrder(n, d, table.data(), block.data());
    std::mt19937_64 random(11);
    std::vector<double> x(n * d);
    for (std::uint64_t k = 0; k < d; ++k) {
        const std::uint64_t shift = scrambled ? random() : 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            x[i * d + k] = std::ldexp(static_cast<double>((block[i + k * n] ^ shift) >> 11U), -53);
        }
    }
    return x;
}

std::vector<double> uniformSample(std::uint64_t n, std::uint64_t d, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<double> x(n * d);
    for (auto& v : x) {
        v = std::ldexp(static_cast<double>(random() >> 11U), -53);
    }
    return x;
}

// An (n, d) row-major sample laid out column by column (point i, dimension k at i + k * n).
std::vector<double> byColumns(const std::vector<double>& rows, std::uint64_t n, std::uint64_t d) {
    std::vector<double> columns(n * d);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t k = 0; k < d; ++k) {
            columns[i + k * n] = rows[i * d + k];
        }
    }
    return columns;
}

double ofRows(const std::vector<double>& x, std::uint64_t n, std::uint64_t d, Discrepancy method,
              bool iterative = false, unsigned threads = 1) {
    return sobol::quality::discrepancy(x.data(), n, d, static_cast<std::int64_t>(d), 1, method,
                                       iterative, threads);
}

TEST(Discrepancies, AreWithinTheStatedBoundOfTheFormulas) {
    struct Case {
        const char* name;
        std::vector<double> x;
        std::uint64_t n;
        std::uint64_t d;
    };
    // The first sets cancel hardest (their terms are 1e4 to 1e5 times the value), where the
    // bound is widest in relative terms; the last ones are edges.
    const Case cases[] = {{"sobol 512 x 2 shifted", sobolSample(512, 2, true), 512, 2},
                          {"sobol 256 x 5", sobolSample(256, 5), 256, 5},
                          {"sobol 128 x 12 shifted", sobolSample(128, 12, true), 128, 12},
                          {"uniform 23 x 7", uniformSample(23, 7, 1), 23, 7},
                          {"one point", uniformSample(1, 2, 2), 1, 2},
                          {"corners", {0.0, 1.0, 1.0, 0.0, 0.5, 0.5}, 3, 2}};
    for (const Case& c : cases) {
        for (const Discrepancy method : kMethods) {
            const Parts parts = formula(c.x, c.n, c.d, method);
            for (const bool iterative : {false, true}) {
                const double got = ofRows(c.x, c.n, c.d, method, iterative, 2);
                const Quad value = parts.value(iterative);
                // (kL2Star: its square, the formula, within one more rounding of the root)
                const Quad error = method == Discrepancy::kL2Star
                                       ? absolute(static_cast<Quad>(got) * got - value)
                                       : absolute(got - value);
                const Quad slack = method == Discrepancy::kL2Star
                                       ? 2 * std::ldexp(1.0, -52) * absolute(value)
                                       : Quad{0};
                EXPECT_LE(static_cast<double>(error),
                          static_cast<double>(statedBound(parts, iterative) + slack))
                    << c.name << " method " << static_cast<int>(method) << " iterative "
                    << iterative << " relative error " << static_cast<double>(error / value);
            }
        }
    }
}

// The pair factor as the paths compute it from a point's coordinates, one double operation at a
// time in their order (see quality/internal/pair_sums.hpp).
double pathFactor(Discrepancy method, double xi, double xj) {
    const double yi = xi - 0.5;
    const double yj = xj - 0.5;
    const double dist = xi < xj ? xj - xi : xi - xj;
    switch (method) {
        case Discrepancy::kCentered: {
            const double firstI = yi > 0 ? yi : 0;
            const double firstJ = yj > 0 ? yj : 0;
            const double secondI = yi < 0 ? yi : 0;
            const double secondJ = yj < 0 ? yj : 0;
            return 1 +
                   ((firstI < firstJ ? firstI : firstJ) - (secondI > secondJ ? secondI : secondJ));
        }
        case Discrepancy::kWrapAround:
            return 1.5 - dist * (1 - dist);
        case Discrepancy::kMixture: {
            const double si = (yi < 0 ? -yi : yi) / 4;
            const double sj = (yj < 0 ? -yj : yj) / 4;
            return ((1.875 - si) - sj) - dist * (0.75 - dist * 0.5);
        }
        case Discrepancy::kL2Star:
            return 1 - (xi > xj ? xi : xj);
    }
    return 0;
}

// What the double-double sums promise, apart from the rounding of the pair products themselves:
// the value of the formula at the products as the paths round them, summed exactly, to within
// 2^-52. A slip in a sum's error term (its sign, say) costs some 1e-14 relative in these sets,
// where their terms cancel to five digits and more.
TEST(PairSums, AreTheExactSumOfTheSameTermsToOneRoundingOnEveryPath) {
    struct Case {
        std::vector<double> x;
        std::uint64_t n;
        std::uint64_t d;
    };
    // (2048 x 10 for the centred discrepancy, where the terms cancel to five digits.)
    const Case cases[] = {{sobolSample(2048, 10), 2048, 10}, {sobolSample(1001, 3, true), 1001, 3}};
    for (const Case& c : cases) {
        for (const Discrepancy method : kMethods) {
            if (c.n == 2048 && method != Discrepancy::kCentered) {
                continue;
            }
            // The formula's constant, single and diagonal terms exactly, the other pairs'
            // products as the paths round them.
            Parts parts = pointParts(c.x, c.n, c.d, method);
            Quad offDiagonal = 0;
            for (std::uint64_t i = 0; i < c.n; ++i) {
                parts.pairs += pairProduct(c.x, c.d, method, i, i);
                for (std::uint64_t j = i + 1; j < c.n; ++j) {
                    double product = 1;
                    for (std::uint64_t k = 0; k < c.d; ++k) {
                        product = product * pathFactor(method, c.x[i * c.d + k], c.x[j * c.d + k]);
                    }
                    offDiagonal += product;
                }
            }
            parts.pairs += 2 * offDiagonal;
            const Quad value = parts.value(false);
            for (const sobol::internal::Isa isa : sobol::internal::supportedIsas()) {
                const sobol::internal::Isa previous = sobol::internal::capIsa(isa);
                const double got = ofRows(c.x, c.n, c.d, method, false, 3);
                sobol::internal::capIsa(previous);
                const Quad error = method == Discrepancy::kL2Star
                                       ? absolute(static_cast<Quad>(got) * got - value)
                                       : absolute(got - value);
                const double allowed = std::ldexp(method == Discrepancy::kL2Star ? 3.0 : 1.0, -52);
                EXPECT_LE(static_cast<double>(error / absolute(value)), allowed)
                    << "n " << c.n << " d " << c.d << " method " << static_cast<int>(method)
                    << " path " << sobol::internal::isaName(isa);
            }
        }
    }
}

class Discrepancies : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(Discrepancies);

// The order of the sums is part of the contract: these values are those of every thread count and
// path, and of the releases before.
TEST_P(Discrepancies, KeepTheirStoredBits) {
    const std::vector<double> x = sobolSample(100, 7);
    const double stored[4][2] = {{0x1.68f864bd3bd2p-8, 0x1.6b47a3b9f6a3p-8},
                                 {0x1.3d7ec8cef2c4cp-6, -0x1.07680a64117dcp-3},
                                 {0x1.366dda9188f2dp-5, 0x1.41b32f33f5d29p-5},
                                 {0x1.4b4161417ff2fp-7, 0x1.46006093ae819p-7}};
    for (unsigned m = 0; m < 4; ++m) {
        EXPECT_EQ(ofRows(x, 100, 7, kMethods[m], false, 1), stored[m][0]) << m;
        EXPECT_EQ(ofRows(x, 100, 7, kMethods[m], true, 4), stored[m][1]) << m;
    }
}

TEST_P(Discrepancies, AreTheSameBitsForEveryThreadCountPathLayoutAndTiling) {
    // 1001 points (a last block of one) in 6 dimensions, one tile, in both layouts; and 601 in
    // 40, where the pairs walk the points in three tiles and the tasks take 1 to 4 chunks of rows.
    for (const std::uint64_t d : {std::uint64_t{6}, std::uint64_t{40}}) {
        const std::uint64_t n = d == 6 ? 1001 : 601;
        const std::vector<double> x = uniformSample(n, d, 3);
        const std::vector<double> columns = byColumns(x, n, d);
        for (const Discrepancy method : kMethods) {
            // The scalar path's value on one thread is the one every other run must give.
            const sobol::internal::Isa previous =
                sobol::internal::capIsa(sobol::internal::Isa::kScalar);
            const double expected = ofRows(x, n, d, method);
            sobol::internal::capIsa(previous);
            for (const unsigned threads : {1U, 3U, 8U}) {
                EXPECT_EQ(ofRows(x, n, d, method, false, threads), expected);
                if (d == 6) {
                    EXPECT_EQ(sobol::quality::discrepancy(columns.data(), n, d, 1,
                                                          static_cast<std::int64_t>(n), method,
                                                          false, threads),
                              expected);
                }
            }
        }
    }
}

TEST(Discrepancies, AreInfiniteWhereTheirTermsOverflowAndOnlyThere) {
    // Every point at the origin: the pair factors are 1.5 (kCentered, kWrapAround) and 1.625
    // (kMixture), so their products overflow beyond 1750 and 1460 dimensions; kL2Star's stay 1.
    const auto corner = [](std::uint64_t n, std::uint64_t d) { return std::vector<double>(n * d); };
    const double inf = std::numeric_limits<double>::infinity();
    for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{6}}) {
        EXPECT_EQ(ofRows(corner(n, 1800), n, 1800, Discrepancy::kCentered), inf);
        EXPECT_EQ(ofRows(corner(n, 1800), n, 1800, Discrepancy::kWrapAround), inf);
        EXPECT_EQ(ofRows(corner(n, 1500), n, 1500, Discrepancy::kMixture), inf);
        EXPECT_EQ(ofRows(corner(n, 1800), n, 1800, Discrepancy::kL2Star, false, 2), 1.0);
    }
    // Just below, finite and right, though 1.75^d, the factor of a corner point with the centre,
    // overflows: padding points beside the last point take no part.
    const std::uint64_t d = 1300;
    const std::vector<double> x = corner(5, d);
    const Parts parts = formula(x, 5, d, Discrepancy::kMixture);
    const double got = ofRows(x, 5, d, Discrepancy::kMixture);
    ASSERT_TRUE(std::isfinite(got));
    EXPECT_LE(static_cast<double>(absolute(got - parts.value(false))),
              static_cast<double>(statedBound(parts, false)));
}

TEST(Discrepancies, StopWhenKeepGoingSaysSo) {
    const std::uint64_t n = 4000;
    const std::uint64_t d = 3;
    const std::vector<double> x = uniformSample(n, d, 5);
    for (const std::uint64_t stopAt : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5}}) {
        std::uint64_t asked = 0;
        const double value = sobol::quality::discrepancy(
            x.data(), n, d, static_cast<std::int64_t>(d), 1, Discrepancy::kCentered, false, 1,
            [&] { return asked++ < stopAt; });
        EXPECT_TRUE(std::isnan(value));
        EXPECT_EQ(asked, stopAt + 1);  // no chunk after the answer no
    }
    std::uint64_t asked = 0;
    EXPECT_EQ(
        sobol::quality::discrepancy(x.data(), n, d, static_cast<std::int64_t>(d), 1,
                                    Discrepancy::kCentered, false, 1, [&] { return ++asked > 0; }),
        ofRows(x, n, d, Discrepancy::kCentered));
    EXPECT_GT(asked, 10U);
}

TEST(CenteredOptimizer, LowersTheDiscrepancyAndKeepsEachColumnsValues) {
    const std::uint64_t n = 64;
    const std::uint64_t d = 3;
    const std::vector<double> x = byColumns(uniformSample(n, d, 4), n, d);
    const double before =
        sobol::quality::discrepancy(x.data(), n, d, 1, n, Discrepancy::kCentered, false, 1);
    std::vector<double> y = x;
    const double after = sobol::quality::lowerCenteredDiscrepancy(y.data(), n, d, 7, 5000, 200);
    EXPECT_LT(after, 0.9 * before);
    EXPECT_EQ(after,
              sobol::quality::discrepancy(y.data(), n, d, 1, n, Discrepancy::kCentered, false, 1));
    for (std::uint64_t k = 0; k < d; ++k) {
        std::vector<double> a(x.begin() + static_cast<std::ptrdiff_t>(k * n),
                              x.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
        std::vector<double> b(y.begin() + static_cast<std::ptrdiff_t>(k * n),
                              y.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
    }
    std::vector<double> again = x;
    sobol::quality::lowerCenteredDiscrepancy(again.data(), n, d, 7, 5000, 200, 3);
    EXPECT_EQ(again, y);  // a seed gives the same sample, on any number of threads
}

TEST(CenteredOptimizer, SwapsTwoPointsInItsFirstTryWhateverTheSeed) {
    // Two points, (0, 0) and (1/2, 1/2): swapping either coordinate gives (0, 1/2) and (1/2, 0),
    // of lower discrepancy. So every seed's first try lowers it, if the second point drawn is
    // always the other one.
    const std::vector<double> corners{0, 0.5, 0, 0.5};  // column-major
    const std::vector<double> crossed{0, 0.5, 0.5, 0};
    const double lower =
        sobol::quality::discrepancy(crossed.data(), 2, 2, 1, 2, Discrepancy::kCentered, false, 1);
    ASSERT_LT(lower, sobol::quality::discrepancy(corners.data(), 2, 2, 1, 2, Discrepancy::kCentered,
                                                 false, 1));
    for (std::uint64_t seed = 0; seed < 64; ++seed) {
        std::vector<double> x = corners;
        EXPECT_EQ(sobol::quality::lowerCenteredDiscrepancy(x.data(), 2, 2, seed, 1, 1), lower)
            << "seed " << seed;
        const std::vector<double> mirrored{0.5, 0, 0, 0.5};  // (the same two points)
        EXPECT_TRUE(x == crossed || x == mirrored) << "seed " << seed;
    }
}

TEST(CenteredOptimizer, StoppedLeavesTheSampleAsItWas) {
    const std::uint64_t n = 256;
    const std::uint64_t d = 4;
    const std::vector<double> x = byColumns(uniformSample(n, d, 6), n, d);
    std::vector<double> y = x;
    std::uint64_t questions = 0;
    const double whole = sobol::quality::lowerCenteredDiscrepancy(y.data(), n, d, 3, 2000, 2000, 1,
                                                                  [&] { return ++questions > 0; });
    ASSERT_TRUE(std::isfinite(whole));
    ASSERT_NE(y, x);
    // Stopped in the input's discrepancy, in the swaps, and in the result's discrepancy.
    for (const std::uint64_t stopAt :
         {std::uint64_t{0}, std::uint64_t{5}, questions / 2, questions - 3}) {
        y = x;
        std::uint64_t asked = 0;
        const double value = sobol::quality::lowerCenteredDiscrepancy(
            y.data(), n, d, 3, 2000, 2000, 1, [&] { return asked++ < stopAt; });
        EXPECT_TRUE(std::isnan(value)) << stopAt;
        EXPECT_EQ(y, x) << stopAt;
        EXPECT_EQ(asked, stopAt + 1) << stopAt;
    }
}

}  // namespace
