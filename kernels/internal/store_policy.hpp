// How the kernels and the module store long runs of 8-byte values: when to stream past the cache,
// and where the 64-byte lines of a run begin.
#pragma once

#include <cstdint>

namespace sobol::internal {

inline constexpr std::uint64_t kCacheLineBytes = 64;
// 8-byte values (std::uint64_t or double) per cache line.
inline constexpr std::uint64_t kLineValues = kCacheLineBytes / 8;

// Outputs of at least this many bytes are written with streaming stores: larger than the
// last-level caches of the machines the library is meant for, so that their writes would evict
// everything else anyway, and a streamed store does not first read the line it writes. Smaller
// outputs stay on ordinary stores, which are several times faster while they fit in cache.
inline constexpr std::uint64_t kStreamingBytes = std::uint64_t{32} << 20;

constexpr bool streamsOutput(std::uint64_t bytes) noexcept {
    return bytes >= kStreamingBytes;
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
