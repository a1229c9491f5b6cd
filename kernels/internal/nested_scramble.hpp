// The nested uniform scramble of one value (kernels/scrambling.hpp states the construction),
// shared by the plain path (scrambling.cpp) and the vector path (nested_scramble_avx2.cpp), so
// that the two give the same values.
#pragma once

#include <cstdint>

namespace sobol::internal {

inline constexpr std::uint32_t kOwenMix1 = 0x2E6B1F94U;  // even
inline constexpr std::uint32_t kOwenMix2 = 0xD3A98E72U;  // even
inline constexpr std::uint32_t kOwenFinal1 = 0x21F0AAADU;
inline constexpr std::uint32_t kOwenFinal2 = 0x735A2D97U;

// The keys of one column.
struct OwenKeys {
    std::uint32_t a0;  // the high half's addend
    std::uint32_t m0;  // the high half's odd multiplier
    std::uint32_t c0;  // the keys of the two hashes of the high half that key the low half
    std::uint32_t c1;
};

inline std::uint64_t reverseBits(std::uint64_t v) noexcept {
    v = ((v >> 1U) & 0x5555555555555555ULL) | ((v & 0x5555555555555555ULL) << 1U);
    v = ((v >> 2U) & 0x3333333333333333ULL) | ((v & 0x3333333333333333ULL) << 2U);
    v = ((v >> 4U) & 0x0F0F0F0F0F0F0F0FULL) | ((v & 0x0F0F0F0F0F0F0F0FULL) << 4U);
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(v);
#else
    v = ((v >> 8U) & 0x00FF00FF00FF00FFULL) | ((v & 0x00FF00FF00FF00FFULL) << 8U);
    v = ((v >> 16U) & 0x0000FFFF0000FFFFULL) | ((v & 0x0000FFFF0000FFFFULL) << 16U);
    return (v >> 32U) | (v << 32U);
#endif
}

// P: bit b of the result is bit b of x XOR a function of bits 0..b-1 of x and the keys.
inline std::uint32_t permuteHalf(std::uint32_t x, std::uint32_t add, std::uint32_t odd) noexcept {
    x += add;
    x *= odd;
    x ^= x * kOwenMix1;
    x ^= x * kOwenMix2;
    return x;
}

// F: full avalanche.
inline std::uint32_t finalizeHalf(std::uint32_t x) noexcept {
    x ^= x >> 16U;
    x *= kOwenFinal1;
    x ^= x >> 15U;
    x *= kOwenFinal2;
    x ^= x >> 15U;
    return x;
}

inline std::uint64_t owenValue(std::uint64_t v, const OwenKeys& keys) noexcept {
    const std::uint64_t r = reverseBits(v);
    const auto high = static_cast<std::uint32_t>(r);
    const auto low = static_cast<std::uint32_t>(r >> 32U);
    const std::uint32_t high2 = permuteHalf(high, keys.a0, keys.m0);
    const std::uint32_t low2 =
        permuteHalf(low, finalizeHalf(high ^ keys.c0), finalizeHalf(high ^ keys.c1) | 1U);
    return reverseBits((std::uint64_t{low2} << 32U) | high2);
}

}  // namespace sobol::internal
