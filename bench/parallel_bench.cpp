// The parallel layer against the memory-bandwidth limit of every core: a fill, a Gray-code run
// and an Owen-scrambled fill of 2^24 x 8 values (1 GiB) on all hardware threads, next to a memset
// of the same bytes by the same number of threads (non-zero bytes, the baseline, and zero bytes,
// which this machine can store faster), measured in the same run. bench/table.py pairs every
// benchmark here with the non-zero memset (memset/...) of the same bytes and thread count; the
// memset of zeros is memset0/...
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bench/counters.hpp"
#include "kernels/point_kernels.hpp"
#include "parallel/parallel.hpp"
#include "parallel/scheduler.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

using sobol_bench::setCounters;
using Word = std::uint64_t;

constexpr std::int64_t kPoints = std::int64_t{1} << 24;
constexpr std::int64_t kDims = 8;
constexpr Word kRows = 64;
constexpr std::size_t kAlign = std::size_t{2} << 20;

// One 1 GiB block for every benchmark here, on 2 MiB boundaries, huge pages asked for (as a
// large array of the host would get them), faulted in once by all threads.
Word* sharedBlock() {
    static const std::unique_ptr<Word, void (*)(Word*)> block = [] {
        const std::size_t bytes = static_cast<std::size_t>(kPoints * kDims) * sizeof(Word);
        auto* p = static_cast<Word*>(::operator new (bytes, std::align_val_t{kAlign}));
#if defined(__linux__)
        madvise(p, bytes, MADV_HUGEPAGE);
#endif
        return std::unique_ptr<Word, void (*)(Word*)>(
            p, [](Word* q) { ::operator delete (q, std::align_val_t{kAlign}); });
    }();
    return block.get();
}

// memset of `bytes` by `threads` threads of the parallel layer's scheduler, as the layer's own
// calls run: one part per thread, the cuts on 64-byte lines.
void parallelMemset(Word* block, std::size_t words, int value, unsigned threads) {
    const auto part = [&](unsigned t) {
        const std::size_t begin = words / threads * t / 8 * 8;
        const std::size_t end = t + 1 == threads ? words : words / threads * (t + 1) / 8 * 8;
        std::memset(block + begin, value, (end - begin) * sizeof(Word));
    };
    sobol::parallel::forEachChunk(threads, threads, [&](unsigned /*worker*/, std::uint64_t t) {
        part(static_cast<unsigned>(t));
    });
}

unsigned argThreads(const benchmark::State& state) {
    return static_cast<unsigned>(state.range(2));
}

template <bool Zero>
void memsetAll(benchmark::State& state) {
    Word* block = sharedBlock();
    const auto words = static_cast<std::size_t>(kPoints * kDims);
    int value = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        parallelMemset(block, words, Zero ? 0 : 1 + (++value % 255), argThreads(state));
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    setCounters(state, words);
}

const std::vector<Word>& table() {
    static const std::vector<Word> rows = [] {
        std::vector<Word> t(kRows * kDims);
        Word x = 0x9E3779B97F4A7C15ULL;
        for (auto& w : t) {
            x ^= x << 13U;
            x ^= x >> 7U;
            x ^= x << 17U;
            w = x;
        }
        return t;
    }();
    return rows;
}

void seed(Word* block) {
    for (std::int64_t k = 0; k < kDims; ++k) {
        block[k * kPoints] = 0;
    }
}

void fillAll(benchmark::State& state) {
    Word* block = sharedBlock();
    const auto n = static_cast<Word>(kPoints);
    const auto d = static_cast<Word>(kDims);
    seed(block);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::parallel::fillStandardOrder(n, d, table().data(), block, n, argThreads(state));
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    setCounters(state, n * d);
}

void grayRunAll(benchmark::State& state) {
    Word* block = sharedBlock();
    const auto n = static_cast<Word>(kPoints);
    const auto d = static_cast<Word>(kDims);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        seed(block);
        sobol::parallel::grayRun(Word{1} << 30, n, d, table().data(), block, n, argThreads(state));
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    setCounters(state, n * d);
}

// The Owen-scrambled fill: one call, one pass over memory (Fused), or the fill and then the Owen
// pass over it, two calls and two passes.
template <bool Fused>
void owenFillAll(benchmark::State& state) {
    Word* block = sharedBlock();
    const auto n = static_cast<Word>(kPoints);
    const auto d = static_cast<Word>(kDims);
    std::vector<Word> dimensions(d);
    for (Word k = 0; k < d; ++k) {
        dimensions[k] = k + 1;
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        seed(block);
        if constexpr (Fused) {
            sobol::parallel::owenScrambledFill(2026, dimensions.data(), n, d, table().data(), false,
                                               block, n, argThreads(state));
        } else {
            sobol::parallel::fillStandardOrder(n, d, table().data(), block, n, argThreads(state));
            sobol::parallel::owenScramble(2026, dimensions.data(), n, d, block, n,
                                          argThreads(state));
        }
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    setCounters(state, n * d);
}

// Every benchmark on all hardware threads, and on one (the cost of a thread's share of the work).
const int kRegistered = [] {
    const auto threads = static_cast<std::int64_t>(sobol::parallel::hardwareThreads());
    struct Named {
        const char* name;
        void (*fn)(benchmark::State&);
    };
    const Named all[] = {
        {"memset/parallel", memsetAll<false>},
        {"memset0/parallel", memsetAll<true>},
        {"parallel/fillStandardOrder", fillAll},
        {"parallel/grayRun", grayRunAll},
        {"parallel/owenScrambledFill", owenFillAll<true>},
        {"parallel/fillThenOwenScramble", owenFillAll<false>},
    };
    std::vector<std::int64_t> counts = {1};
    if (threads > 1) {
        counts.push_back(threads);
    }
    for (const auto& b : all) {
        for (const std::int64_t count : counts) {
            benchmark::RegisterBenchmark(b.name, b.fn)
                ->Args({kPoints, kDims, count})
                ->ArgNames({"n", "d", "threads"})
                ->UseRealTime();
        }
    }
    return 0;
}();

}  // namespace
