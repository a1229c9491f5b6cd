// The inverse normal CDF (ndtri) over 2^22 uniform doubles of (0, 1), 32 MiB in and out, on one
// thread: on the active instruction path and on each narrower one (and the AVX2 routine apart
// where the AVX2 path runs the AVX-512 one). The counter `bytes` pairs each
// with the memset of the same bytes of kernels_bench.cpp (memset/n:4194304/d:1) in
// bench/table.py; bench/normal_bench.py times the same array beside SciPy's special.ndtri.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/counters.hpp"
#include "kernels/internal/dispatch.hpp"
#include "kernels/internal/normal_quantile_paths.hpp"
#include "kernels/normal_quantile.hpp"

namespace {

constexpr std::int64_t kCount = std::int64_t{1} << 22;

std::vector<double> uniforms(std::size_t count) {
    std::vector<double> p(count);
    std::mt19937_64 rng(0x5EED);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (auto& x : p) {
        do {
            x = uniform(rng);
        } while (x == 0.0);
    }
    return p;
}

void benchNdtri(benchmark::State& state, sobol::internal::Isa isa) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> p = uniforms(n);
    std::vector<double> z(n, 1.0);
    const auto previous = sobol::internal::capIsa(isa);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::ndtri(p.data(), z.data(), n);
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    sobol::internal::capIsa(previous);
    sobol_bench::setCounters(state, n);
}

// The AVX2 routine itself where the AVX2 path runs the AVX-512 one.
void benchAvx2Routine(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<double> p = uniforms(n);
    std::vector<double> z(n, 1.0);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::internal::normalQuantileAvx2Fma(p.data(), z.data(), n);
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    sobol_bench::setCounters(state, n);
}

const int kRegistered = [] {
    if (sobol::internal::normalQuantileWidth() == 2) {
        benchmark::RegisterBenchmark("ndtri/avx2-routine", benchAvx2Routine)
            ->Args({kCount, 1})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
    }
    for (const auto isa : sobol::internal::supportedIsas()) {
        const bool widest = isa == sobol::internal::supportedIsas().back();
        benchmark::RegisterBenchmark(
            widest ? "ndtri" : (std::string("ndtri/") + sobol::internal::isaName(isa)).c_str(),
            benchNdtri, isa)
            ->Args({kCount, 1})
            ->ArgNames({"n", "d"})
            ->UseRealTime();
    }
    return 0;
}();

}  // namespace
