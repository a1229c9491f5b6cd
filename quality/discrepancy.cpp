#include "quality/discrepancy.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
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
using internal::PairPanels;
using internal::RowLanes;

// Rows of the pair sums whose sums are added together before they join the others in chunk
// order: the chunks, and so the order of the additions, are the same for every thread count
// and tiling. A task takes 1 to kMaxChunksPerTask chunks.
constexpr std::uint64_t kRowsPerChunk = 16;  // four blocks of four points
constexpr std::uint64_t kMaxChunksPerTask = 8;
// The pair products of a task read the blocks of j in tiles of about this many bytes, which stay
// in the core's own cache while every row block of the task reads them.
constexpr std::uint64_t kTileBytes = std::uint64_t{192} << 10U;
// A task's pair products, at most (when it has more than one chunk): a fraction of a second.
constexpr std::uint64_t kMaxTaskProducts = std::uint64_t{1} << 31U;
// Blocks of four points per chunk of the single-point pass.
constexpr std::uint64_t kBlocksPerPass = 64;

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

bool finite(DoubleDouble x) {
    return std::isfinite(x.hi) && std::isfinite(x.lo);
}

// The routines of one instruction path, as the kernels choose theirs (capIsa caps both); a path
// that this build lacks takes the narrower one's. The tables are made on the first call.
using PointBlocks = void (*)(const PairPanels&, const internal::StridedSample&, std::uint64_t,
                             std::uint64_t, double*, DoubleDouble, DoubleDouble*,
                             DoubleDouble*) noexcept;
using PairTileSum = void (*)(const PairPanels&, std::uint64_t, unsigned, std::uint64_t,
                             std::uint64_t, RowLanes*) noexcept;

struct Path {
    PointBlocks pointBlocks;
    PairTileSum pairTileSum;
};

