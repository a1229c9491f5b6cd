// Brownian paths from standard normals by the Brownian bridge (brownian_bridge.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace sobol {

// The Brownian bridge over the times t_1 < ... < t_m (t_1 > 0, W(0) = 0): m independent standard
// normals z_0 .. z_{m-1} become the path W(t_1), ..., W(t_m) of a standard Brownian motion.
//
// The construction and its order are QuantLib's BrownianBridge: z_0 sets the end, W(t_m) =
// sqrt(t_m) z_0; then each later normal fills the middle index of the first run of unfilled
// indices after the last one filled (wrapping to the start), from the filled points on either
// side (the origin on the left of the first run): with s < u < v the times of the left point,
// the new one and the right point,
//   W(u) = (v - u) / (v - s) W(s) + (u - s) / (v - s) W(v) + sqrt((u - s)(v - u) / (v - s)) z.
// So the first normals carry the largest scales: fed the first dimensions of a Sobol sequence,
// whose projections are the best, they fix the shape of the path, and the later ones its detail.
// (QuantLib's own transform returns the increments W(t_j) - W(t_{j-1}) divided by
// sqrt(t_j - t_{j-1}); this one returns W itself.)
class BrownianBridge {
  public:
    // Where a step's left neighbour is the origin W(0) = 0 (and the first step's neighbours).
    static constexpr std::uint32_t kOrigin = 0xFFFFFFFF;

    // One step of the construction, in the order the normals are taken: W(t_point) from the
    // points `left` and `right` (indices of times(); kOrigin for W(0) = 0).
    struct Step {
        std::uint32_t point;
        std::uint32_t left;
        std::uint32_t right;
        double leftWeight;
        double rightWeight;
        double deviation;
    };

    // Throws std::invalid_argument, naming the time, unless the times are finite, the first above
    // 0 and each above the one before; and for no times or more than 2^32 - 1 of them.
    explicit BrownianBridge(std::vector<double> times);

    std::uint64_t size() const noexcept { return times_.size(); }
    const std::vector<double>& times() const noexcept { return times_; }
    const std::vector<Step>& steps() const noexcept { return steps_; }

    // Row i of `normals` (normals[i * m .. i * m + m - 1], m = size(), in the order of steps())
    // becomes row i of `paths`: paths[i * m + j] = W(t_{j+1}), for i < count. `paths` may be
    // `normals` (in place); otherwise the two share no byte. Const: any number of threads may
    // call it at once. May throw std::bad_alloc (in place, for a row of scratch).
    void transform(const double* normals, double* paths, std::uint64_t count) const;

    // The same for one row whose normals lie `normalStride` apart and whose values go
    // `pathStride` apart (the factors of a path side by side); the two share no byte.
    void transformRow(const double* normals, std::uint64_t normalStride, double* path,
                      std::uint64_t pathStride) const noexcept;

    // The same for `rows` rows held by columns: the normals of step k of row r at
    // normals[k * stepStride + r], the values of W(t_{j+1}) of row r at
    // paths[j * columnStride + r] (the kernels' column-major layout, each step's arithmetic one
    // pass over contiguous rows). The two share no byte; both strides are at least `rows`.
    void transformColumns(const double* normals, std::uint64_t stepStride, double* paths,
                          std::uint64_t rows, std::uint64_t columnStride) const noexcept;

  private:
    std::vector<double> times_;
    std::vector<Step> steps_;
    // steps_ as the loops read them: a left origin is the right point with weight 0, so that
    // every step after the first reads two filled points.
    std::vector<std::uint32_t> point_;
    std::vector<std::uint32_t> left_;
    std::vector<std::uint32_t> right_;
    std::vector<double> leftWeight_;
    std::vector<double> rightWeight_;
    std::vector<double> deviation_;
};

}  // namespace sobol
