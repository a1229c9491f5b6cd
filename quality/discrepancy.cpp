#include "quality/discrepancy.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "kernels/instruction_paths.hpp"
#include "parallel/scheduler.hpp"
#include "quality/internal/double_double.hpp"
#include "quality/internal/pair_sums.hpp"

namespace sobol::quality {

namespace {

using internal::DoubleDouble;
using internal::PairColumns;
using internal::twoProduct;
using internal::twoSum;

// Rows of the pair sums per task: the chunks, and so the order of the additions, are the same
// for every thread count.
constexpr std::uint64_t kRowsPerChunk = 16;  // a multiple of the groups of four rows

// Storage on 64-byte lines, for the paths' aligned loads.
struct LineFree {
    void operator()(double* p) const noexcept { ::operator delete[](p, std::align_val_t{64}); }
};
using LineArray = std::unique_ptr<double[], LineFree>;

LineArray lineArray(std::uint64_t count) {
    auto* p = static_cast<double*>(
        ::operator new[](std::max<std::uint64_t>(count, 1) * sizeof(double), std::align_val_t{64}));
    std::fill(p, p + count, 0.0);
    return LineArray(p);
}

DoubleDouble exact(double x) {
    return {x, 0};
}

DoubleDouble power(DoubleDouble base, std::uint64_t exponent) {
    DoubleDouble result = exact(1);
    for (std::uint64_t k = 0; k < exponent; ++k) {
        result = result * base;
    }
    return result;
}

using PairRowSum = void (*)(const PairColumns&, std::uint64_t, DoubleDouble*) noexcept;

// The routine of the active instruction path, as the kernels choose theirs (capIsa caps both);
// a path that this build lacks takes the narrower one's.
PairRowSum pairPath() noexcept {
    static const PathRoutines<PairRowSum> paths = {
        internal::pairRowSumScalar, internal::haveSse2Path() ? internal::pairRowSumSse2 : nullptr,
        internal::haveAvx2Path() ? internal::pairRowSumAvx2 : nullptr};
    return paths.active();
}

// The factor of one point in the single sum (its weight -2/n), exact to double-double.
DoubleDouble singleFactor(Discrepancy method, double x) {
    const double a = x < 0.5 ? 0.5 - x : x - 0.5;
    switch (method) {
        case Discrepancy::kCentered: {  // 1 + a/2 - a^2/2
            const DoubleDouble square = twoProduct(a, a);
            return exact(1) + exact(a / 2) - DoubleDouble{square.hi / 2, square.lo / 2};
        }
        case Discrepancy::kMixture: {  // 5/3 - a/4 - a^2/4
            const DoubleDouble square = twoProduct(a, a);
            return exact(5) / 3 - exact(a / 4) - DoubleDouble{square.hi / 4, square.lo / 4};
        }
        case Discrepancy::kL2Star: {  // (1 - x^2) / 2
            const DoubleDouble value = exact(1) - twoProduct(x, x);
            return {value.hi / 2, value.lo / 2};
        }
        case Discrepancy::kWrapAround:
            break;
    }
    return exact(0);
}

// The pair factor of a point with itself.
DoubleDouble diagonalFactor(Discrepancy method, double x) {
    const double a = x < 0.5 ? 0.5 - x : x - 0.5;
    switch (method) {
        case Discrepancy::kCentered:
            return twoSum(1, a);
        case Discrepancy::kWrapAround:
            return exact(1.5);
        case Discrepancy::kMixture:
            return twoSum(1.875, -a / 2);
        case Discrepancy::kL2Star:
            return twoSum(1, -x);
    }
    return exact(0);
}

// The integral over the cube: the constant term.
DoubleDouble constantTerm(Discrepancy method, std::uint64_t d) {
    switch (method) {
        case Discrepancy::kCentered:
            return power(exact(13) / 12, d);
        case Discrepancy::kWrapAround:
            return -power(exact(4) / 3, d);
        case Discrepancy::kMixture:
            return power(exact(19) / 12, d);
        case Discrepancy::kL2Star:
            return power(exact(1) / 3, d);
    }
    return exact(0);
}

}  // namespace

double discrepancy(const double* sample, std::uint64_t n, std::uint64_t d, std::int64_t pointStride,
                   std::int64_t dimStride, Discrepancy method, bool iterative,
                   unsigned threadCount) {
    const auto at = [&](std::uint64_t i, std::uint64_t k) {
        return sample[static_cast<std::int64_t>(i) * pointStride +
                      static_cast<std::int64_t>(k) * dimStride];
    };
    const std::uint64_t stride = (n + 3) & ~std::uint64_t{3};
    LineArray first = lineArray(stride * d);
    LineArray second = lineArray(
        method == Discrepancy::kCentered || method == Discrepancy::kMixture ? stride * d : 0);
    LineArray weight = lineArray(stride);
    DoubleDouble singles = exact(0);
    DoubleDouble diagonal = exact(0);
    for (std::uint64_t i = 0; i < n; ++i) {
        weight[i] = 1;
        DoubleDouble single = exact(1);
        DoubleDouble self = exact(1);
        for (std::uint64_t k = 0; k < d; ++k) {
            const double x = at(i, k);
            const double y = x - 0.5;
            switch (method) {
                case Discrepancy::kCentered:
                    first[i + k * stride] = y > 0 ? y : 0;
                    second[i + k * stride] = y < 0 ? y : 0;
                    break;
                case Discrepancy::kMixture:
                    first[i + k * stride] = x;
                    second[i + k * stride] = (y < 0 ? -y : y) / 4;
                    break;
                case Discrepancy::kWrapAround:
                case Discrepancy::kL2Star:
                    first[i + k * stride] = x;
                    break;
            }
            if (method != Discrepancy::kWrapAround) {
                single = single * singleFactor(method, x);
            }
            self = self * diagonalFactor(method, x);
        }
        singles = singles + single;
        diagonal = diagonal + self;
    }

    const PairColumns columns{method, n, stride, d, first.get(), second.get(), weight.get()};
    const PairRowSum rowSum = pairPath();
    const std::uint64_t chunks = (n + kRowsPerChunk - 1) / kRowsPerChunk;
    std::vector<DoubleDouble> chunkSums(chunks);
    parallel::forEachChunk(chunks, threadCount, [&](unsigned /*worker*/, std::uint64_t chunk) {
        DoubleDouble sum = exact(0);
        const std::uint64_t end = std::min(n, (chunk + 1) * kRowsPerChunk);
        for (std::uint64_t i0 = chunk * kRowsPerChunk; i0 < end; i0 += 4) {
            DoubleDouble lanes[16];
            rowSum(columns, i0 / 4, lanes);
            for (std::uint64_t r = 0; r < 4 && i0 + r < n; ++r) {
                const DoubleDouble* row = lanes + 4 * r;
                sum = sum + (((row[0] + row[1]) + row[2]) + row[3]);
            }
        }
        chunkSums[chunk] = sum;
    });
    DoubleDouble pairs = exact(0);
    for (const DoubleDouble& sum : chunkSums) {
        pairs = pairs + sum;
    }

    const auto count = static_cast<double>(iterative ? n + 1 : n);
    const DoubleDouble all = diagonal + pairs + pairs;
    DoubleDouble result = constantTerm(method, d) + all / count / count;
    if (method != Discrepancy::kWrapAround) {
        result = result - (singles + singles) / count;
    }
    const double value = result.hi + result.lo;
    return method == Discrepancy::kL2Star ? std::sqrt(value) : value;
}

double lowerCenteredDiscrepancy(double* sample, std::uint64_t n, std::uint64_t d,
                                std::uint64_t seed, std::uint64_t iterations,
                                std::uint64_t patience) {
    const auto value = [&](const double* s) {
        return discrepancy(s, n, d, 1, static_cast<std::int64_t>(n), Discrepancy::kCentered, false,
                           1);
    };
    const double before = value(sample);
    if (n < 2 || d < 2) {
        return before;
    }
    const std::vector<double> original(sample, sample + n * d);
    const auto x = [&](std::uint64_t i, std::uint64_t k) -> double& { return sample[i + k * n]; };
    const auto absHalf = [](double v) { return v < 0.5 ? 0.5 - v : v - 0.5; };
    // The pair factor 1 + a_i/2 + a_j/2 - |x_i - x_j|/2 and the single factor.
    const auto pair = [&](double u, double v) {
        return 1 + 0.5 * absHalf(u) + 0.5 * absHalf(v) - 0.5 * (u < v ? v - u : u - v);
    };
    const auto single = [&](double u) {
        const double a = absHalf(u);
        return 1 + 0.5 * a - 0.5 * a * a;
    };
    // The product over the dimensions other than `skip` of f(x_i, x_j), or of the single factor
    // (i == j, single) or of the diagonal one (i == j, !single).
    const auto rest = [&](std::uint64_t i, std::uint64_t j, std::uint64_t skip) {
        double product = 1;
        for (std::uint64_t k = 0; k < d; ++k) {
            if (k != skip) {
                product *= pair(x(i, k), x(j, k));
            }
        }
        return product;
    };
    const auto restSingle = [&](std::uint64_t i, std::uint64_t skip) {
        double product = 1;
        for (std::uint64_t k = 0; k < d; ++k) {
            if (k != skip) {
                product *= single(x(i, k));
            }
        }
        return product;
    };
    std::mt19937_64 random(seed);
    // The generator's words are fixed by the standard, and so is this draw on every platform.
    const auto below = [&](std::uint64_t bound) { return random() % bound; };
    const double nn = static_cast<double>(n);
    std::uint64_t unchanged = 0;
    for (std::uint64_t t = 0; t < iterations && unchanged < patience; ++t) {
        const std::uint64_t k = below(d);
        const std::uint64_t p = below(n);
        std::uint64_t q = below(n - 1);
        q += q >= p ? 1 : 0;
        const double xp = x(p, k);
        const double xq = x(q, k);
        double pairs = 0;
        for (std::uint64_t l = 0; l < n; ++l) {
            if (l != p && l != q) {
                pairs += (rest(p, l, k) - rest(q, l, k)) * (pair(xq, x(l, k)) - pair(xp, x(l, k)));
            }
        }
        const double dp = rest(p, p, k);
        const double dq = rest(q, q, k);
        const double diagonal = (dp - dq) * (pair(xq, xq) - pair(xp, xp));
        const double sp = restSingle(p, k);
        const double sq = restSingle(q, k);
        const double singles = (sp - sq) * (single(xq) - single(xp));
        const double change = -2 / nn * singles + (diagonal + 2 * pairs) / (nn * nn);
        if (change < 0) {
            x(p, k) = xq;
            x(q, k) = xp;
            unchanged = 0;
        } else {
            ++unchanged;
        }
    }
    const double after = value(sample);
    if (after > before) {  // rounding in the updates never makes the result worse than the input
        std::copy(original.begin(), original.end(), sample);
        return before;
    }
    return after;
}

}  // namespace sobol::quality
