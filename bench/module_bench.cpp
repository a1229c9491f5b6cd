// vornFunction through the loaded module, as a host calls it, timed two ways:
//
//   vornFunction/call  the whole call: the module has the host create a fresh N-by-N matrix
//                      (new pages from the allocator, faulted in by the fill) and fills it.
//   vornFunction/fill  the fill alone: poison off, and the allocator set to hand the same
//                      storage back call after call, so that its pages are faulted in before
//                      timing and the time is the module's writes (plus a reused allocation).
//
// Only the call is timed; destroying the matrix after it is not. The counter `bytes` is N*N*8,
// the bytes of the matrix, for the memset and memcpy baselines of the same size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/zel.h"
#include "tools/host/module_loader.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sobol_bench {

void registerModuleBenchmarks();

}  // namespace sobol_bench

namespace {

// The allocator's handling of large blocks. Reused: every block comes from the heap and stays
// there when freed, so the next matrix of the same size gets the same, already faulted pages.
// Fresh: the allocator's defaults (large blocks are mapped anew and unmapped when freed).
void reuseFreedStorage(bool reuse) {
#if defined(__GLIBC__)
    if (reuse) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    } else {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }
#else
    static_cast<void>(reuse);
#endif
}

const sobol::LoadedModule* theModule(std::string& error) {
    static std::string loadError;
    static const std::optional<sobol::LoadedModule> module =
        sobol::loadModule(sobol::defaultModulePath(), loadError);
    error = loadError;
    return module ? &*module : nullptr;
}

template <bool FillOnly>
void benchVornFunction(benchmark::State& state) {
    std::string error;
    const sobol::LoadedModule* module = theModule(error);
    if (module == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto n = static_cast<std::uint64_t>(state.range(0));
    const std::uint64_t dims[2] = {1, n};
    ZelArray* input = zelNewArray(ZEL_UINT64, 2, dims);
    std::mt19937_64 rng(6);
    auto* directions = static_cast<std::uint64_t*>(zelData(input));
    for (std::uint64_t j = 0; j < n; ++j) {
        directions[j] = rng();
    }
    const ZelArray* inputs[1] = {input};
    ZelArray* outputs[1] = {nullptr};

    const bool poison = zelPoisonEnabled() != 0;
    zelSetPoison(0);
    reuseFreedStorage(FillOnly);
    if (FillOnly) {
        module->entry()(1, outputs, 1, inputs);  // faults the storage in
        zelDestroyArray(outputs[0]);
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const auto start = std::chrono::steady_clock::now();
        module->entry()(1, outputs, 1, inputs);
        benchmark::DoNotOptimize(outputs[0]);
        benchmark::ClobberMemory();
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        zelDestroyArray(outputs[0]);
        outputs[0] = nullptr;
    }
    reuseFreedStorage(false);
    zelSetPoison(poison ? 1 : 0);
    zelDestroyArray(input);

    const std::uint64_t elements = n * n;
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(elements * sizeof(double)));
    state.counters["per_elem"] = benchmark::Counter(
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes"] = static_cast<double>(elements * sizeof(double));
}

}  // namespace

namespace sobol_bench {

void registerModuleBenchmarks() {
    for (const std::int64_t n : {64, 1024, 4096}) {
        benchmark::RegisterBenchmark("vornFunction/call", benchVornFunction<false>)
            ->Args({n, n})
            ->ArgNames({"n", "d"})
            ->UseManualTime();
        benchmark::RegisterBenchmark("vornFunction/fill", benchVornFunction<true>)
            ->Args({n, n})
            ->ArgNames({"n", "d"})
            ->UseManualTime();
    }
}

}  // namespace sobol_bench
