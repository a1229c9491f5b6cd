// Randomized points against the memory-bandwidth limit: the Owen pass over a block in memory,
// fills from an LMS-scrambled table beside fills from a plain one, the fill followed by the Owen
// pass and the two in one (owenScrambledRun), the conversion to doubles, and the table scramble
// itself.
//
// Each block benchmark carries the counter `bytes` (bytes written per iteration), which pairs it
// in bench/table.py with the memset baselines of the same bytes registered by kernels_bench.cpp
// (every shape here is one of its block shapes). The table scramble is timed on its own: its
// target is an absolute time (all 21201 dimensions at 64 levels).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "bench/counters.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/randomization.hpp"
#include "kernels/scrambling.hpp"
#include "kernels/unit_interval.hpp"

namespace {

using Word = std::uint64_t;

constexpr Word kSeed = 0x5EED;
constexpr Word kLevels = 64;

// Random words, written once on construction so that no timing pays for first touch.
std::vector<Word> randomWords(std::size_t count) {
    std::vector<Word> words(count);
    std::mt19937_64 rng(count);
    std::generate(words.begin(), words.end(), [&] { return rng(); });
    return words;
}

// bytes: the bytes written per iteration, the key that pairs a benchmark with its baselines.
void setBytes(benchmark::State& state, Word elements) {
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(elements * sizeof(Word)));
    state.counters["bytes"] = static_cast<double>(elements * sizeof(Word));
}

struct Shape {
    Word n;
    Word d;
    std::vector<Word> dims;  // dimension numbers 1..d
    explicit Shape(const benchmark::State& state)
        : n(static_cast<Word>(state.range(0))), d(static_cast<Word>(state.range(1))), dims(d) {
        std::iota(dims.begin(), dims.end(), Word{1});
    }
};

template <typename Body>
void timeBlock(benchmark::State& state, Word elements, Word* block, Body body) {
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        body();
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    setBytes(state, elements);
}

// The Owen pass over a block of random values already in memory, in place.
void benchOwenScramble(benchmark::State& state) {
    const Shape s(state);
    std::vector<Word> block = randomWords(s.n * s.d);
    timeBlock(state, s.n * s.d, block.data(),
              [&] { sobol::owenScramble(kSeed, s.dims.data(), s.n, s.d, block.data()); });
}

// A Gray-order fill from a random table, plain or LMS-scrambled with shift words in slot 0: the
// scramble is paid once per table, so the two fills should cost the same.
template <bool Scrambled>
void benchFillGray(benchmark::State& state) {
    const Shape s(state);
    std::vector<Word> table = randomWords(kLevels * s.d);
    std::vector<Word> block = randomWords(s.n * s.d);
    if (Scrambled) {
        std::vector<Word> shift(s.d);
        sobol::prepareScramble(sobol::Scramble::kLmsShift, kSeed, s.dims.data(), s.d, kLevels,
                               table.data(), shift.data());
        for (Word k = 0; k < s.d; ++k) {
            block.data()[k * s.n] = shift[k];
        }
    }
    timeBlock(state, s.n * s.d, block.data(),
              [&] { sobol::fillGrayOrder(s.n, s.d, table.data(), block.data()); });
}

// Owen-scrambled points made from nothing: the plain fill, then the Owen pass over the block.
void benchFillThenOwen(benchmark::State& state) {
    const Shape s(state);
    std::vector<Word> table = randomWords(kLevels * s.d);
    std::vector<Word> block = randomWords(s.n * s.d);
    for (Word k = 0; k < s.d; ++k) {
        block.data()[k * s.n] = 0;
    }
    timeBlock(state, s.n * s.d, block.data(), [&] {
        // Slot 0 is scrambled too: put the plain point 0 back before each fill.
        for (Word k = 0; k < s.d; ++k) {
            block.data()[k * s.n] = 0;
        }
        sobol::fillGrayOrder(s.n, s.d, table.data(), block.data());
        sobol::owenScramble(kSeed, s.dims.data(), s.n, s.d, block.data());
    });
}

// The same points in one pass: owenScrambledRun, streamed where the block is large.
void benchOwenScrambledRun(benchmark::State& state) {
    const Shape s(state);
    std::vector<Word> table = randomWords(kLevels * s.d);
    std::vector<Word> block = randomWords(s.n * s.d);
    const std::vector<Word> start(s.d, 0);
    const bool streaming = sobol::streamsOutput(s.n * s.d * sizeof(Word));
    timeBlock(state, s.n * s.d, block.data(), [&] {
        sobol::owenScrambledRun(kSeed, s.dims.data(), 0, s.n, s.d, table.data(), true, start.data(),
                                block.data(), s.n, streaming);
        sobol::streamingFence();
    });
}

// The conversion of a block to doubles in place.
template <sobol::Interval Kind>
void benchToUnitInterval(benchmark::State& state) {
    const Shape s(state);
    std::vector<Word> block = randomWords(s.n * s.d);
    auto* out = reinterpret_cast<double*>(block.data());
    timeBlock(state, s.n * s.d, block.data(),
              [&] { sobol::toUnitInterval(block.data(), out, s.n * s.d, 53, Kind); });
}

// LMS of the whole direction set's table shape: 21201 dimensions at 64 levels, out of place.
void benchScrambleTable(benchmark::State& state) {
    const auto d = static_cast<Word>(state.range(0));
    std::vector<Word> dims(d);
    std::iota(dims.begin(), dims.end(), Word{1});
    const std::vector<Word> table = randomWords(kLevels * d);
    std::vector<Word> scrambled(kLevels * d);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::scrambleTable(kSeed, dims.data(), kLevels, d, table.data(), scrambled.data());
        benchmark::DoNotOptimize(scrambled.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, kLevels * d);
}

BENCHMARK(benchOwenScramble)->Name("owenScramble")->Apply(sobol_bench::blockShapes);
BENCHMARK(benchFillGray<false>)->Name("fillGrayOrder/plain")->Apply(sobol_bench::blockShapes);
BENCHMARK(benchFillGray<true>)->Name("fillGrayOrder/lms+shift")->Apply(sobol_bench::blockShapes);
BENCHMARK(benchFillThenOwen)->Name("fillGrayOrder+owenScramble")->Apply(sobol_bench::blockShapes);
BENCHMARK(benchOwenScrambledRun)->Name("owenScrambledRun/gray")->Apply(sobol_bench::blockShapes);
BENCHMARK(benchToUnitInterval<sobol::Interval::kHalfOpen>)
    ->Name("toUnitInterval/half-open")
    ->Apply(sobol_bench::blockShapes);
BENCHMARK(benchToUnitInterval<sobol::Interval::kOpen>)
    ->Name("toUnitInterval/open")
    ->Apply(sobol_bench::blockShapes);
BENCHMARK(benchScrambleTable)
    ->Name("scrambleTable/levels:64")
    ->Arg(21201)
    ->ArgName("d")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
