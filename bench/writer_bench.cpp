// The records of `sobol points` on one thread beside the fill kernel for the same block: the
// command's writer (chunks of records made in cache, written to a stream that discards them)
// against fillGrayOrder of the whole n x d block in memory, with the memset of the same bytes.
// bench/table.py pairs each with the memset of its bytes and prints the writer's ratio to the fill.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "bench/counters.hpp"
#include "kernels/point_kernels.hpp"
#include "tools/sobol/point_pipeline.hpp"

namespace {

using sobol_bench::setCounters;
using Word = std::uint64_t;

// The shape of `sobol points --dims 100 --count 1048576`.
constexpr std::int64_t kPoints = std::int64_t{1} << 20;
constexpr std::int64_t kDims = 100;
constexpr Word kRows = 64;

// A stream that takes every byte and keeps none.
class Discard : public std::streambuf {
  protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char* /*s*/, std::streamsize n) override { return n; }
};

std::unique_ptr<Word[]> randomTable(Word d) {
    auto table = std::make_unique<Word[]>(kRows * d);
    std::mt19937_64 rng(1);
    std::generate(table.get(), table.get() + kRows * d, [&] { return rng(); });
    return table;
}

// The command's path for a run of points from index 0 in Gray-code order, with no shift.
template <sobol::cli::RecordKind Kind>
void benchWriter(benchmark::State& state) {
    const auto n = static_cast<Word>(state.range(0));
    const auto d = static_cast<Word>(state.range(1));
    // The random table as the matrices of a net of kRows columns, unscrambled.
    const auto table = randomTable(d);
    std::vector<Word> columns(kRows * d);
    for (Word b = 0; b < kRows; ++b) {
        for (Word k = 0; k < d; ++k) {
            columns[k * kRows + b] = table[b * d + k];
        }
    }
    Discard sink;
    std::ostream out(&sink);
    sobol::cli::PointRequest request;
    const sobol::EngineOptions options{
        .dims = d, .scramble = sobol::Scramble::kNone, .bits = 64, .threads = 1};
    request.parts = {options};
    request.engines.emplace_back(options, columns, static_cast<std::uint32_t>(kRows));
    request.count = n;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const bool ok = sobol::cli::writePoints(out, request, {Kind});
        benchmark::DoNotOptimize(ok);
    }
    setCounters(state, n * d);
}

// The fill kernel over the whole block, and the memset of its bytes (the pages faulted in once).
void benchFill(benchmark::State& state) {
    const auto n = static_cast<Word>(state.range(0));
    const auto d = static_cast<Word>(state.range(1));
    const auto table = randomTable(d);
    const auto block = std::make_unique_for_overwrite<Word[]>(n * d);
    std::memset(block.get(), 0, n * d * sizeof(Word));
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::fillGrayOrder(n, d, table.get(), block.get());
        benchmark::DoNotOptimize(block.get());
        benchmark::ClobberMemory();
    }
    setCounters(state, n * d);
}

void writerShape(benchmark::internal::Benchmark* b) {
    b->Args({kPoints, kDims})->ArgNames({"n", "d"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(sobol_bench::memsetOfShape)->Name("memset")->Apply(writerShape);
BENCHMARK(benchFill)->Name("writer/fillGrayOrder")->Apply(writerShape);
BENCHMARK(benchWriter<sobol::cli::RecordKind::kDoubles>)
    ->Name("writer/f64/threads:1")
    ->Apply(writerShape);
BENCHMARK(benchWriter<sobol::cli::RecordKind::kWords>)
    ->Name("writer/u64/threads:1")
    ->Apply(writerShape);

}  // namespace
