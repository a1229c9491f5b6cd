#include "kernels/unit_interval.hpp"

#include <cmath>
#include <cstring>

#include "kernels/internal/vector_paths.hpp"

namespace sobol {

void toUnitInterval(const std::uint64_t* values, double* out, std::uint64_t count, unsigned bits,
                    Interval interval) noexcept {
    // Each value becomes the integer u = (v >> shift) | low, below 2^53, then u * scale: the top
    // `bits` bits over 2^bits, or for the open interval (top c bits) * 2 + 1 over 2^(c + 1), the
    // bit below the top c overwritten by the 1.
    const int cell = interval == Interval::kOpen && bits > 52 ? 52 : static_cast<int>(bits);
    const bool open = interval == Interval::kOpen;
    const int shift = open ? 63 - cell : 64 - cell;
    const std::uint64_t low = open ? 1 : 0;
    const double scale = std::ldexp(1.0, open ? -(cell + 1) : -cell);

    std::uint64_t i =
        internal::activeRoutines().unitInterval(values, out, count, shift, low, scale);
    // Through memcpy: `out` may hold the very bytes of `values`.
    for (; i < count; ++i) {
        std::uint64_t v = 0;
        std::memcpy(&v, values + i, sizeof v);
        const double d = static_cast<double>((v >> shift) | low) * scale;
        std::memcpy(out + i, &d, sizeof d);
    }
}

}  // namespace sobol
