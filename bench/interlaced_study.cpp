// The error of interlaced (higher-order) scrambled points on smooth integrands: the root mean
// square error over independent seeds of the mean of f over the first 2^m points, m = 4 .. 18, for
// interlacing orders 2 and 3, dimensions 1 to 8, and three scrambles:
//
//   owen             nested uniform scrambling of the input dimensions' points, then interlaced;
//   lms+shift        the engine's: the input dimensions' matrices scrambled, then interlaced, then
//                    shifted;
//   lms+shift (old)  what the engine did before: the interlaced matrices scrambled, then shifted
//                    (made here from the interlaced matrices read as a net of their own).
//
// Two integrands with closed forms, each of integral 1 over [0, 1)^d:
//   square  prod_k 12 (x_k - 1/2)^2
//   exp     prod_k c_k exp(c_k x_k) / (exp(c_k) - 1),  c_k = 1 / k
// The points are taken as 64-bit words, each the centre of its cell, in long double, and the
// sums are of f - 1, so that rounding stays far below the errors measured.
//
// Prints, for each order, dimension and integrand, the RMSE of each scramble at 2^18 points and
// the slope of log2 RMSE over m (a least-squares fit over the m whose RMSE is above 1e-17), then
// the median over dimensions and integrands of the ratio of each linear scramble's RMSE to
// owen's at 2^18. docs/randomization.md quotes a run of it:
//
//   cmake --preset release -B build/bench -DSOBOL_BUILD_BENCH=ON
//   cmake --build build/bench --target sobol_interlaced_study
//   build/bench/bin/sobol_interlaced_study [--seeds 128] [--threads 0]
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "directions/interlacing.hpp"
#include "engine/engine.hpp"
#include "parallel/scheduler.hpp"

