// The eigensolver of the principal-component construction: on tridiagonal matrices with known
// or checkable spectra (A v = lambda v, orthonormal vectors), and the Brownian covariance's
// components (the closed form of equal steps: eigenvalues h / (4 sin^2((2k - 1) pi / (4m + 2)))).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "paths/internal/principal_components.hpp"

namespace {

using sobol::internal::brownianPrincipalComponents;
using sobol::internal::tridiagonalEigen;

// Random symmetric tridiagonal matrices (and ones with zero and repeated entries): every pair
// satisfies T v = lambda v to 1e-13 of the norm, and the vectors are orthonormal.
TEST(PrincipalComponents, TridiagonalPairsAreEigenpairs) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (const std::size_t n : {1UL, 2UL, 3UL, 10UL, 50UL, 128UL}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<double> d(n);
            std::vector<double> e(n > 0 ? n - 1 : 0);
            for (auto& x : d) {
                x = kind == 2 ? 2.0 : uniform(rng);
            }
            for (std::size_t i = 0; i < e.size(); ++i) {
                e[i] = kind == 1 && i % 3 == 0 ? 0.0 : (kind == 2 ? -1.0 : uniform(rng));
            }
            std::vector<double> values = d;
            std::vector<double> vectors(n * n, 0.0);
            for (std::size_t i = 0; i < n; ++i) {
                vectors[i * n + i] = 1.0;
            }
            tridiagonalEigen(values, e, vectors);
            for (std::size_t k = 0; k < n; ++k) {
                const double* v = vectors.data() + k * n;
                for (std::size_t i = 0; i < n; ++i) {
                    double tv = d[i] * v[i];
                    if (i > 0) {
                        tv += e[i - 1] * v[i - 1];
                    }
                    if (i + 1 < n) {
                        tv += e[i] * v[i + 1];
                    }
                    ASSERT_NEAR(tv, values[k] * v[i], 1e-13) << n << " " << k << " " << i;
                }
                for (std::size_t l = 0; l <= k; ++l) {
                    double dot = 0.0;
                    for (std::size_t i = 0; i < n; ++i) {
                        dot += v[i] * vectors[l * n + i];
                    }
                    ASSERT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-13);
                }
            }
        }
    }
}

// Equal steps h: the eigenvalues have a closed form; largest first, each vector's first component
// positive.
TEST(PrincipalComponents, EqualStepsMatchTheClosedForm) {
    for (const std::size_t m : {1UL, 2UL, 5UL, 64UL, 200UL}) {
        const double h = 0.25;
        std::vector<double> times(m);
        for (std::size_t j = 0; j < m; ++j) {
            times[j] = h * static_cast<double>(j + 1);
        }
        const auto pc = brownianPrincipalComponents(times);
        for (std::size_t k = 0; k < m; ++k) {
            const double s = std::sin((2.0 * static_cast<double>(k) + 1.0) * std::numbers::pi /
                                      (4.0 * static_cast<double>(m) + 2.0));
            const double want = h / (4.0 * s * s);
            ASSERT_NEAR(pc.values[k], want, 1e-12 * pc.values[0]) << m << " " << k;
            ASSERT_GT(pc.vectors[k * m], 0.0);
        }
    }
}

}  // namespace
