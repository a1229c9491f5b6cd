/*
 * Turns rows of normals into paths of one or more correlated Brownian factors with drift and
 * diffusion. The constructor checks the options and prepares what the transforms read: which
 * normal drives which step of which factor, the triangular factor of the correlation, and the
 * tables of the chosen construction. A transform then works in two stages: it builds an
 * independent path for each factor, then mixes and scales those paths and adds the drift. One form
 * goes row by row; the other works on columns in scratch and writes rows at the end. A single
 * factor without drift or scaling skips the mixing.
 */
#include "paths/brownian_motion.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "paths/internal/principal_components.hpp"
#include "paths/internal/row_tiles.hpp"

namespace sobol {

namespace {

constexpr std::uint32_t kMaxFactors = std::uint32_t{1} << 16;
// Slack for rounding in the given entries; choleskyOf multiplies it by the number of factors
// before judging pivots.
constexpr double kTolerance = 1e-12;

std::string entry(std::size_t i, std::size_t j) {
    return "correlation[" + std::to_string(i) + "][" + std::to_string(j) + "]";
}

// The lower-triangular L with L L^T = the correlation, refusing a matrix that is not one. A zero
// pivot (a factor that is a combination of the ones before it) gives a zero column, provided the
// rest of its column vanishes too, as it does for a positive semi-definite matrix.
std::vector<double> choleskyOf(const std::vector<double>& c, std::size_t n) {
    if (c.size() != n * n) {
        throw std::invalid_argument(
            "the correlation must hold factors^2 = " + std::to_string(n * n) + " values, not " +
            std::to_string(c.size()));
    }
    // Both triangles are visited, which matters for a NaN: the symmetry test at its mirror entry
    // lets it pass, since comparisons with NaN are false, and it is refused when its own entry is
    // reached.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const double x = c[i * n + j];
            if (!std::isfinite(x) || std::fabs(x) > 1.0 + kTolerance) {
                throw std::invalid_argument(entry(i, j) + " = " + std::to_string(x) +
                                            " is not a correlation (it must lie in [-1, 1])");
            }
            if (i == j && std::fabs(x - 1.0) > kTolerance) {
                throw std::invalid_argument(entry(i, i) + " = " + std::to_string(x) +
                                            " must be 1 (a correlation matrix)");
            }
            if (std::fabs(x - c[j * n + i]) > kTolerance) {
                throw std::invalid_argument(
                    entry(i, j) + " = " + std::to_string(x) + " differs from " + entry(j, i) +
                    " = " + std::to_string(c[j * n + i]) + ": the correlation must be symmetric");
            }
        }
    }
    const double tolerance = kTolerance * static_cast<double>(n);
    std::vector<double> l(n * n, 0.0);
    // Column j needs only the columns before it, so they go left to right. A correlation of 0.6
    // between two factors gives L the rows (1, 0) and (0.6, 0.8), as 1 - 0.36 = 0.64.
    for (std::size_t j = 0; j < n; ++j) {
        double pivot = c[j * n + j];
        for (std::size_t k = 0; k < j; ++k) {
            pivot -= l[j * n + k] * l[j * n + k];
        }
        if (pivot < -tolerance) {
            throw std::invalid_argument(
                "the correlation is not positive semi-definite: its leading minor of order " +
                std::to_string(j + 1) + " is negative (pivot " + std::to_string(pivot) + ")");
        }
        // A pivot within the tolerance of 0, on either side, counts as 0, as dividing by its root
        // would magnify rounding. Two factors of correlation 1 get the pivot 1 - 1 = 0, so both
        // draw on the first one's path.
        const double root = pivot > tolerance ? std::sqrt(pivot) : 0.0;
        l[j * n + j] = root;
        for (std::size_t i = j + 1; i < n; ++i) {
            double x = c[i * n + j];
            for (std::size_t k = 0; k < j; ++k) {
                x -= l[i * n + k] * l[j * n + k];
            }
            if (root == 0.0) {
                // In a positive semi-definite matrix the square of this remainder is at most the
                // product of the two remaining diagonal values. With one within the tolerance and
                // the other at most about 1, the bound is the tolerance's root. The entry of L
                // keeps its initial 0.
                if (std::fabs(x) > std::sqrt(tolerance)) {
                    throw std::invalid_argument(
                        "the correlation is not positive semi-definite: factor " +
                        std::to_string(j) + " is fixed by the ones before it, but " + entry(i, j) +
                        " does not follow");
                }
            } else {
                l[i * n + j] = x / root;
            }
        }
    }
    return l;
}

