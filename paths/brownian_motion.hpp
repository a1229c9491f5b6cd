// Brownian motions of one or more factors from standard normals: the Brownian bridge, the
// standard (incremental) and the principal-component constructions, correlated factors, drift and
// diffusion (brownian_motion.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.hpp"
#include "paths/brownian_bridge.hpp"

namespace sobol {

// How a factor's m normals become its path W(t_1), ..., W(t_m). In each, normal 0 carries the
// most variance of the path and the later ones less and less, so the first dimensions of a Sobol
// sequence, with its best projections, go where they count most:
//   kBridge    the Brownian bridge (BrownianBridge): W(t_m) first, then the bisections;
//   kStandard  the increments in time order, W(t_j) = W(t_{j-1}) + sqrt(t_j - t_{j-1}) z_{j-1};
//   kPca       W = V diag(sqrt(lambda)) z for the eigenvalues lambda of the covariance
//              min(t_i, t_j), largest first, and their unit eigenvectors V: the construction
//              whose first k normals explain the most variance of all.
enum class PathConstruction { kBridge, kStandard, kPca };

// Which of the d = m * F normals of a path (F factors) goes to construction step k of factor f:
//   kFactors   f m + k: every step of factor 0 first, then factor 1, ...;
//   kSteps     k F + f: step 0 of every factor first, then step 1, ...;
//   kDiagonal  along the anti-diagonals f + k = 0, 1, 2, ..., each from its smallest step to its
//              largest (so normal 0 goes to (f 0, k 0), normals 1 and 2 to (1, 0) and (0, 1)):
//              the best normals to the first factors and the largest steps alike.
// As QuantLib's SobolBrownianGenerator orders its variates (Factors, Steps, Diagonal).
enum class FactorOrdering { kFactors, kSteps, kDiagonal };

struct BrownianMotionOptions {
    std::vector<double> times{};  // t_1 < ... < t_m, t_1 > 0, as BrownianBridge takes them
    PathConstruction construction = PathConstruction::kBridge;
    std::uint32_t factors = 1;
    // factors x factors, row-major, symmetric with a unit diagonal and positive semi-definite;
    // empty for independent factors.
    std::vector<double> correlation{};
    FactorOrdering ordering = FactorOrdering::kDiagonal;
    // X_f(t) = drift_f t + diffusion_f (L W(t))_f, L the Cholesky factor of the correlation:
    // each holds one value for every factor or one per factor (empty: drift 0, diffusion 1).
    std::vector<double> drift{};
    std::vector<double> diffusion{};
};

class BrownianMotion {
  public:
    // Throws std::invalid_argument naming the option and the bound: times as BrownianBridge
    // takes them, 1 <= factors <= 2^16, a correlation of factors^2 finite values that is
    // symmetric, has a unit diagonal and is positive semi-definite (to 1e-12), drift and
    // diffusion of 0, 1 or `factors` finite values.
    explicit BrownianMotion(BrownianMotionOptions options);

    std::uint64_t steps() const noexcept { return times_.size(); }
    std::uint32_t factors() const noexcept { return factors_; }
    // The normals that one path takes: steps() * factors().
    std::uint64_t dimensions() const noexcept { return steps() * factors_; }
    const std::vector<double>& times() const noexcept { return times_; }
    // The lower-triangular Cholesky factor of the correlation, factors x factors row-major.
    const std::vector<double>& correlationFactor() const noexcept { return cholesky_; }
    // The normal of a path that construction step `step` of factor `factor` takes.
    std::uint64_t dimensionOf(std::uint32_t factor, std::uint64_t step) const noexcept {
        return dimension_[factor * steps() + step];
    }

    // Row i of `normals` (dimensions() values) becomes row i of `paths`: the value of factor f
    // at t_{j+1} at paths[i * dimensions() + j * factors() + f] (an (n, m, factors) array in C
    // order), for i < count. `paths` may be `normals`; otherwise the two share no byte. Const:
    // any number of threads may call it at once. May throw std::bad_alloc (for scratch rows).
    void transform(const double* normals, double* paths, std::uint64_t count) const;

    // The same from normals held by columns: dimension k of row r at normals[k * columnStride +
    // r] (r < rows <= columnStride), the kernels' layout, into rows as transform() writes them
    // (each construction step one pass over contiguous rows). `scratch` holds scratchSize(rows)
    // doubles on a 16-byte boundary, shares no byte with the others and is overwritten. With
    // `stream` the rows go out past the cache where the processor can (for outputs well beyond
    // it; the call ends with a fence). noexcept: for the threads of a fused run.
    void transformColumns(const double* normals, std::uint64_t rows, std::uint64_t columnStride,
                          double* scratch, double* paths, bool stream = false) const noexcept;
    // The scratch of transformColumns: a column per dimension and per step, each `rows` values
    // rounded up to a cache line and one line more, so that the columns of a tile that the rows
    // are read from lie in different sets of the cache.
    std::uint64_t scratchSize(std::uint64_t rows) const noexcept {
        return (dimensions() + steps()) * scratchStride(rows);
    }

    // ----- Fused: the paths of an engine's points (engine_paths.cpp) -------------------------

    // The paths of the engine's next `count` points, which it moves past: row i of `paths` (as
    // transform() writes it) from the normals of point numGenerated() + i, Engine::normal's,
    // bit for bit engine.normal() then transform(). Throws std::invalid_argument unless the
    // engine has dimensions() columns, and std::out_of_range past its maxPoints(), both before
    // any write; may throw std::bad_alloc (its pieces' scratch).
    void random(Engine& engine, std::uint64_t count, double* paths) const;
    // The same for the points of `run`, the engine's position unchanged, on the call's threads
    // (control.threads, else the engine's option): the rows are cut into pieces of about 2^16
    // normals, dealt out by the parallel layer, and each worker makes a piece's points, their
    // normals (by columns) and its paths while it stays in cache, then writes its rows into
    // `paths` (streamed past the cache where the whole output is well beyond it). The values
    // never depend on the threads. Returns false when control.keepGoing stopped the call
    // (`paths` partly written). `paths` holds run.count * dimensions() doubles.
    bool pathsAt(const Engine& engine, const IndexRun& run, double* paths,
                 const CallControl& control = {}) const;

  private:
    static std::uint64_t scratchStride(std::uint64_t rows) noexcept {
        return (rows + 7) / 8 * 8 + 8;
    }
    // One factor's path from its m normals, step k's at z[k * stride], into w[j * wStride].
    void constructRow(const double* z, std::uint64_t stride, double* w,
                      std::uint64_t wStride) const noexcept;
    // The same for `rows` rows by columns: step k's normals at z + k * zStep, W(t_{j+1}) at
    // w + j * columnStride.
    void constructColumns(const double* z, std::uint64_t zStep, double* w, std::uint64_t rows,
                          std::uint64_t columnStride) const noexcept;

    std::vector<double> times_;
    PathConstruction construction_;
    std::uint32_t factors_;
    std::vector<std::uint64_t> dimension_;  // factor f, step k at f * m + k
    std::vector<double> cholesky_;
    std::vector<double> drift_;      // per factor
    std::vector<double> diffusion_;  // per factor
    bool plain_;                     // one factor, no drift, unit diffusion: W itself
    BrownianBridge bridge_;
    std::vector<double> roots_;     // kStandard: sqrt(t_j - t_{j-1})
    std::vector<double> loadings_;  // kPca: by columns, loadings_[k * m + j] = V_jk sqrt(lambda_k)
};

}  // namespace sobol
