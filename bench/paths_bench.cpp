// Brownian paths from Sobol points, in nanoseconds per path value, beside QuantLib's
// SobolBrownianBridgeRsg in the same run: 2^16 paths of 64 steps (one factor, the bridge), on one
// thread and on every hardware thread.
//
// Ours: chunks of 256 paths, each made where it stays in cache: the Gray-code run of its points
// (the kernels' column-major block), the open-interval doubles, their normals (ndtri) in place,
// the bridge by columns, and the rows of the paths into the caller's array. The chunks are dealt
// out by the parallel layer. QuantLib's: its generator's nextSequence for each path (one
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
#include "directions/direction_numbers.hpp"
#include "kernels/normal_quantile.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/unit_interval.hpp"
#include "parallel/scheduler.hpp"
#include "paths/brownian_motion.hpp"

#if defined(SOBOL_BENCH_QUANTLIB)
#include <ql/math/randomnumbers/sobolbrownianbridgersg.hpp>
#endif

namespace {

constexpr std::uint64_t kSteps = 64;
constexpr std::uint64_t kPaths = std::uint64_t{1} << 16;
constexpr std::uint64_t kChunk = 1024;

struct Pipeline {
    std::vector<std::uint64_t> table =
        sobol::DirectionNumbers::embedded().table(kSteps, sobol::kMaxLevels);
    sobol::BrownianMotion motion{[] {
        sobol::BrownianMotionOptions options;
        for (std::uint64_t j = 1; j <= kSteps; ++j) {
            options.times.push_back(static_cast<double>(j) / kSteps);
        }
        return options;
    }()};
};

// A worker's chunk of points (column-major, doubles over the words in place) and scratch.
struct Scratch {
    std::vector<std::uint64_t> block = std::vector<std::uint64_t>(kChunk * kSteps);
    std::vector<double> columns;
    explicit Scratch(const sobol::BrownianMotion& motion) : columns(motion.scratchSize(kChunk)) {}
};

void makeChunk(const Pipeline& pipeline, Scratch& scratch, std::uint64_t chunk, double* out) {
    std::uint64_t* block = scratch.block.data();
    for (std::uint64_t k = 0; k < kSteps; ++k) {
        block[k * kChunk] = 0;  // the starting content of every dimension: no shift
    }
    sobol::grayRun(chunk * kChunk, kChunk, kSteps, pipeline.table.data(), block, kChunk);
    auto* normals = reinterpret_cast<double*>(block);
    sobol::toUnitInterval(block, normals, kChunk * kSteps, 53, sobol::Interval::kOpen);
    sobol::ndtri(normals, normals, kChunk * kSteps);
    pipeline.motion.transformColumns(normals, kChunk, kChunk, scratch.columns.data(),
                                     out + chunk * kChunk * kSteps, true);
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
    const Pipeline pipeline;
    const Output out;
    std::vector<std::unique_ptr<Scratch>> scratch;
    for (unsigned w = 0; w < threads; ++w) {
        scratch.push_back(std::make_unique<Scratch>(pipeline.motion));
    }
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        sobol::parallel::forEachChunk(kPaths / kChunk, threads,
                                      [&](unsigned worker, std::uint64_t chunk) {
                                          makeChunk(pipeline, *scratch[worker], chunk, out.data());
                                      });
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
