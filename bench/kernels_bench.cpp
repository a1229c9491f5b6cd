// Kernel benchmarks against the memory-bandwidth limit.
//
// Every kernel here writes a block of n x d values at a few XORs per value, so the yardstick is a
// memset of the same bytes, measured in the same run. Each benchmark carries the counter `bytes`
// (bytes written per iteration); bench/table.py pairs every benchmark with the memset and memcpy
// baselines of the same `bytes` and prints the ratios. The counter `per_elem` is the time per
// written value.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "kernels/point_kernels.hpp"

#if defined(SOBOL_BENCH_MODULE)
namespace sobol_bench {
void registerModuleBenchmarks();
}  // namespace sobol_bench
#endif

namespace {

using Word = std::uint64_t;

// Block shapes (n points, d dimensions): five blocks of 8 MiB and more, one that stays in cache.
constexpr std::int64_t kBlockShapes[][2] = {
    {std::int64_t{1} << 20, 1},   {std::int64_t{1} << 20, 8},    {std::int64_t{1} << 18, 32},
    {std::int64_t{1} << 16, 256}, {std::int64_t{1} << 12, 4096}, {std::int64_t{1} << 12, 8},
};
// One block of 1 GiB, for the run kernels.
constexpr std::int64_t kLargeShape[2] = {std::int64_t{1} << 24, 8};
// Blocks around 12 MiB (the size from which the kernels stream their stores past the cache where
// the processor reports no cache) and up to a little beyond a last-level cache of 32 MiB: a shape
// should cost about what its neighbours cost per value. Beside them, the shapes around the size
// of this process (edgeShapes).
constexpr std::int64_t kNear32MiBShapes[][2] = {
    {1556480, 1},
    {1572864, 1},
    {std::int64_t{1} << 21, 1},
    {393216, 8},
    {458752, 8},
    {520192, 8},
    {524288, 8},
    {528384, 8},
    {589824, 8},
    {std::int64_t{1} << 22, 1},
};
// Small blocks, as a loop of small draws makes them (the call's fixed cost shows here), and many
// dimensions with few points (each column's start-up shows here).
constexpr std::int64_t kSmallShapes[][2] = {
    {16, 8},
    {128, 8},
    {1024, 8},
    {std::int64_t{1} << 17, 1},
};
constexpr std::int64_t kManyDimsShape[2] = {1024, 21201};

// One dimension of a half, seven eighths and all but a line of the size from which this process
// streams its stores (sobol::streamingBytes(), from the processor's cache), of the size itself,
// and of nine eighths and twice it.
std::vector<std::pair<std::int64_t, std::int64_t>> edgeShapes() {
    const auto values = static_cast<std::int64_t>(sobol::streamingBytes() / sizeof(Word));
    return {{values / 2, 1}, {values / 8 * 7, 1}, {values - 8, 1},
            {values, 1},     {values / 8 * 9, 1}, {2 * values, 1}};
}
// Dimension counts of the single-point operations.
constexpr std::int64_t kPointDims[] = {1, 8, 32, 256, 4096};

// Every table has a row for each of the 64 levels, so any run of the suite may read any row.
constexpr Word kTableRows = 64;

// Cache-line aligned words, faulted in on construction so that no timing pays for first touch.
class Buffer {
  public:
    explicit Buffer(std::size_t words)
        : words_(words),
          data_(static_cast<Word*>(::operator new[](std::max<std::size_t>(words, 1) * sizeof(Word),
                                                    std::align_val_t{64}))) {
        std::memset(data_.get(), 0x5A, words_ * sizeof(Word));
    }
    Word* data() const { return data_.get(); }
    std::size_t size() const { return words_; }

