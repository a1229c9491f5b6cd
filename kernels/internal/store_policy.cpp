#include "kernels/internal/store_policy.hpp"

#include <cstring>

#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

// As xorContiguous: the values before the first line boundary and after the last one take
// ordinary stores, so that no line is written partly past the cache.
void zeroValues(void* dst, std::uint64_t count, bool streaming) noexcept {
    auto* bytes = static_cast<unsigned char*>(dst);
    std::uint64_t done = 0;
    const VectorRoutines& path = activeRoutines();
    if (streaming && count >= 2 * kLineValues && path.zeroLinesStreamed != nullptr) {
        done = headToLine(dst);
        std::memset(bytes, 0, done * 8);
        done += path.zeroLinesStreamed(bytes + done * 8, count - done);
    }
    std::memset(bytes + done * 8, 0, (count - done) * 8);
}

}  // namespace sobol::internal
