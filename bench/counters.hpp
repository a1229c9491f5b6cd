// The counters every benchmark of the suite reports, which bench/table.py reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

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

}  // namespace sobol_bench