// Gives one value per factor: an empty list means the default, a single value is repeated, and any
// other count must match the factors.
std::vector<double> perFactor(const std::vector<double>& values, std::uint32_t factors,
                              double otherwise, const char* name) {
    if (values.empty()) {
        return std::vector<double>(factors, otherwise);
    }
    if (values.size() != 1 && values.size() != factors) {
        throw std::invalid_argument(std::string(name) +
                                    " must hold 1 or factors = " + std::to_string(factors) +
                                    " values, not " + std::to_string(values.size()));
    }
    for (const double x : values) {
        if (!std::isfinite(x)) {
            throw std::invalid_argument(std::string(name) + " must be finite");
        }
    }
    return values.size() == 1 ? std::vector<double>(factors, values[0]) : values;
}

// dimension[f * m + k]: the normal of step k of factor f.
std::vector<std::uint64_t> dimensionsFor(FactorOrdering ordering, std::uint64_t factors,
                                         std::uint64_t m) {
    // Numbers the pairs (f, k) from 0 to factors * m - 1, each once and ascending in k for a fixed
    // f. With two factors and three steps, kFactors gives factor 1 the dimensions 3, 4, 5 and
    // kSteps gives it 1, 3, 5.
    std::vector<std::uint64_t> dimension(factors * m);
    std::uint64_t next = 0;
    switch (ordering) {
        case FactorOrdering::kFactors:
            for (std::uint64_t f = 0; f < factors; ++f) {
                for (std::uint64_t k = 0; k < m; ++k) {
                    dimension[f * m + k] = next++;
                }
            }
            break;
        case FactorOrdering::kSteps:
            for (std::uint64_t k = 0; k < m; ++k) {
                for (std::uint64_t f = 0; f < factors; ++f) {
                    dimension[f * m + k] = next++;
                }
            }
            break;
        case FactorOrdering::kDiagonal:
            // With three factors and three steps, factor 0 gets 0, 2, 5, factor 1 gets 1, 4, 7 and
            // factor 2 gets 3, 6, 8. The lower bound on k keeps f = sum - k below factors.
            for (std::uint64_t sum = 0; sum + 1 < factors + m; ++sum) {
                // (f, k) with f + k = sum, k from its smallest to its largest.
                const std::uint64_t lowest = sum >= factors ? sum - factors + 1 : 0;
                for (std::uint64_t k = lowest; k <= sum && k < m; ++k) {
                    dimension[(sum - k) * m + k] = next++;
                }
            }
            break;
    }
    return dimension;
}

}  // namespace

// The bridge is built for every construction, and its constructor is what checks the times, so the
// code below can count on at least one time and on strict increase. It is made from times_, which
// must therefore be initialised before it.
BrownianMotion::BrownianMotion(BrownianMotionOptions options)
    : times_(std::move(options.times)),
      construction_(options.construction),
      factors_(options.factors),
      plain_(false),
      bridge_(times_) {
    if (factors_ < 1 || factors_ > kMaxFactors) {
        throw std::invalid_argument("factors = " + std::to_string(factors_) + " must lie in [1, " +
                                    std::to_string(kMaxFactors) + "]");
    }
    const std::uint64_t m = times_.size();
    dimension_ = dimensionsFor(options.ordering, factors_, m);
    if (options.correlation.empty()) {
        // Widened before multiplying: 65536 factors squared is 2^32, too large for 32-bit
        // arithmetic.
        cholesky_.assign(std::size_t{factors_} * factors_, 0.0);
        for (std::size_t f = 0; f < factors_; ++f) {
            cholesky_[f * factors_ + f] = 1.0;
        }
    } else {
        cholesky_ = choleskyOf(options.correlation, factors_);
    }
    drift_ = perFactor(options.drift, factors_, 0.0, "drift");
    diffusion_ = perFactor(options.diffusion, factors_, 1.0, "diffusion");
    // With one factor every ordering is the identity map, so a plain motion can read its normals
    // straight from the input.
    plain_ = factors_ == 1 && drift_[0] == 0.0 && diffusion_[0] == 1.0;
    if (construction_ == PathConstruction::kStandard) {
        for (std::size_t j = 0; j < m; ++j) {
            roots_.push_back(std::sqrt(times_[j] - (j == 0 ? 0.0 : times_[j - 1])));
        }
    } else if (construction_ == PathConstruction::kPca) {
        const internal::PrincipalComponents pc = internal::brownianPrincipalComponents(times_);
        loadings_.resize(m * m);
        for (std::size_t k = 0; k < m; ++k) {
            // A value below 0, as rounding may leave, would have a NaN root. Row k of the table is
            // component k times its root, so a path is the sum of the rows weighted by the
            // normals.
            const double root = std::sqrt(std::max(pc.values[k], 0.0));
            for (std::size_t j = 0; j < m; ++j) {
                loadings_[k * m + j] = pc.vectors[k * m + j] * root;
            }
        }
    }
}

