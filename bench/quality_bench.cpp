// The t-values of every pair of the first 1000 dimensions of the embedded set at m = 20 (499,500
// pairs) on every core, and on one thread; per_elem is the time per pair. Beside them, a memset
// of the same bytes as the pairs' rows of the generating matrices (1000 x 20 words), in the
// same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/counters.hpp"
#include "directions/direction_numbers.hpp"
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

// threads 0: every core.
BENCHMARK(pairTValues)
    ->Name("tvalues/pairs/d:1000/m:20")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(memsetRows)->Name("memset/tvalues_rows")->UseRealTime();

}  // namespace
