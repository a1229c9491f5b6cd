// The counters every benchmark of the suite reports, which bench/table.py reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace sobol_bench {

// per_elem: seconds per written value (an inverted rate; the console shows it as ns or ps).
// bytes: the bytes written per iteration, the key that pairs a benchmark with its baselines.
inline void setCounters(benchmark::State& state, std::uint64_t elements) {
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(elements * sizeof(std::uint64_t)));
    state.counters["per_elem"] = benchmark::Counter(
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = static_cast<double>(elements * sizeof(std::uint64_t));
}

// The baseline of a benchmark of args (n, d): a memset of the n x d words' bytes to a non-zero
// byte (a memset of zeros runs faster on some machines than any store of values).
inline void memsetOfShape(benchmark::State& state) {
    const auto words = static_cast<std::uint64_t>(state.range(0) * state.range(1));
    const auto block = std::make_unique_for_overwrite<std::uint64_t[]>(words);
    std::memset(block.get(), 0, words * sizeof(std::uint64_t));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        std::memset(block.get(), 0x5A, words * sizeof(std::uint64_t));
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
    setCounters(state, words);
}

// The block shapes of the fills' benchmarks (those of kernels_bench.cpp): three blocks of 8 MiB
// and more and one that stays in cache.
inline void blockShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "d"});
    for (const auto& [n, d] : {std::pair<std::int64_t, std::int64_t>{1 << 20, 8},
                               {1 << 18, 32},
                               {1 << 16, 256},
                               {1 << 12, 8}}) {
        b->Args({n, d});
    }
    b->UseRealTime();
}

}  // namespace sobol_bench