// Builds one factor's path from its normals in step order. z and w must not overlap, since values
// are written while later normals are still to be read.
void BrownianMotion::constructRow(const double* z, std::uint64_t stride, double* w,
                                  std::uint64_t wStride) const noexcept {
    const std::uint64_t m = steps();
    switch (construction_) {
        case PathConstruction::kBridge:
            bridge_.transformRow(z, stride, w, wStride);
            break;
        case PathConstruction::kStandard: {
            double sum = 0.0;
            // Times 1 and 4 have the roots 1 and sqrt(3), so two normals of 1 give the path 1,
            // 2.732.
            for (std::uint64_t j = 0; j < m; ++j) {
                sum += roots_[j] * z[j * stride];
                w[j * wStride] = sum;
            }
            break;
        }
        case PathConstruction::kPca:
            for (std::uint64_t j = 0; j < m; ++j) {
                w[j * wStride] = 0.0;
            }
            for (std::uint64_t k = 0; k < m; ++k) {
                const double x = z[k * stride];
                const double* column = loadings_.data() + k * m;
                for (std::uint64_t j = 0; j < m; ++j) {
                    w[j * wStride] += column[j] * x;
                }
            }
            break;
    }
}

void BrownianMotion::transform(const double* normals, double* paths, std::uint64_t count) const {
    const std::uint64_t m = steps();
    const std::uint64_t d = dimensions();
    const std::uint64_t f = factors_;
    // Sized only for a call in place, so row.empty() below tells the two cases apart.
    std::vector<double> row(normals == paths ? d : 0);
    std::vector<double> w(plain_ ? 0 : d);  // factor g's path at w[g * m + j]
    std::vector<double> z(m);
    for (std::uint64_t r = 0; r < count; ++r) {
        const double* in = normals + r * d;
        double* out = paths + r * d;
        if (!row.empty()) {
            std::copy_n(in, d, row.begin());
            in = row.data();
        }
        if (plain_) {
            constructRow(in, 1, out, 1);
            continue;
        }
        for (std::uint64_t g = 0; g < f; ++g) {
            for (std::uint64_t k = 0; k < m; ++k) {
                z[k] = in[dimension_[g * m + k]];
            }
            constructRow(z.data(), 1, w.data() + g * m, 1);
        }
        for (std::uint64_t j = 0; j < m; ++j) {
            for (std::uint64_t a = 0; a < f; ++a) {
                const double* l = cholesky_.data() + a * f;
                double x = 0.0;
                // L is lower triangular, so factor a draws on factors 0 to a only; their paths
                // must all be built before this point.
                for (std::uint64_t g = 0; g <= a; ++g) {
                    x += l[g] * w[g * m + j];
                }
                out[j * f + a] = drift_[a] * times_[j] + diffusion_[a] * x;
            }
        }
    }
}

// Does for a block of rows what constructRow does for one, with the rows as the innermost loop so
// that each pass runs over contiguous memory. columnStride must be at least rows, or columns would
// overwrite each other.
void BrownianMotion::constructColumns(const double* z, std::uint64_t zStep, double* w,
                                      std::uint64_t rows,
                                      std::uint64_t columnStride) const noexcept {
    const std::uint64_t m = steps();
    switch (construction_) {
        case PathConstruction::kBridge:
            bridge_.transformColumns(z, zStep, w, rows, columnStride);
            break;
        case PathConstruction::kStandard:
            for (std::uint64_t r = 0; r < rows; ++r) {
                w[r] = roots_[0] * z[r];
            }
            for (std::uint64_t j = 1; j < m; ++j) {
                double* out = w + j * columnStride;
                const double* before = out - columnStride;
                const double* x = z + j * zStep;
                const double root = roots_[j];
                for (std::uint64_t r = 0; r < rows; ++r) {
                    out[r] = before[r] + root * x[r];
                }
            }
            break;
        case PathConstruction::kPca:
            for (std::uint64_t j = 0; j < m; ++j) {
                std::fill_n(w + j * columnStride, rows, 0.0);
            }
            for (std::uint64_t k = 0; k < m; ++k) {
                const double* x = z + k * zStep;
                const double* column = loadings_.data() + k * m;
                for (std::uint64_t j = 0; j < m; ++j) {
                    double* out = w + j * columnStride;
                    const double a = column[j];
                    for (std::uint64_t r = 0; r < rows; ++r) {
                        out[r] += a * x[r];
                    }
                }
            }
            break;
    }
}

