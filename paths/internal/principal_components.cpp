#include "paths/internal/principal_components.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace sobol::internal {

void tridiagonalEigen(std::vector<double>& diagonal, std::vector<double> offDiagonal,
                      std::vector<double>& vectors) {
    const std::size_t n = diagonal.size();
    std::vector<double>& d = diagonal;
    std::vector<double>& e = offDiagonal;
    e.resize(n, 0.0);  // e[n - 1] = 0: nothing below the last row
    constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
    // Rotates rows i and i + 1 of the eigenvectors: (row i, row i+1) <- (c r_i - s r_{i+1},
    // s r_i + c r_{i+1}).
    const auto rotate = [&](std::size_t i, double c, double s) {
        double* a = vectors.data() + i * n;
        double* b = a + n;
        for (std::size_t k = 0; k < n; ++k) {
            const double x = a[k];
            const double y = b[k];
            a[k] = c * x - s * y;
            b[k] = s * x + c * y;
        }
    };
    for (std::size_t l = 0; l < n; ++l) {
        for (int iteration = 0;; ++iteration) {
            // The first negligible off-diagonal element at or after l: the block l..m splits off.
            std::size_t m = l;
            while (m + 1 < n &&
                   std::fabs(e[m]) > kEpsilon * (std::fabs(d[m]) + std::fabs(d[m + 1]))) {
                ++m;
            }
            if (m == l) {
                break;
            }
            if (iteration == 60) {
                throw std::runtime_error("the tridiagonal eigensolver did not converge");
            }
            // Wilkinson's shift from the leading 2 x 2 block, then one implicit QL sweep from the
            // bottom of the block to its top by plane rotations.
            double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
            double r = std::hypot(g, 1.0);
            g = d[m] - d[l] + e[l] / (g + std::copysign(r, g));
            double s = 1.0;
            double c = 1.0;
            double p = 0.0;
            bool deflated = false;
            for (std::size_t i = m; i-- > l;) {
                const double f = s * e[i];
                const double b = c * e[i];
                r = std::hypot(f, g);
                e[i + 1] = r;
                if (r == 0.0) {  // an exact zero below: the rest of the sweep is not needed
                    d[i + 1] -= p;
                    e[m] = 0.0;
                    deflated = true;
                    break;
                }
                s = f / r;
                c = g / r;
                g = d[i + 1] - p;
                r = (d[i] - g) * s + 2.0 * c * b;
                p = s * r;
                d[i + 1] = g + p;
                g = c * r - b;
                rotate(i, c, s);
            }
            if (!deflated) {
                d[l] -= p;
                e[l] = g;
                e[m] = 0.0;
            }
        }
    }
}

PrincipalComponents brownianPrincipalComponents(const std::vector<double>& times) {
    const std::size_t m = times.size();
    std::vector<double> diagonal(m);
    std::vector<double> offDiagonal(m > 0 ? m - 1 : 0);
    for (std::size_t j = 0; j < m; ++j) {
        const double dt = times[j] - (j == 0 ? 0.0 : times[j - 1]);
        diagonal[j] = 1.0 / dt;
        if (j > 0) {
            diagonal[j - 1] += 1.0 / dt;
            offDiagonal[j - 1] = -1.0 / dt;
        }
    }
    std::vector<double> vectors(m * m, 0.0);
    for (std::size_t j = 0; j < m; ++j) {
        vectors[j * m + j] = 1.0;
    }
    tridiagonalEigen(diagonal, offDiagonal, vectors);

    PrincipalComponents pc;
    std::vector<double> values(m);
    std::vector<double> covTimesV(m);
    for (std::size_t k = 0; k < m; ++k) {
        double* v = vectors.data() + k * m;
        double norm = 0.0;
        for (std::size_t j = 0; j < m; ++j) {
            norm += v[j] * v[j];
        }
        // Component 0 is never 0 (the three-term recurrence of an irreducible tridiagonal
        // matrix would make the whole vector 0), so its sign fixes the vector's.
        const double scale = (v[0] < 0 ? -1.0 : 1.0) / std::sqrt(norm);
        for (std::size_t j = 0; j < m; ++j) {
            v[j] *= scale;
        }
        // (C v)_j = sum_{i <= j} t_i v_i + t_j sum_{i > j} v_i.
        double below = 0.0;
        double above = std::accumulate(v, v + m, 0.0);
        double quotient = 0.0;
        for (std::size_t j = 0; j < m; ++j) {
            below += times[j] * v[j];
            above -= v[j];
            quotient += v[j] * (below + times[j] * above);
        }
        values[k] = quotient;
    }
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
    pc.values.resize(m);
    pc.vectors.resize(m * m);
    for (std::size_t k = 0; k < m; ++k) {
        pc.values[k] = values[order[k]];
        std::copy_n(vectors.data() + order[k] * m, m, pc.vectors.data() + k * m);
    }
    return pc;
}

}  // namespace sobol::internal
