#include "kernels/internal/store_policy.hpp"
#include "kernels/internal/vector_paths.hpp"
#include "kernels/point_kernels.hpp"

namespace sobol {

void xorContiguous(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                   std::uint64_t length, bool streaming) noexcept {
    std::uint64_t j = 0;
    // A streamed store needs the vector instructions: a path without them stores as usual (its
    // streamed routine does nothing, and the loop at the end does it all).
    if (streaming && length >= 2 * internal::kLineValues) {
        // Non-temporal stores go out a whole 64-byte line at a time: the values before the
        // first line boundary and after the last one take ordinary stores, so that no line is
        // written partly past the cache (a line shared with a neighbouring run stays in cache).
        // No fence here: one per call would cost a fifth of the time of a short run; the kernel
        // fences once at its end (streamingFence).
        for (const std::uint64_t head = internal::headToLine(dst); j < head; ++j) {
            dst[j] = src[j] ^ value;
        }
        j += internal::kXorLinesStreamed.active()(dst + j, src + j, value, length - j);
    } else {
        j = internal::kXorLines.active()(dst, src, value, length);
    }
    for (; j < length; ++j) {
        dst[j] = src[j] ^ value;
    }
}

void streamingFence() noexcept {
    internal::fenceStreamedStores();
}

}  // namespace sobol
