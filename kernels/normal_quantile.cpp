/*
 * Fills an array with normal quantiles in two stages: the active vector path runs first and
 * returns the index where the scalar loop takes over. The loop picks the central or tail formula
 * per element, both templates instantiated with one-double operations.
 */
#include "kernels/normal_quantile.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "kernels/internal/normal_quantile_math.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol {

namespace {

// The scalar lanes: one double, its operations rounded as the SSE2 path rounds them.
struct ScalarOps {
    using V = double;
    using Mask = bool;
    static constexpr bool kFused = false;
    static double splat(double x) noexcept { return x; }
    // Rounds twice, after the product and after the sum; fusing the two could change the last bit.
    static double mulAdd(double a, double b, double c) noexcept { return a * b + c; }
    static double sqrt(double x) noexcept { return std::sqrt(x); }
    static double keepBits(double x, std::uint64_t mask) noexcept {
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & mask);
    }
    static double exponentField(double x) noexcept {
        return static_cast<double>((std::bit_cast<std::uint64_t>(x) >> 52) & 0x7FF);
    }
    // Drops the sign and forces the biased exponent to 1023: 12.0 gives 1.5, while exponentField
    // gives 1026.
    static double mantissa(double x) noexcept {
        return std::bit_cast<double>((std::bit_cast<std::uint64_t>(x) & 0x000FFFFFFFFFFFFF) |
                                     0x3FF0000000000000);
    }
    // The integer j in the low bits of j + 2^52 + 1023, moved into the exponent field.
    static double powerOfTwo(double j) noexcept {
        // For j = 3 the low bits hold 1026, and the shift discards everything above them, leaving
        // 8.0.
        return std::bit_cast<double>(std::bit_cast<std::uint64_t>(j + (0x1p52 + 1023.0)) << 52);
    }
    static bool less(double a, double b) noexcept { return a < b; }
    static bool lessEqual(double a, double b) noexcept { return a <= b; }
    static bool equal(double a, double b) noexcept { return a == b; }
    // Both values are computed before the call, so the mask cannot skip work.
    static double select(bool mask, double ifTrue, double ifFalse) noexcept {
        return mask ? ifTrue : ifFalse;
    }
};

double quantile(double p) noexcept {
    return internal::normal_quantile::isCentral<ScalarOps>(p)
               ? internal::normal_quantile::central<ScalarOps>(p)
               : internal::normal_quantile::tail<ScalarOps>(p);
}

}  // namespace

void ndtri(const double* p, double* z, std::uint64_t count) noexcept {
    for (std::uint64_t i = internal::kNormalQuantile.active()(p, z, count); i < count; ++i) {
        z[i] = quantile(p[i]);
    }
}

}  // namespace sobol
