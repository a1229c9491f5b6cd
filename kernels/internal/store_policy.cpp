/*
 * Derives the streaming threshold from the last-level cache size once, on first call, and keeps
 * it.
 */
#include "kernels/internal/store_policy.hpp"

#include "kernels/internal/dispatch.hpp"

namespace sobol {

std::uint64_t streamingBytes() noexcept {
    static const std::uint64_t bytes =
        internal::streamingBytesFor(internal::processor().lastLevelCacheBytes);
    return bytes;
}

}  // namespace sobol
