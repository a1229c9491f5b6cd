// The chunk in which pointsForIndices takes its list: converted indices and which of them follow
// the one before (listed_indices.cpp; the vector conversion in list_reading.cpp).
#pragma once

#include <cstdint>

#include "kernels/internal/column_walks.hpp"

namespace sobol::internal {

inline constexpr double kTwoTo64 = 18446744073709551616.0;
inline constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

// Truncation toward zero; in (-1, 2^64) the cast is exact and defined, outside it the mapping
// is the one documented at pointsForIndices.
constexpr std::uint64_t listedIndex(double value) noexcept {
    if (!(value > -1.0)) {  // NaN, -infinity and everything at or below -1
        return 0;
    }
    if (value >= kTwoTo64) {
        return ~std::uint64_t{0};
    }
    return static_cast<std::uint64_t>(value);
}

// The list is taken a chunk of entries at a time: each entry is converted once into `index`,
// and bit j of `follows` records whether entry j's index is one more (modulo 2^64) than the
// index before it (for entry 0, the index before the chunk).
inline constexpr std::uint64_t kChunk = kTileSlots;

struct ListChunk {
    std::uint64_t index[kChunk];
    std::uint64_t follows[kChunk / 64];
};

}  // namespace sobol::internal
