/*
 * Turns independent standard normals into the values of a Brownian path, setting the end first and
 * then the middles of the gaps. The constructor checks the times, plans the steps once and copies
 * the plan into flat arrays; the transforms only read those arrays, by row or by column. Each step
 * reads points that earlier steps wrote, so a loop over the plan has to run front to back.
 */
#include "paths/brownian_bridge.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kernels/instruction_paths.hpp"

namespace sobol {

namespace {

std::string timeName(std::size_t j) {
    return "times[" + std::to_string(j) + "]";
}

void checkTimes(const std::vector<double>& times) {
    if (times.empty()) {
        throw std::invalid_argument("a Brownian path needs at least one time");
    }
    // Keeps every index below 0xFFFFFFFF, which kOrigin uses for the origin and which no point may
    // therefore have.
    if (times.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::invalid_argument("a Brownian path takes at most 2^32 - 2 times, not " +
                                    std::to_string(times.size()));
    }
    for (std::size_t j = 0; j < times.size(); ++j) {
        if (!std::isfinite(times[j])) {
            throw std::invalid_argument(timeName(j) + " is not finite");
        }
        if (j == 0 && !(times[0] > 0.0)) {
            throw std::invalid_argument("times[0] = " + std::to_string(times[0]) +
                                        " must be above 0 (the path starts at W(0) = 0)");
        }
        // Strict increase, with the first time above 0, keeps the constructor's divisors v - s
        // above 0 and the values under its square roots from going negative.
        if (j > 0 && !(times[j] > times[j - 1])) {
            throw std::invalid_argument(timeName(j) + " = " + std::to_string(times[j]) +
                                        " must be above " + timeName(j - 1) + " = " +
                                        std::to_string(times[j - 1]) + ": times increase");
        }
    }
}

}  // namespace

BrownianBridge::BrownianBridge(std::vector<double> times) : times_(std::move(times)) {
    // Reads the member, since the parameter has been moved from, and runs before m - 1 is formed,
    // which would wrap for no times.
    checkTimes(times_);
    const auto m = static_cast<std::uint32_t>(times_.size());
    // filled[j]: whether W(t_j) is set; the first step sets the end.
    std::vector<bool> filled(m, false);
    steps_.reserve(m);
    steps_.push_back({m - 1, kOrigin, kOrigin, 0.0, 0.0, std::sqrt(times_[m - 1])});
    filled[m - 1] = true;
    std::uint32_t from = 0;  // where the search for the next unfilled run starts
    // For four times the points come out as 3, 1, 0, 2: the end, the middle of 0..2, then what is
    // left on either side. Fewer than m points are filled when a pass starts, so the search for an
    // unfilled one ends.
    for (std::uint32_t i = 1; i < m; ++i) {
        while (filled[from]) {
            from = from + 1 == m ? 0 : from + 1;
        }
        std::uint32_t end = from;  // the first filled index after the run from..end-1
        while (!filled[end]) {
            ++end;
        }
        // A run of even length takes its lower middle: 0..1 gives 0.
        const std::uint32_t point = from + (end - 1 - from) / 2;
        const std::uint32_t left = from == 0 ? kOrigin : from - 1;
        const double s = from == 0 ? 0.0 : times_[left];
        const double u = times_[point];
        const double v = times_[end];
        // With times 1, 2, 3, 4 the step for u = 2 has s = 0 and v = 4: both weights are 2 / 4 =
        // 0.5 and the deviation is sqrt(2 * 2 / 4) = 1.
        steps_.push_back({point, left, end, (v - u) / (v - s), (u - s) / (v - s),
                          std::sqrt((u - s) * (v - u) / (v - s))});
        filled[point] = true;
        from = end + 1 == m ? 0 : end + 1;
    }
    for (const Step& step : steps_) {
        point_.push_back(step.point);
        const bool origin = step.left == kOrigin;
        left_.push_back(origin ? step.right : step.left);
        right_.push_back(step.right);
        leftWeight_.push_back(origin ? 0.0 : step.leftWeight);
        rightWeight_.push_back(step.rightWeight);
        deviation_.push_back(step.deviation);
    }
}

void BrownianBridge::transformRow(const double* normals, std::uint64_t normalStride, double* path,
                                  std::uint64_t pathStride) const noexcept {
    const std::size_t m = point_.size();
    // The first step stays out of the loop because both its neighbours are kOrigin, which is no
    // index into path.
    path[point_[0] * pathStride] = deviation_[0] * normals[0];
    for (std::size_t i = 1; i < m; ++i) {
        path[point_[i] * pathStride] = leftWeight_[i] * path[left_[i] * pathStride] +
                                       rightWeight_[i] * path[right_[i] * pathStride] +
                                       deviation_[i] * normals[i * normalStride];
    }
}

void BrownianBridge::transform(const double* normals, double* paths, std::uint64_t count) const {
    const std::size_t m = point_.size();
    if (normals != paths) {
        for (std::uint64_t r = 0; r < count; ++r) {
            transformRow(normals + r * m, 1, paths + r * m, 1);
        }
        return;
    }
    // In place, the first step would overwrite the row's last normal before the last step reads
    // it, so each row is copied out first.
    std::vector<double> row(m);
    for (std::uint64_t r = 0; r < count; ++r) {
        std::copy(paths + r * m, paths + (r + 1) * m, row.begin());
        transformRow(row.data(), 1, paths + r * m, 1);
    }
}

namespace {

// One step of the bridge over contiguous rows, compiled for the baseline and for AVX2 and run on
// the active instruction path; the arithmetic is the same (no contraction), so are the values.
[[gnu::always_inline]] inline void bridgeStepOf(double* out, const double* left,
                                                const double* right, const double* z,
                                                std::uint64_t rows, double a, double b,
                                                double c) noexcept {
    for (std::uint64_t r = 0; r < rows; ++r) {
        out[r] = a * left[r] + b * right[r] + c * z[r];
    }
}

void bridgeStepBaseline(double* out, const double* left, const double* right, const double* z,
                        std::uint64_t rows, double a, double b, double c) noexcept {
    bridgeStepOf(out, left, right, z, rows, a, b, c);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The target names avx2 without fma, which keeps multiplication and addition as separate
// roundings; naming fma too could let the compiler fuse them and change the values.
__attribute__((target("avx2"))) void bridgeStepAvx2(double* out, const double* left,
                                                    const double* right, const double* z,
                                                    std::uint64_t rows, double a, double b,
                                                    double c) noexcept {
    bridgeStepOf(out, left, right, z, rows, a, b, c);
}
#else
constexpr std::nullptr_t bridgeStepAvx2 = nullptr;
#endif

using BridgeStep = void (*)(double*, const double*, const double*, const double*, std::uint64_t,
                            double, double, double) noexcept;
constexpr PathRoutines<BridgeStep> kBridgeSteps = {bridgeStepBaseline, nullptr, bridgeStepAvx2};

}  // namespace

void BrownianBridge::transformColumns(const double* normals, std::uint64_t stepStride,
                                      double* paths, std::uint64_t rows,
                                      std::uint64_t columnStride) const noexcept {
    const std::size_t m = point_.size();
    {
        double* out = paths + point_[0] * columnStride;
        const double deviation = deviation_[0];
        for (std::uint64_t r = 0; r < rows; ++r) {
            out[r] = deviation * normals[r];
        }
    }
    // Looked up once for all steps and called without a null check, so active() has to give a real
    // routine.
    const BridgeStep bridgeStep = kBridgeSteps.active();
    for (std::size_t i = 1; i < m; ++i) {
        bridgeStep(paths + point_[i] * columnStride, paths + left_[i] * columnStride,
                   paths + right_[i] * columnStride, normals + i * stepStride, rows, leftWeight_[i],
                   rightWeight_[i], deviation_[i]);
    }
}

}  // namespace sobol
