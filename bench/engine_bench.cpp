// The engine's calls on a many-dimension run: a run of 2^10 points of 21201 dimensions from an
// engine prepared once, plain and LMS-scrambled (the scramble is the constructor's work, so the
// two calls should cost the same), beside the memset of the same bytes and, for contrast, the
// same LMS call made by an engine that is built for it (what a caller that prepared the
// scramble on every call paid). bench/table.py pairs each LMS run with the plain one.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "bench/counters.hpp"
#include "engine/engine.hpp"

namespace {

using sobol_bench::setCounters;
using Word = std::uint64_t;

sobol::EngineOptions optionsOf(const benchmark::State& state, sobol::Scramble scramble) {
    return {
        .dims = static_cast<Word>(state.range(1)), .scramble = scramble, .seed = 7, .threads = 1};
}

// A prepared engine's call: random(n) into the same column-major array, from point 0 each time.
template <sobol::Scramble kScramble>
void benchRandom(benchmark::State& state) {
    const auto n = static_cast<Word>(state.range(0));
    sobol::Engine engine(optionsOf(state, kScramble));
    const auto out = std::make_unique_for_overwrite<double[]>(n * engine.dims());
    std::memset(out.get(), 0, n * engine.dims() * sizeof(double));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        engine.reset().random(n, out.get(), sobol::Layout::columnMajor(n));
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    setCounters(state, n * engine.dims());
}

// The same call from an engine made for it: the table, its scramble and the call.
void benchMadeAndRandom(benchmark::State& state) {
    const auto n = static_cast<Word>(state.range(0));
    const auto d = static_cast<Word>(state.range(1));
    const auto out = std::make_unique_for_overwrite<double[]>(n * d);
    std::memset(out.get(), 0, n * d * sizeof(double));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::Engine engine(optionsOf(state, sobol::Scramble::kLmsShift));
        engine.random(n, out.get(), sobol::Layout::columnMajor(n));
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    setCounters(state, n * d);
}

// 2^10 points of every embedded dimension.
void manyDimensions(benchmark::internal::Benchmark* b) {
    b->Args({1 << 10, 21201})->ArgNames({"n", "d"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(sobol_bench::memsetOfShape)->Name("memset")->Apply(manyDimensions);
BENCHMARK(benchRandom<sobol::Scramble::kNone>)->Name("engine/random/none")->Apply(manyDimensions);
BENCHMARK(benchRandom<sobol::Scramble::kLmsShift>)
    ->Name("engine/random/lms+shift")
    ->Apply(manyDimensions);
BENCHMARK(benchMadeAndRandom)->Name("engine/made+random/lms+shift")->Apply(manyDimensions);

}  // namespace
