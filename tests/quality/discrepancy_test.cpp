// Discrepancies against the formulas in long double, the same bits for every thread count and
// instruction path, and the centred-discrepancy optimizer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/point_kernels.hpp"
#include "quality/discrepancy.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

using sobol::quality::Discrepancy;

// The formula of each method term by term in long double (row-major sample).
long double reference(const std::vector<double>& x, std::uint64_t n, std::uint64_t d,
                      Discrepancy method, bool iterative) {
    const auto at = [&](std::uint64_t i, std::uint64_t k) {
        return static_cast<long double>(x[i * d + k]);
    };
    const auto a = [&](std::uint64_t i, std::uint64_t k) { return std::fabs(at(i, k) - 0.5L); };
    long double constant = 0;
    long double singleWeight = 0;
    long double singles = 0;
    long double pairs = 0;
    const auto dd = static_cast<long double>(d);
    switch (method) {
        case Discrepancy::kCentered:
            constant = std::pow(13.0L / 12, dd);
            break;
        case Discrepancy::kWrapAround:
            constant = -std::pow(4.0L / 3, dd);
            break;
        case Discrepancy::kMixture:
            constant = std::pow(19.0L / 12, dd);
            break;
        case Discrepancy::kL2Star:
            constant = std::pow(1.0L / 3, dd);
            break;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        long double single = 1;
        for (std::uint64_t k = 0; k < d; ++k) {
            const long double ai = a(i, k);
            switch (method) {
                case Discrepancy::kCentered:
                    single *= 1 + ai / 2 - ai * ai / 2;
                    break;
                case Discrepancy::kMixture:
                    single *= 5.0L / 3 - ai / 4 - ai * ai / 4;
                    break;
                case Discrepancy::kL2Star:
                    single *= 1 - at(i, k) * at(i, k);
                    break;
                case Discrepancy::kWrapAround:
                    break;
            }
        }
        singles += single;
        for (std::uint64_t j = 0; j < n; ++j) {
            long double product = 1;
            for (std::uint64_t k = 0; k < d; ++k) {
                const long double dist = std::fabs(at(i, k) - at(j, k));
                switch (method) {
                    case Discrepancy::kCentered:
                        product *= 1 + a(i, k) / 2 + a(j, k) / 2 - dist / 2;
                        break;
                    case Discrepancy::kWrapAround:
                        product *= 1.5L - dist * (1 - dist);
                        break;
                    case Discrepancy::kMixture:
                        product *=
                            15.0L / 8 - a(i, k) / 4 - a(j, k) / 4 - 0.75L * dist + dist * dist / 2;
                        break;
                    case Discrepancy::kL2Star:
                        product *= 1 - std::max(at(i, k), at(j, k));
                        break;
                }
            }
            pairs += product;
        }
    }
    singleWeight = method == Discrepancy::kL2Star       ? std::pow(2.0L, 1 - dd)
                   : method == Discrepancy::kWrapAround ? 0
                                                        : 2;
    const auto count = static_cast<long double>(iterative ? n + 1 : n);
    const long double value = constant - singleWeight * singles / count + pairs / (count * count);
    return method == Discrepancy::kL2Star ? std::sqrt(value) : value;
}

// The first n Sobol points of d dimensions, row-major, as doubles.
std::vector<double> sobolSample(std::uint64_t n, std::uint64_t d) {
    const auto table = sobol::DirectionNumbers::embedded().table(d, 64);
    std::vector<std::uint64_t> block(n * d, 0);
    sobol::fillGrayOrder(n, d, table.data(), block.data());
    std::vector<double> x(n * d);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t k = 0; k < d; ++k) {
            x[i * d + k] = std::ldexp(static_cast<double>(block[i + k * n] >> 11U), -53);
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

constexpr Discrepancy kMethods[] = {Discrepancy::kCentered, Discrepancy::kWrapAround,
                                    Discrepancy::kMixture, Discrepancy::kL2Star};

class Discrepancies : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(Discrepancies);

TEST_P(Discrepancies, MatchTheFormulasInExtendedPrecision) {
    struct Case {
        std::vector<double> x;
        std::uint64_t n;
        std::uint64_t d;
    };
    const Case cases[] = {{sobolSample(64, 5), 64, 5},
                          {sobolSample(37, 3), 37, 3},
                          {uniformSample(23, 7, 1), 23, 7},
                          {uniformSample(1, 2, 2), 1, 2},
                          {{0.0, 1.0, 1.0, 0.0, 0.5, 0.5}, 3, 2}};
    for (const Case& c : cases) {
        for (const Discrepancy method : kMethods) {
            for (const bool iterative : {false, true}) {
                const long double expected = reference(c.x, c.n, c.d, method, iterative);
                const double got = sobol::quality::discrepancy(
                    c.x.data(), c.n, c.d, static_cast<std::int64_t>(c.d), 1, method, iterative, 2);
                EXPECT_NEAR(got, static_cast<double>(expected),
                            1e-13 * std::fabs(static_cast<double>(expected)))
                    << "n " << c.n << " d " << c.d << " method " << static_cast<int>(method);
            }
        }
    }
}

TEST_P(Discrepancies, AreTheSameBitsForEveryThreadCountPathAndLayout) {
    const std::uint64_t n = 1001;
    const std::uint64_t d = 6;
    const std::vector<double> x = uniformSample(n, d, 3);
    const std::vector<double> columns = byColumns(x, n, d);
    for (const Discrepancy method : kMethods) {
        // The scalar path's value on one thread is the one every other run must give.
        const sobol::internal::Isa previous =
            sobol::internal::capIsa(sobol::internal::Isa::kScalar);
        const double expected = sobol::quality::discrepancy(x.data(), n, d, 6, 1, method, false, 1);
        sobol::internal::capIsa(previous);
        for (const unsigned threads : {1U, 2U, 3U, 8U}) {
            EXPECT_EQ(sobol::quality::discrepancy(x.data(), n, d, 6, 1, method, false, threads),
                      expected);
            EXPECT_EQ(
                sobol::quality::discrepancy(columns.data(), n, d, 1, n, method, false, threads),
                expected);
        }
    }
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
    sobol::quality::lowerCenteredDiscrepancy(again.data(), n, d, 7, 5000, 200);
    EXPECT_EQ(again, y);  // a seed gives the same sample
}

}  // namespace
