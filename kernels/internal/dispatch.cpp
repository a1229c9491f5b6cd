#include "kernels/internal/dispatch.hpp"

#include <array>
#include <atomic>
#include <cstdint>

#include "kernels/internal/normal_quantile_paths.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

constexpr unsigned kPathCount = static_cast<unsigned>(Isa::kWidest) + 1;

// The jobs that a path has no instructions for: nothing done, the caller does it all.
std::uint64_t xorNone(std::uint64_t* /*dst*/, const std::uint64_t* /*src*/, std::uint64_t /*value*/,
                      std::uint64_t /*length*/) noexcept {
    return 0;
}
std::uint64_t convertNone(const double* /*values*/, std::uint64_t /*count*/,
                          std::uint64_t /*before*/, bool /*hasBefore*/,
                          ListChunk& /*chunk*/) noexcept {
    return 0;
}
std::uint64_t consecutiveNone(const double* /*values*/, std::uint64_t /*count*/,
                              double /*first*/) noexcept {
    return 0;
}
std::uint64_t xorListedNone(std::uint64_t* /*dst*/, const std::uint64_t* /*src*/,
                            std::uint64_t /*value*/, std::uint64_t /*length*/,
                            const double* /*values*/, double /*first*/, bool /*stream*/) noexcept {
    return 0;
}
std::uint64_t owenNone(std::uint64_t* /*column*/, std::uint64_t /*count*/,
                       const OwenKeys& /*keys*/) noexcept {
    return 0;
}
std::uint64_t unitNone(const std::uint64_t* /*values*/, double* /*out*/, std::uint64_t /*count*/,
                       int /*shift*/, std::uint64_t /*low*/, double /*scale*/) noexcept {
    return 0;
}
std::uint64_t rowsNone(const std::uint64_t* /*block*/, std::uint64_t /*columnStride*/,
                       std::uint64_t /*dimCount*/, std::uint64_t /*rowCount*/, double* /*out*/,
                       int /*shift*/, std::uint64_t /*low*/, double /*scale*/) noexcept {
    return 0;
}

std::uint64_t grayUnitNone(std::uint64_t /*first*/, std::uint64_t /*pointCount*/,
                           std::uint64_t /*dimCount*/, const std::uint64_t* /*table*/,
                           std::uint64_t* /*point*/, double* /*out*/, int /*shift*/,
                           std::uint64_t /*low*/, double /*scale*/) noexcept {
    return 0;
}

std::uint64_t recordsNone(std::uint64_t /*first*/, std::uint64_t /*pointCount*/,
                          std::uint64_t /*dimCount*/, const std::uint64_t* /*table*/,
                          std::uint64_t* /*records*/) noexcept {
    return 0;
}

std::uint64_t runNone(std::uint64_t* /*out*/, std::uint64_t /*groups*/,
                      const OwenRunColumn& /*column*/, const OwenKeys& /*keys*/,
                      bool /*stream*/) noexcept {
    return 0;
}

std::uint64_t normalQuantileNone(const double* /*p*/, double* /*z*/,
                                 std::uint64_t /*count*/) noexcept {
    return 0;
}

std::uint64_t xorStoredSse2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                            std::uint64_t length) noexcept {
    return xorLinesSse2(dst, src, value, length, false);
}
std::uint64_t xorStreamedSse2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                              std::uint64_t length) noexcept {
    return xorLinesSse2(dst, src, value, length, true);
}
// Four values at a time, then two at a time for what is left.
std::uint64_t unitIntervalAvx2ThenSse2(const std::uint64_t* values, double* out,
                                       std::uint64_t count, int shift, std::uint64_t low,
                                       double scale) noexcept {
    const std::uint64_t i = unitIntervalAvx2(values, out, count, shift, low, scale);
    return i + unitIntervalSse2(values + i, out + i, count - i, shift, low, scale);
}

// One entry per path, in the order of Isa. A path streams with the SSE2 stores (a 64-byte line
// is four of them); AVX2 adds its own plain stores, list conversion, scramble and conversions.
constexpr std::array<VectorRoutines, kPathCount> kPaths = {{
    {Isa::kScalar, "scalar", xorNone, nullptr, nullptr, convertNone, consecutiveNone, xorListedNone,
     owenNone, unitNone, rowsNone, runNone, grayUnitNone, recordsNone, normalQuantileNone},
    {Isa::kSse2, "sse2", xorStoredSse2, xorStreamedSse2, zeroLinesStreamed, convertNone,
     consecutiveNone, xorListedNone, owenNone, unitIntervalSse2, rowsNone, runNone, grayUnitNone,
     recordsNone, normalQuantileSse2},
    {Isa::kAvx2, "avx2", xorLinesAvx2, xorStreamedSse2, zeroLinesStreamed, convertListAvx2,
     consecutiveValuesAvx2, xorListedLinesAvx2, owenScrambleAvx2, unitIntervalAvx2ThenSse2,
     unitIntervalRowsAvx2, owenRunAvx2, grayRunUnitAvx2, grayRunRecordsAvx2, normalQuantileAvx2},
}};

constexpr bool inOrder() {
    for (unsigned i = 0; i < kPathCount; ++i) {
        if (static_cast<unsigned>(kPaths[i].isa) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inOrder(), "one entry per path, in the order of Isa");

constexpr std::array<Isa, kPathCount> kIsas = [] {
    std::array<Isa, kPathCount> isas{};
    for (unsigned i = 0; i < kPathCount; ++i) {
        isas[i] = kPaths[i].isa;
    }
    return isas;
}();

Isa bestIsa() noexcept {
    static const Isa best = widestIsa();
    return best;
}

std::atomic<unsigned> capValue{static_cast<unsigned>(Isa::kWidest)};

}  // namespace

Isa activeIsa() noexcept {
    const auto best = static_cast<unsigned>(bestIsa());
    const unsigned cap = capValue.load(std::memory_order_relaxed);
    return static_cast<Isa>(cap < best ? cap : best);
}

Isa capIsa(Isa cap) noexcept {
    return static_cast<Isa>(
        capValue.exchange(static_cast<unsigned>(cap), std::memory_order_relaxed));
}

const VectorRoutines& activeRoutines() noexcept {
    return kPaths[static_cast<unsigned>(activeIsa())];
}

std::span<const Isa> supportedIsas() noexcept {
    return std::span<const Isa>(kIsas).first(static_cast<unsigned>(bestIsa()) + 1);
}

const char* isaName(Isa isa) noexcept {
    const auto i = static_cast<unsigned>(isa);
    return i < kPathCount ? kPaths[i].name : "unknown";
}

}  // namespace sobol::internal