  private:
    struct Free {
        void operator()(Word* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    std::size_t words_;
    std::unique_ptr<Word, Free> data_;
};

Buffer randomWords(std::size_t count, std::uint64_t seed) {
    Buffer words(count);
    std::mt19937_64 rng(seed);
    std::generate(words.data(), words.data() + count, [&] { return rng(); });
    return words;
}

// per_elem: seconds per written value (an inverted rate; the console shows it as ns or ps).
// bytes: the bytes written per iteration, the key that pairs a benchmark with its baselines.
void setCounters(benchmark::State& state, Word elements) {
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(elements * sizeof(Word)));
    state.counters["per_elem"] = benchmark::Counter(
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = static_cast<double>(elements * sizeof(Word));
}

Word argN(const benchmark::State& state) {
    return static_cast<Word>(state.range(0));
}
Word argD(const benchmark::State& state) {
    return static_cast<Word>(state.range(1));
}

// ---------------------------------------------------------------------------------------------
// Baselines
// ---------------------------------------------------------------------------------------------

// A memset of zeros runs about twice as fast as one of any other byte on some machines, and the
// kernels write non-zero values: `memset` stores a non-zero byte, `memset0` zeros beside it.
template <int Byte>
void memsetBlock(benchmark::State& state) {
    const Word elements = argN(state) * argD(state);
    Buffer block(elements);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        std::memset(block.data(), Byte, elements * sizeof(Word));
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, elements);
}

void memcpyBlock(benchmark::State& state) {
    const Word elements = argN(state) * argD(state);
    Buffer from(elements);
    Buffer to(elements);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        std::memcpy(to.data(), from.data(), elements * sizeof(Word));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, elements);
}

// ---------------------------------------------------------------------------------------------
// Block kernels. Slot 0 holds a random starting content; table and block are made before timing.
// ---------------------------------------------------------------------------------------------

struct BlockSetup {
    explicit BlockSetup(const benchmark::State& state)
        : n(argN(state)), d(argD(state)), table(randomWords(kTableRows * d, 1)), block(n * d) {
        std::mt19937_64 rng(2);
        for (Word k = 0; k < d; ++k) {
            block.data()[k * n] = rng();
        }
    }
    Word n;
    Word d;
    Buffer table;
    Buffer block;
};

template <typename Kernel>
void runBlock(benchmark::State& state, BlockSetup& s, Kernel kernel) {
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        kernel();
        benchmark::DoNotOptimize(s.block.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, s.n * s.d);
}

void benchFillStandard(benchmark::State& state) {
    BlockSetup s(state);
    runBlock(state, s, [&] { sobol::fillStandardOrder(s.n, s.d, s.table.data(), s.block.data()); });
}

void benchFillGray(benchmark::State& state) {
    BlockSetup s(state);
    runBlock(state, s, [&] { sobol::fillGrayOrder(s.n, s.d, s.table.data(), s.block.data()); });
}

// A run that starts at index 1; slot 0 takes the rows of grayCode(1) on top of what it holds.
void benchGrayRun(benchmark::State& state) {
    BlockSetup s(state);
    runBlock(state, s, [&] { sobol::grayRun(1, s.n, s.d, s.table.data(), s.block.data()); });
}

// The second block of that run: indices n + 1 .. 2n, from the last point of the first block.
void benchGrayRunFrom(benchmark::State& state) {
    BlockSetup s(state);
    sobol::grayRun(1, s.n, s.d, s.table.data(), s.block.data());
    std::vector<Word> last(s.d);
    for (Word k = 0; k < s.d; ++k) {
        last[k] = s.block.data()[s.n - 1 + k * s.n];
    }
    runBlock(state, s, [&] {
        sobol::grayRunFrom(s.n + 1, s.n, s.d, s.table.data(), s.block.data(), last.data());
    });
}

template <Word Leap, bool UseGray>
void benchStridedRun(benchmark::State& state) {
    BlockSetup s(state);
    runBlock(state, s, [&] {
        sobol::stridedRun(1, Leap, s.n, s.d, s.table.data(), UseGray, s.block.data());
    });
}

// The indices 1 .. n as doubles, in ascending order or shuffled.
template <bool Shuffled>
void benchPointsForIndices(benchmark::State& state) {
    BlockSetup s(state);
    std::vector<double> indices(s.n);
    std::iota(indices.begin(), indices.end(), 1.0);
    if (Shuffled) {
        std::shuffle(indices.begin(), indices.end(), std::mt19937_64(3));
    }
    runBlock(state, s, [&] {
        sobol::pointsForIndices(indices.data(), s.n, s.d, s.table.data(), false, s.block.data());
    });
}

// The baseline of the shuffled lists: every point computed on its own from its index, without a
// branch (each of the levels the indices use applied under a mask), as a caller would without
// the kernel: a column at a time, so that the compiler can take several points at once.
void benchDirectPoints(benchmark::State& state) {
    BlockSetup s(state);
    std::vector<Word> indices(s.n);
    std::iota(indices.begin(), indices.end(), Word{1});
    std::shuffle(indices.begin(), indices.end(), std::mt19937_64(3));
    const int levels = sobol::bitLength(s.n);
    std::vector<Word> start(s.d);
    for (Word k = 0; k < s.d; ++k) {
        start[k] = s.block.data()[k * s.n];
    }
    runBlock(state, s, [&] {
        for (Word k = 0; k < s.d; ++k) {
            Word rows[kTableRows];  // the column's rows, out of reach of the stores
            for (int b = 0; b < levels; ++b) {
                rows[b] = s.table.data()[static_cast<Word>(b) * s.d + k];
            }
            const Word first = start[k];
            const Word* list = indices.data();
            Word* column = s.block.data() + k * s.n;
            for (Word i = 0; i < s.n; ++i) {
                const Word code = list[i];
                Word value = first;
                for (int b = 0; b < levels; ++b) {
                    value ^= rows[b] & (Word{0} - (code >> b & 1U));
                }
                column[i] = value;
            }
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Single points: one point vector of d values per call, for random indices below 2^32 (codes
// below 2^53 for accumulatePoint), cycling through a fixed list so that the branches see variety.
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kIndexCount = 1024;

std::vector<Word> randomIndices(Word bound, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<Word> indices(kIndexCount);
    for (auto& index : indices) {
        index = rng() % bound;
    }
    return indices;
}

template <bool UseGray>
void benchPointForIndex(benchmark::State& state) {
    const Word d = argD(state);
    const Buffer table = randomWords(kTableRows * d, 1);
    Buffer point(d);
    const std::vector<Word> indices = randomIndices(Word{1} << 32, 4);
    std::size_t next = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::pointForIndex(indices[next], d, table.data(), UseGray, point.data());
        next = (next + 1) % kIndexCount;
        benchmark::DoNotOptimize(point.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, d);
}

void benchAccumulatePoint(benchmark::State& state) {
    const auto d = static_cast<Word>(state.range(0));
    const auto n = static_cast<Word>(state.range(1));
    const Buffer table = randomWords(kTableRows * d, 1);
    Buffer block(n * d);
    const std::vector<Word> codes = randomIndices(Word{1} << sobol::kMaxLevels, 5);
    std::size_t next = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        // Slot `next % n` of an n-point block: the point's dimensions lie n values apart.
        sobol::accumulatePoint(table.data(), d, codes[next], block.data() + next % n, n);
        next = (next + 1) % kIndexCount;
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    setCounters(state, d);
}

// memset and memcpy of `bytes` for each block size once; the per-point sizes take n = 1.
void registerBaselines(const std::set<std::pair<std::int64_t, std::int64_t>>& sizes) {
    std::set<std::int64_t> seen;
    for (const auto& [n, d] : sizes) {
        if (!seen.insert(n * d).second) {
            continue;
        }
        benchmark::RegisterBenchmark("memset", memsetBlock<0x5A>)
            ->Args({n, d})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
        benchmark::RegisterBenchmark("memset0", memsetBlock<0>)
            ->Args({n, d})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
        benchmark::RegisterBenchmark("memcpy", memcpyBlock)
            ->Args({n, d})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
    }
}

void registerAll() {
    std::set<std::pair<std::int64_t, std::int64_t>> sizes;
    for (const auto& shape : kBlockShapes) {
        sizes.emplace(shape[0], shape[1]);
    }
    for (const std::int64_t d : kPointDims) {
        sizes.emplace(1, d);
    }
    for (const std::int64_t n : {64, 1024, 4096}) {
        sizes.emplace(n, n);  // the N-by-N matrices of vornFunction
    }
    sizes.emplace(kLargeShape[0], kLargeShape[1]);
    for (const auto& shape : kNear32MiBShapes) {
        sizes.emplace(shape[0], shape[1]);
    }
    for (const auto& shape : kSmallShapes) {
        sizes.emplace(shape[0], shape[1]);
    }
    sizes.emplace(kManyDimsShape[0], kManyDimsShape[1]);
    for (const auto& shape : edgeShapes()) {
        sizes.insert(shape);
    }
    registerBaselines(sizes);
#if defined(SOBOL_BENCH_MODULE)
    sobol_bench::registerModuleBenchmarks();
#endif

    struct Named {
        const char* name;
        void (*fn)(benchmark::State&);
    };
    const Named blockKernels[] = {
        {"fillStandardOrder", benchFillStandard},
        {"fillGrayOrder", benchFillGray},
        {"grayRun", benchGrayRun},
        {"grayRunFrom", benchGrayRunFrom},
        {"stridedRun/leap:0/gray:1", benchStridedRun<0, true>},
        {"stridedRun/leap:0/gray:0", benchStridedRun<0, false>},
        {"stridedRun/leap:7/gray:1", benchStridedRun<7, true>},
        {"stridedRun/leap:7/gray:0", benchStridedRun<7, false>},
        // Steps that are not powers of two: 3, 100 = 4 * 25, and 2^16 + 1.
        {"stridedRun/leap:2/gray:1", benchStridedRun<2, true>},
        {"stridedRun/leap:2/gray:0", benchStridedRun<2, false>},
        {"stridedRun/leap:99/gray:1", benchStridedRun<99, true>},
        {"stridedRun/leap:65536/gray:1", benchStridedRun<65536, true>},
        {"pointsForIndices/ascending", benchPointsForIndices<false>},
        {"pointsForIndices/shuffled", benchPointsForIndices<true>},
        {"directPoints/shuffled", benchDirectPoints},
    };
    const auto registerShape = [](const Named& kernel, const std::int64_t(&shape)[2]) {
        benchmark::RegisterBenchmark(kernel.name, kernel.fn)
            ->Args({shape[0], shape[1]})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
    };
    for (const auto& kernel : blockKernels) {
        for (const auto& shape : kBlockShapes) {
            registerShape(kernel, shape);
        }
        const std::string_view name = kernel.name;
        const bool run = name.starts_with("fill") || name.starts_with("gray") ||
                         name.starts_with("stridedRun/leap:0/") ||
                         name.starts_with("stridedRun/leap:2/");
        if (run) {
            registerShape(kernel, kLargeShape);
            std::set<std::pair<std::int64_t, std::int64_t>> near;
            for (const auto& shape : kNear32MiBShapes) {
                registerShape(kernel, shape);
                near.emplace(shape[0], shape[1]);
            }
            for (const auto& [n, d] : edgeShapes()) {
                const std::int64_t shape[2] = {n, d};
                if (near.emplace(n, d).second) {
                    registerShape(kernel, shape);
                }
            }
        }
        if (name.starts_with("fill")) {
            for (const auto& shape : kSmallShapes) {
                registerShape(kernel, shape);
            }
            registerShape(kernel, kManyDimsShape);
        }
    }
    for (const std::int64_t d : kPointDims) {
        benchmark::RegisterBenchmark("pointForIndex/gray:0", benchPointForIndex<false>)
            ->Args({1, d})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
        benchmark::RegisterBenchmark("pointForIndex/gray:1", benchPointForIndex<true>)
            ->Args({1, d})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
    }
    for (const std::int64_t d : kPointDims) {
        // Into a point vector (stride 1), and into a slot of a 4096-point block (stride 4096).
        benchmark::RegisterBenchmark("accumulatePoint/stride:1", benchAccumulatePoint)
            ->Args({d, 1})
            ->ArgNames({"d", "n"})
            ->UseRealTime();
        benchmark::RegisterBenchmark("accumulatePoint/stride:4096", benchAccumulatePoint)
            ->Args({d, 4096})
            ->ArgNames({"d", "n"})
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