void BrownianMotion::transformColumns(const double* normals, std::uint64_t rows,
                                      std::uint64_t columnStride, double* scratch, double* paths,
                                      bool stream) const noexcept {
    const std::uint64_t m = steps();
    const std::uint64_t d = dimensions();
    const std::uint64_t f = factors_;
    // Scratch needs room for d + m columns of ws doubles: the paths of all factors, then one set
    // of gathered normals that each factor reuses. The caller provides it, and it must not overlap
    // the normals or the paths.
    const std::uint64_t ws = scratchStride(rows);
    double* w = scratch;           // factor g's W(t_{j+1}) at w + (g m + j) ws
    double* z = scratch + d * ws;  // one factor's normals in step order, if gathered
    for (std::uint64_t g = 0; g < f; ++g) {
        // Factor g's steps lie a fixed number of columns apart but for the diagonal ordering.
        const std::uint64_t first = dimension_[g * m];
        const std::uint64_t step = m > 1 ? dimension_[g * m + 1] - first : 1;
        bool even = true;
        // Evenness is tested rather than taken from the ordering: in a diagonal one with three
        // factors and three steps, factor 0's columns 0, 2, 5 are gathered, while factor 1's 1, 4,
        // 7 are read in place, three columns apart.
        for (std::uint64_t k = 1; k < m && even; ++k) {
            even = dimension_[g * m + k] == first + k * step;
        }
        const double* source = normals + first * columnStride;
        std::uint64_t zStep = step * columnStride;
        if (!even) {
            for (std::uint64_t k = 0; k < m; ++k) {
                std::copy_n(normals + dimension_[g * m + k] * columnStride, rows, z + k * ws);
            }
            source = z;
            zStep = ws;
        }
        constructColumns(source, zStep, w + g * m * ws, rows, ws);
    }
    // Into rows by tiles of eight rows and eight steps (row_tiles.hpp): the tile reads eight
    // columns' lines and writes each row's eight values together (a whole line of the paths where
    // the rows are aligned), streamed past the cache where the caller asks.
    constexpr std::uint64_t kTile = 8;
    for (std::uint64_t r0 = 0; r0 < rows; r0 += kTile) {
        const std::uint64_t tile = rows - r0 < kTile ? rows - r0 : kTile;
        double* out = paths + r0 * d;
        if (plain_) {
            std::uint64_t j0 = 0;
            // Only tiles of eight full rows go through storeTile: with 20 steps it covers 16 and
            // the loop below the last 4. A shorter last tile leaves j0 at 0, so that loop writes
            // all its steps.
            if (tile == kTile) {
                for (; j0 + kTile <= m; j0 += kTile) {
                    internal::storeTile(w + j0 * ws + r0, ws, out + j0, d, stream);
                }
            }
            for (; j0 < m; ++j0) {
                const double* column = w + j0 * ws + r0;
                for (std::uint64_t i = 0; i < tile; ++i) {
                    out[i * d + j0] = column[i];
                }
            }
            continue;
        }
        // Mixed paths are written with ordinary stores, whatever `stream` says.
        for (std::uint64_t j = 0; j < m; ++j) {
            for (std::uint64_t a = 0; a < f; ++a) {
                const double* l = cholesky_.data() + a * f;
                for (std::uint64_t i = 0; i < tile; ++i) {
                    double x = 0.0;
                    for (std::uint64_t g = 0; g <= a; ++g) {
                        x += l[g] * w[(g * m + j) * ws + r0 + i];
                    }
                    out[i * d + j * f + a] = drift_[a] * times_[j] + diffusion_[a] * x;
                }
            }
        }
    }
    // One fence after the last tile serves them all. Streamed stores are weakly ordered on x86, so
    // without it another thread told that the paths are ready might not see them yet.
    if (stream) {
        internal::fenceTiles();
    }
}

}  // namespace sobol
