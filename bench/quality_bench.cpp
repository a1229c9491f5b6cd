// The t-values of every pair of the first 1000 dimensions of the embedded set at m = 20 (499,500
// pairs) on every core, and on one thread; per_elem is the time per pair. Beside them, a memset
// of the same bytes as the pairs' rows of the generating matrices (1000 x 20 words), in the
// same run.
//
// The centred discrepancy of n points in 100 dimensions on one thread, n from 2^10 to 2^16 and
// 8188 beside 8192 (a power of two against a count just below it); per_elem is the time per
// pair of points and dimension (n^2 d of them), which stays the same over n where the pair
// loop keeps its data in cache. Their ratios to one another in the same run are the figures;
// bench/discrepancy_bench.py times the same call beside SciPy's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench/counters.hpp"
#include "directions/direction_numbers.hpp"
#include "quality/discrepancy.hpp"
#include "quality/t_values.hpp"

namespace {

constexpr std::uint64_t kDims = 1000;
constexpr unsigned kColumns = 20;
constexpr std::uint64_t kPairs = kDims * (kDims - 1) / 2;

void pairTValues(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const auto table = sobol::DirectionNumbers::embedded().table(kDims, kColumns);
    for (auto _ : state) {
        auto t = sobol::quality::pairTValues(table.data(), kDims, kColumns, threads);
        benchmark::DoNotOptimize(t.data());
    }
    sobol_bench::setCounters(state, kPairs);
    state.counters["bytes"] = static_cast<double>(kDims * kColumns * sizeof(std::uint64_t));
}

void memsetRows(benchmark::State& state) {
    std::vector<std::uint64_t> rows(kDims * kColumns);
    for (auto _ : state) {
        std::memset(rows.data(), 0x5A, rows.size() * sizeof(std::uint64_t));
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
    sobol_bench::setCounters(state, rows.size());
}

void centeredDiscrepancy(benchmark::State& state) {
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const auto d = static_cast<std::uint64_t>(state.range(1));
    std::mt19937_64 random(1);
    std::vector<double> sample(n * d);
    for (double& x : sample) {
        x = std::ldexp(static_cast<double>(random() >> 11U), -53);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            sobol::quality::discrepancy(sample.data(), n, d, 1, static_cast<std::int64_t>(n),
                                        sobol::quality::Discrepancy::kCentered, false, 1));
    }
    state.counters["per_elem"] = benchmark::Counter(
        static_cast<double>(n * n * d),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// threads 0: every core.
BENCHMARK(pairTValues)
    ->Name("tvalues/pairs/d:1000/m:20")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(centeredDiscrepancy)
    ->Name("discrepancy/CD/threads:1")
    ->ArgNames({"n", "d"})
    ->Args({1 << 10, 100})
    ->Args({1 << 11, 100})
    ->Args({1 << 12, 100})
    ->Args({8188, 100})
    ->Args({1 << 13, 100})
    ->Args({1 << 14, 100})
    ->Args({1 << 15, 100})
    ->Args({1 << 16, 100})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(memsetRows)->Name("memset/tvalues_rows")->UseRealTime();

}  // namespace
