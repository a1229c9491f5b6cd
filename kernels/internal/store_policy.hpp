// How the kernels and the module store long runs of 8-byte values: when to stream past the cache,
// and where the 64-byte lines of a run begin.
#pragma once

#include <cstdint>

#include "kernels/point_kernels.hpp"

namespace sobol::internal {

inline constexpr std::uint64_t kCacheLineBytes = 64;
// 8-byte values (std::uint64_t or double) per cache line.
inline constexpr std::uint64_t kLineValues = kCacheLineBytes / 8;

// The size from which outputs are streamed (kernels/point_kernels.hpp).
using sobol::kStreamingBytes;
using sobol::streamsOutput;

// The one decision for a kernel's block of `pointCount` x `dimCount` values, made on the whole
// block: a kernel that writes slot 0 apart and the rest by a walk streams the walk exactly when
// it streams the block.
constexpr bool streamsBlock(std::uint64_t pointCount, std::uint64_t dimCount) noexcept {
    return streamsOutput(pointCount * dimCount * 8);
}

// The number of 8-byte values from `at` to the next cache-line boundary (0 where `at` is on
// one): the head of a run that goes before its whole lines. `at` is 8-byte aligned.
inline std::uint64_t headToLine(const void* at) noexcept {
    const auto misalign = (reinterpret_cast<std::uintptr_t>(at) / 8U) % kLineValues;
    return (kLineValues - misalign) % kLineValues;
}

// Sets `count` 8-byte values from `dst` (8-byte aligned) to zero bytes, which are 0 and +0.0
// alike. With `streaming`, the whole cache lines among them go out in streamed stores where
// the active path has them (store_policy.cpp); the writer calls streamingFence() once before
// the values are handed on.
void zeroValues(void* dst, std::uint64_t count, bool streaming) noexcept;

}  // namespace sobol::internal
