#include "kernels/internal/dispatch.hpp"

#include <array>
#include <atomic>

namespace sobol::internal {

namespace {

// The widest path of this build on this processor. SSE2 is part of the x86-64 baseline; AVX2 is
// compiled (as target-attributed functions) only where the compiler offers such attributes.
Isa queryIsa() noexcept {
#if defined(__x86_64__) || defined(_M_X64)
#if defined(__GNUC__) || defined(__clang__)
    if (__builtin_cpu_supports("avx2") != 0) {
        return Isa::kAvx2;
    }
#endif
    return Isa::kSse2;
#else
    return Isa::kScalar;
#endif
}

Isa bestIsa() noexcept {
    static const Isa best = queryIsa();
    return best;
}

std::atomic<unsigned> capValue{static_cast<unsigned>(Isa::kAvx2)};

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

std::span<const Isa> supportedIsas() noexcept {
    static constexpr std::array<Isa, 3> kAll = {Isa::kScalar, Isa::kSse2, Isa::kAvx2};
    return std::span<const Isa>(kAll).first(static_cast<unsigned>(bestIsa()) + 1);
}

const char* isaName(Isa isa) noexcept {
    switch (isa) {
        case Isa::kScalar:
            return "scalar";
        case Isa::kSse2:
            return "sse2";
        case Isa::kAvx2:
            return "avx2";
    }
    return "unknown";
}

}  // namespace sobol::internal
