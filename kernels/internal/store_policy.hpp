// How the kernels store long runs of 8-byte values: when to stream past the cache,
// and where the 64-byte lines of a run begin.
#pragma once

#include <cstdint>

#include "kernels/point_kernels.hpp"

namespace sobol::internal {

inline constexpr std::uint64_t kCacheLineBytes = 64;
// 8-byte values (std::uint64_t or double) per cache line.
inline constexpr std::uint64_t kLineValues = kCacheLineBytes / 8;

// The size from which outputs are streamed (kernels/point_kernels.hpp), for a last-level cache
// of `cacheBytes` (0: unknown): the size of the cache, at most kMaxStreamingBytes. Below it the
// output stays in the cache with ordinary stores, which cost less than streamed ones until the
// output no longer fits. Measured on a 32 MiB cache, one core, per value: the fill by doubling
// (stores alone) 0.09 ns stored against 0.19 streamed at 16 MiB, 0.18 against 0.20 at 32 MiB,
// the same 0.20 at 40 MiB; a walk that copies from a window (a load and a store) the same 0.20 at
// 24 MiB and 0.23 against 0.19 at 32 MiB. The size of the cache keeps both within about an
// eighth of the cheaper store. A larger cache is shared by many cores (and in a virtual machine
// by other guests), most of it out of one core's reach, hence the cap. With no cache reported,
// the 12 MiB measured first on a 32 MiB cache.
inline constexpr std::uint64_t kMaxStreamingBytes = std::uint64_t{32} << 20;
inline constexpr std::uint64_t kFallbackStreamingBytes = std::uint64_t{12} << 20;

constexpr std::uint64_t streamingBytesFor(std::uint64_t cacheBytes) noexcept {
    if (cacheBytes == 0) {
        return kFallbackStreamingBytes;
    }
    return cacheBytes < kMaxStreamingBytes ? cacheBytes : kMaxStreamingBytes;
}

using sobol::streamingBytes;
using sobol::streamsOutput;

// The one decision for a kernel's block of `pointCount` x `dimCount` values, made on the whole
// block: a kernel that writes slot 0 apart and the rest by a walk streams the walk exactly when
// it streams the block.
inline bool streamsBlock(std::uint64_t pointCount, std::uint64_t dimCount) noexcept {
    return streamsOutput(pointCount * dimCount * 8);
}

// The number of 8-byte values from `at` to the next cache-line boundary (0 where `at` is on
// one): the head of a run that goes before its whole lines. `at` is 8-byte aligned.
inline std::uint64_t headToLine(const void* at) noexcept {
    const auto misalign = (reinterpret_cast<std::uintptr_t>(at) / 8U) % kLineValues;
    return (kLineValues - misalign) % kLineValues;
}

}  // namespace sobol::internal
