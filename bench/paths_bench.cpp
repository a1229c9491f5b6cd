// Brownian paths from Sobol points, in nanoseconds per path value, beside QuantLib's
// SobolBrownianBridgeRsg in the same run: 2^16 paths of 64 steps (one factor, the bridge), on one
// thread and on every hardware thread.
//
// Ours: the library's fused path, BrownianMotion::pathsAt over an Engine: pieces of 1024 paths,
// each made where it stays in cache (the Gray-code run of its points by columns, their normals of
// the open interval, the bridge by columns, the rows of the paths into the caller's array),
// dealt out by the parallel layer. QuantLib's: its generator's nextSequence for each path (one
// generator per thread, made before the timing), copied into the caller's array. Built with
// QuantLib where the benchmark build finds it (Debian's libquantlib0-dev); without it only ours
// runs. bench/table.py pairs paths/sobol/... with paths/quantlib/... ("x baseline": ours over
// theirs, below 0.2 is 5 times the throughput).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/counters.hpp"
#include "engine/engine.hpp"
#include "parallel/scheduler.hpp"
#include "paths/brownian_motion.hpp"

#if defined(SOBOL_BENCH_QUANTLIB)
#include <ql/math/randomnumbers/sobolbrownianbridgersg.hpp>
#endif

namespace {

constexpr std::uint64_t kSteps = 64;
constexpr std::uint64_t kPaths = std::uint64_t{1} << 16;

sobol::BrownianMotion motion() {
    sobol::BrownianMotionOptions options;
    for (std::uint64_t j = 1; j <= kSteps; ++j) {
        options.times.push_back(static_cast<double>(j) / kSteps);
    }
    return sobol::BrownianMotion(options);
}

// The caller's array, on a cache line (as NumPy's are), written once before the timing.
struct Output {
    struct Free {
        void operator()(double* p) const { ::operator delete[](p, std::align_val_t{64}); }
    };
    std::unique_ptr<double[], Free> values{static_cast<double*>(
        ::operator new[](kPaths* kSteps * sizeof(double), std::align_val_t{64}))};
    Output() { std::fill_n(values.get(), kPaths * kSteps, 1.0); }
    double* data() const { return values.get(); }
};

void benchOurs(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const sobol::BrownianMotion paths = motion();
    // Unscrambled, as QuantLib's generator is: the same points' work.
    const sobol::Engine engine({.dims = kSteps, .scramble = sobol::Scramble::kNone});
    const Output out;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        paths.pathsAt(engine, {0, kPaths, 0}, out.data(), {.threads = threads});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    sobol_bench::setCounters(state, kPaths * kSteps);
}

#if defined(SOBOL_BENCH_QUANTLIB)
void benchQuantLib(benchmark::State& state) {
    const auto threads = static_cast<unsigned>(state.range(0));
    const Output out;
    std::vector<std::unique_ptr<QuantLib::SobolBrownianBridgeRsg>> generators;
    for (unsigned w = 0; w < threads; ++w) {
        generators.push_back(std::make_unique<QuantLib::SobolBrownianBridgeRsg>(1, kSteps));
    }
    const std::uint64_t share = kPaths / threads;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::parallel::forEachChunk(threads, threads, [&](unsigned worker, std::uint64_t part) {
            QuantLib::SobolBrownianBridgeRsg& generator = *generators[worker];
            double* rows = out.data() + part * share * kSteps;
            for (std::uint64_t i = 0; i < share; ++i) {
                const std::vector<double>& path = generator.nextSequence().value;
                std::copy(path.begin(), path.end(), rows + i * kSteps);
            }
        });
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    sobol_bench::setCounters(state, share * threads * kSteps);
}
#endif

const int kRegistered = [] {
    const auto all = static_cast<std::int64_t>(sobol::parallel::hardwareThreads());
    for (const std::int64_t threads : {std::int64_t{1}, all}) {
        const std::string suffix = "/bridge/n:" + std::to_string(kPaths) +
                                   "/d:" + std::to_string(kSteps) +
                                   "/threads:" + std::to_string(threads);
        benchmark::RegisterBenchmark(("paths/sobol" + suffix).c_str(), benchOurs)
            ->Arg(threads)
            ->UseRealTime();
#if defined(SOBOL_BENCH_QUANTLIB)
        benchmark::RegisterBenchmark(("paths/quantlib" + suffix).c_str(), benchQuantLib)
            ->Arg(threads)
            ->UseRealTime();
#endif
        if (all == 1) {
            break;
        }
    }
    return 0;
}();

}  // namespace