namespace {

using Word = std::uint64_t;

constexpr unsigned kFirstM = 4;
constexpr unsigned kLastM = 18;
constexpr unsigned kSizes = kLastM - kFirstM + 1;
constexpr Word kMaxDims = 8;
constexpr std::array<Word, 2> kOrders = {2, 3};
constexpr std::array<const char*, 3> kScrambles = {"owen", "lms+shift", "lms+shift (old)"};
constexpr std::array<const char*, 2> kIntegrands = {"square", "exp"};
constexpr long double kFloor = 1e-17L;

long double integrand(unsigned which, const long double* x, Word d) {
    long double f = 1;
    for (Word k = 0; k < d; ++k) {
        if (which == 0) {
            const long double u = x[k] - 0.5L;
            f *= 12 * u * u;
        } else {
            const long double c = 1.0L / static_cast<long double>(k + 1);
            f *= c * std::exp(c * x[k]) / std::expm1(c);
        }
    }
    return f;
}

// The engine of a scramble (0 owen, 1 lms+shift, 2 the old lms+shift) of order `order`.
sobol::Engine engineOf(unsigned scramble, Word order, Word d, Word seed) {
    sobol::EngineOptions o{.dims = d, .seed = seed, .interlace = order, .bits = 64, .threads = 1};
    if (scramble == 0) {
        o.scramble = sobol::Scramble::kOwen;
        return sobol::Engine(o);
    }
    if (scramble == 1) {
        return sobol::Engine(o);
    }
    // The interlaced matrices as a set of their own: the scramble then acts on them.
    const std::vector<Word> table =
        sobol::interlacedTable(sobol::DirectionNumbers::embedded(), d, 64, order);
    std::vector<Word> columns(d * 64);
    for (Word k = 0; k < d; ++k) {
        for (Word b = 0; b < 64; ++b) {
            columns[k * 64 + b] = table[b * d + k];
        }
    }
    o.interlace = 1;
    return sobol::Engine(o, columns, 64);
}

// error[m - kFirstM] = mean of f - 1 over the first 2^m points, for both integrands.
void errorsOf(const sobol::Engine& engine, Word d, long double (&error)[2][kSizes]) {
    const Word n = Word{1} << kLastM;
    std::vector<Word> words(n * d);
    engine.rawAt({0, n}, words.data(), sobol::Layout::rowMajor(d));
    long double sum[2] = {0, 0};
    long double x[kMaxDims];
    for (Word i = 0; i < n; ++i) {
        for (Word k = 0; k < d; ++k) {
            x[k] = std::ldexp(static_cast<long double>(words[i * d + k]) + 0.5L, -64);
        }
        for (unsigned f = 0; f < 2; ++f) {
            sum[f] += integrand(f, x, d) - 1;
        }
        const Word count = i + 1;
        if (count >= (Word{1} << kFirstM) && (count & (count - 1)) == 0) {
            const auto m = static_cast<unsigned>(std::countr_zero(count));
            for (unsigned f = 0; f < 2; ++f) {
                error[f][m - kFirstM] = sum[f] / static_cast<long double>(count);
            }
        }
    }
}

double slopeOf(const long double* rmse) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (unsigned j = 0; j < kSizes; ++j) {
        if (rmse[j] <= kFloor) {
            continue;
        }
        const double m = kFirstM + j;
        const double y = std::log2(static_cast<double>(rmse[j]));
        sx += m;
        sy += y;
        sxx += m * m;
        sxy += m * y;
        ++count;
    }
    return count < 2 ? 0.0 : (count * sxy - sx * sy) / (count * sxx - sx * sx);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t h = values.size() / 2;
    return values.size() % 2 != 0 ? values[h] : (values[h - 1] + values[h]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    Word seeds = 128;
    unsigned threads = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seeds") == 0) {
            seeds = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--threads") == 0) {
            threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        }
    }
    // squares[order][d - 1][scramble][integrand][m]: the sums of squared errors over the seeds.
    constexpr std::size_t kCells = kOrders.size() * kMaxDims * kScrambles.size();
    std::vector<std::array<std::array<long double, kSizes>, 2>> squares(kCells * seeds);
    sobol::parallel::forEachChunk(kCells * seeds, threads, [&](unsigned, std::uint64_t job) {
        const Word cell = job / seeds;
        const Word seed = job % seeds;
        const unsigned scramble = static_cast<unsigned>(cell % kScrambles.size());
        const Word d = (cell / kScrambles.size()) % kMaxDims + 1;
        const Word order = kOrders[cell / (kScrambles.size() * kMaxDims)];
        long double error[2][kSizes];
        errorsOf(engineOf(scramble, order, d, 1000 + seed), d, error);
        for (unsigned f = 0; f < 2; ++f) {
            for (unsigned j = 0; j < kSizes; ++j) {
                squares[job][f][j] = error[f][j] * error[f][j];
            }
        }
    });
    // ratios[order][scramble - 1]: each linear scramble's RMSE to owen's at 2^18.
    std::vector<double> ratios[kOrders.size()][2];
    std::printf("%s seeds; RMSE at 2^%u points, and slope of log2 RMSE over m = %u..%u\n",
                std::to_string(seeds).c_str(), kLastM, kFirstM, kLastM);
    std::printf(
        "| order | d | integrand | owen | slope | lms+shift | slope | old lms+shift | "
        "slope |\n|---|---|---|---|---|---|---|---|---|\n");
    for (std::size_t a = 0; a < kOrders.size(); ++a) {
        for (Word d = 1; d <= kMaxDims; ++d) {
            for (unsigned f = 0; f < 2; ++f) {
                std::printf("| %llu | %llu | %s |", static_cast<unsigned long long>(kOrders[a]),
                            static_cast<unsigned long long>(d), kIntegrands[f]);
                long double last[kScrambles.size()];
                for (unsigned s = 0; s < kScrambles.size(); ++s) {
                    const Word cell = (a * kMaxDims + (d - 1)) * kScrambles.size() + s;
                    long double rmse[kSizes];
                    for (unsigned j = 0; j < kSizes; ++j) {
                        long double total = 0;
                        for (Word seed = 0; seed < seeds; ++seed) {
                            total += squares[cell * seeds + seed][f][j];
                        }
                        rmse[j] = std::sqrt(total / static_cast<long double>(seeds));
                    }
                    last[s] = rmse[kSizes - 1];
                    std::printf(" %.3Le | %.2f |", rmse[kSizes - 1], slopeOf(rmse));
                }
                std::printf("\n");
                ratios[a][0].push_back(static_cast<double>(last[1] / last[0]));
                ratios[a][1].push_back(static_cast<double>(last[2] / last[0]));
            }
        }
    }
    for (std::size_t a = 0; a < kOrders.size(); ++a) {
        std::printf(
            "\norder %llu, median over d and integrands of the RMSE ratio to owen's at "
            "2^%u: lms+shift %.3g, old lms+shift %.3g",
            static_cast<unsigned long long>(kOrders[a]), kLastM, median(ratios[a][0]),
            median(ratios[a][1]));
    }
    std::printf("\n");
    return 0;
}
