// Point sets from files: a net read from a dnet file runs through the same kernels as the
// embedded set, at the same speed; the interlacing of blocks for higher-order scrambled points;
// and the time to read a direction file of every dimension.
//
// The block benchmarks carry the counter `bytes` (bytes written per iteration), which pairs them
// in bench/table.py with the memset baselines of the same bytes registered by kernels_bench.cpp
// (the shapes are its block shapes). Reading is timed on its own: its target is an absolute time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/counters.hpp"
#include "directions/direction_numbers.hpp"
#include "kernels/interlacing.hpp"
#include "kernels/point_kernels.hpp"

namespace {

using Word = std::uint64_t;

void setBytes(benchmark::State& state, Word elements) {
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(elements * sizeof(Word)));
    state.counters["bytes"] = static_cast<double>(elements * sizeof(Word));
}

std::vector<Word> randomWords(std::size_t count) {
    std::vector<Word> words(count);
    std::mt19937_64 rng(count);
    std::generate(words.begin(), words.end(), [&] { return rng(); });
    return words;
}

// A net of `dims` dimensions and 30 columns of 30 rows, as a dnet text.
std::string netText(Word dims) {
    std::mt19937_64 rng(dims);
    std::string text = "# dnet\n2 # base\n" + std::to_string(dims) + " # dimensions\n" +
                       "1073741824 # 2^30 points\n30 # rows\n";
    for (Word j = 0; j < dims; ++j) {
        for (Word c = 0; c < 30; ++c) {
            text += std::to_string(rng() >> 34U) + (c + 1 < 30 ? " " : "\n");
        }
    }
    return text;
}

// A Gray-order fill from the embedded set's table, or from a net read from a dnet text.
template <bool kNet>
void benchFill(benchmark::State& state) {
    const auto n = static_cast<Word>(state.range(0));
    const auto d = static_cast<Word>(state.range(1));
    const sobol::DirectionNumbers numbers =
        kNet ? sobol::DirectionNumbers::parse(netText(d)) : sobol::DirectionNumbers::embedded();
    const std::vector<Word> table = numbers.table(d, sobol::kMaxLevels);
    std::vector<Word> block = randomWords(n * d);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        for (Word k = 0; k < d; ++k) {
            block[k * n] = 0;
        }
        sobol::fillGrayOrder(n, d, table.data(), block.data());
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, n * d);
}

// Interlacing of order A of a block of A d random columns into d columns (the bytes written).
void benchInterlace(benchmark::State& state) {
    const auto n = static_cast<Word>(state.range(0));
    const auto d = static_cast<Word>(state.range(1));
    const auto order = static_cast<Word>(state.range(2));
    const std::vector<Word> in = randomWords(n * d * order);
    std::vector<Word> out = randomWords(n * d);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::interlaceDigits(n, d, order, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, n * d);
}

// Reading every dimension: the shipped direction file, and a dnet text of as many dimensions.
// `bytes` is the size of the text read.
void benchLoadDirectionFile(benchmark::State& state) {
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const auto numbers = sobol::DirectionNumbers::load(SOBOL_DIRECTIONS_FILE);
        benchmark::DoNotOptimize(numbers.dimensionCount());
    }
    state.counters["bytes"] =
        static_cast<double>(std::filesystem::file_size(SOBOL_DIRECTIONS_FILE));
}

void benchParseNet(benchmark::State& state) {
    const std::string text = netText(static_cast<Word>(state.range(0)));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const auto numbers = sobol::DirectionNumbers::parse(text);
        benchmark::DoNotOptimize(numbers.dimensionCount());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

void interlaceShapes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "d", "order"});
    for (const std::int64_t order : {2, 3, 8}) {
        b->Args({1 << 20, 8, order});
        b->Args({1 << 12, 8, order});
    }
    b->UseRealTime();
}

BENCHMARK(benchFill<false>)->Name("fillGrayOrder/embedded")->Apply(sobol_bench::blockShapes);
BENCHMARK(benchFill<true>)->Name("fillGrayOrder/dnet")->Apply(sobol_bench::blockShapes);
BENCHMARK(benchInterlace)->Name("interlaceDigits")->Apply(interlaceShapes);
BENCHMARK(benchLoadDirectionFile)
    ->Name("loadDirectionFile/d:21201")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(benchParseNet)
    ->Name("parseDnet/columns:30")
    ->Arg(21201)
    ->ArgName("d")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
