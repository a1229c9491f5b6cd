#include "kernels/internal/dispatch.hpp"

#include <array>
#include <atomic>

#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

Isa bestIsa() noexcept {
    static const Isa best = widestIsa();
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