Path activePath() noexcept {
    static const PathRoutines<PointBlocks> pointBlocks = {
        internal::pointBlocksScalar, internal::haveSse2Path() ? internal::pointBlocksSse2 : nullptr,
        internal::haveAvx2Path() ? internal::pointBlocksAvx2 : nullptr};
    static const PathRoutines<PairTileSum> pairTileSums = {
        internal::pairTileSumScalar, internal::haveSse2Path() ? internal::pairTileSumSse2 : nullptr,
        internal::haveAvx2Path() ? internal::pairTileSumAvx2 : nullptr};
    const Isa isa = activeIsa();
    return {pointBlocks.on(isa), pairTileSums.on(isa)};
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
                   std::int64_t dimStride, Discrepancy method, bool iterative, unsigned threadCount,
                   const KeepGoing& keepGoing) {
    const auto goOn = [&] { return !keepGoing || keepGoing(); };
    const std::uint64_t width = internal::hasSecond(method) ? 8 : 4;
    // Each block an odd number of 64-byte lines, so that the blocks' starts spread over the
    // sets of the cache whatever d is.
    const std::uint64_t lines = ((d * width + 7) / 8) | 1U;
    const std::uint64_t blockStride = 8 * lines;
    const std::uint64_t blocks = (n + 3) / 4;
    LineArray panels = lineArray(blocks * blockStride);
    std::vector<DoubleDouble> singleTerms(n);
    std::vector<DoubleDouble> selfTerms(n);
    const PairPanels columns{method, n, d, width, blockStride, panels.get()};
    const internal::StridedSample points{sample, pointStride, dimStride};
    const Path path = activePath();
    const DoubleDouble fiveThirds = exact(5) / 3;

    // The panels and each point's single and diagonal terms, in chunks of points.
    const bool prepared = parallel::forEachChunk(
        (blocks + kBlocksPerPass - 1) / kBlocksPerPass, threadCount,
        [&](unsigned /*worker*/, std::uint64_t chunk) {
            path.pointBlocks(columns, points, chunk * kBlocksPerPass,
                             std::min(blocks, (chunk + 1) * kBlocksPerPass), panels.get(),
                             fiveThirds, singleTerms.data(), selfTerms.data());
        },
        goOn);
    if (!prepared) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    DoubleDouble singles = exact(0);
    DoubleDouble diagonal = exact(0);
    for (std::uint64_t i = 0; i < n; ++i) {
        singles = singles + singleTerms[i];
        diagonal = diagonal + selfTerms[i];
    }

    // The pairs: each task a run of chunks of rows, which walks the blocks of j from its first
    // row on in tiles, every row block of the task reading a tile while it is in cache.
    const std::uint64_t chunks = (n + kRowsPerChunk - 1) / kRowsPerChunk;
    std::uint64_t chunksPerTask = std::clamp<std::uint64_t>(
        chunks / (8 * std::uint64_t{parallel::threadsFor(threadCount)}), 1, kMaxChunksPerTask);
    while (chunksPerTask > 1 && chunksPerTask * kRowsPerChunk > kMaxTaskProducts / (n * d)) {
        chunksPerTask /= 2;
    }
    const std::uint64_t tileBlocks = std::max<std::uint64_t>(1, kTileBytes / (8 * blockStride));
    std::vector<DoubleDouble> chunkSums(chunks);
    const bool finished = parallel::forEachChunk(
        (chunks + chunksPerTask - 1) / chunksPerTask, threadCount,
        [&](unsigned /*worker*/, std::uint64_t task) {
            const std::uint64_t firstChunk = task * chunksPerTask;
            const std::uint64_t endChunk = std::min(chunks, firstChunk + chunksPerTask);
            const std::uint64_t firstBlock = firstChunk * (kRowsPerChunk / 4);
            const std::uint64_t endBlock = std::min(blocks, endChunk * (kRowsPerChunk / 4));
            RowLanes rows[kMaxChunksPerTask * kRowsPerChunk] = {};
            for (std::uint64_t tile = firstBlock; tile < blocks; tile += tileBlocks) {
                const std::uint64_t tileEnd = std::min(blocks, tile + tileBlocks);
                for (std::uint64_t b = firstBlock; b < endBlock && b < tileEnd; b += 2) {
                    path.pairTileSum(columns, b, b + 1 < endBlock ? 2 : 1, tile, tileEnd,
                                     rows + 4 * (b - firstBlock));
                }
            }
            for (std::uint64_t chunk = firstChunk; chunk < endChunk; ++chunk) {
                DoubleDouble sum = exact(0);
                const std::uint64_t end = std::min(n, (chunk + 1) * kRowsPerChunk);
                for (std::uint64_t i = chunk * kRowsPerChunk; i < end; ++i) {
                    const RowLanes& row = rows[i - firstChunk * kRowsPerChunk];
                    const DoubleDouble lane[4] = {{row.hi[0], row.lo[0]},
                                                  {row.hi[1], row.lo[1]},
                                                  {row.hi[2], row.lo[2]},
                                                  {row.hi[3], row.lo[3]}};
                    sum = sum + (((lane[0] + lane[1]) + lane[2]) + lane[3]);
                }
                chunkSums[chunk] = sum;
            }
        },
        goOn);
    if (!finished) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    DoubleDouble pairs = exact(0);
    for (const DoubleDouble& sum : chunkSums) {
        pairs = pairs + sum;
    }

    const auto count = static_cast<double>(iterative ? n + 1 : n);
    const DoubleDouble constant = constantTerm(method, d);
    const DoubleDouble all = diagonal + pairs + pairs;
    DoubleDouble result = constant + all / count / count;
    if (method != Discrepancy::kWrapAround) {
        result = result - (singles + singles) / count;
    }
    const double value = result.hi + result.lo;
    // A term beyond double's range (the products of many dimensions' factors above 1) leaves
    // infinities, and their differences NaNs, in the sums: the value itself overflows.
    if (!finite(constant) || !finite(singles) || !finite(diagonal) || !finite(pairs) ||
        !finite(result) || !std::isfinite(value)) {
        return std::numeric_limits<double>::infinity();
    }
    return method == Discrepancy::kL2Star ? std::sqrt(value) : value;
}

double lowerCenteredDiscrepancy(double* sample, std::uint64_t n, std::uint64_t d,
                                std::uint64_t seed, std::uint64_t iterations,
                                std::uint64_t patience, unsigned threadCount,
                                const KeepGoing& keepGoing) {
    std::atomic<bool> stopped{false};
    const KeepGoing goOn = [&] {
        if (keepGoing && !keepGoing()) {
            stopped.store(true, std::memory_order_relaxed);
        }
        return !stopped.load(std::memory_order_relaxed);
    };
    const auto value = [&](const double* s) {
        return discrepancy(s, n, d, 1, static_cast<std::int64_t>(n), Discrepancy::kCentered, false,
                           threadCount, goOn);
    };
    const double before = value(sample);
    if (stopped.load(std::memory_order_relaxed)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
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
    // Swaps between two questions to keepGoing: about 2^16 steps of the updates' products.
    const std::uint64_t swapsPerCheck =
        std::max<std::uint64_t>(1, (std::uint64_t{1} << 16U) / (n * d));
    std::uint64_t unchanged = 0;
    for (std::uint64_t t = 0; t < iterations && unchanged < patience; ++t) {
        if (t % swapsPerCheck == 0 && !goOn()) {
            std::copy(original.begin(), original.end(), sample);
            return std::numeric_limits<double>::quiet_NaN();
        }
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
    if (stopped.load(std::memory_order_relaxed)) {
        std::copy(original.begin(), original.end(), sample);
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (after > before) {  // rounding in the updates never makes the result worse than the input
        std::copy(original.begin(), original.end(), sample);
        return before;
    }
    return after;
}

}  // namespace sobol::quality
