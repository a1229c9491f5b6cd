#include "kernels/scrambling.hpp"

#include <bit>
#include <cstddef>

#include "kernels/internal/dispatch.hpp"

// The AVX2 path is compiled as target-attributed functions beside the baseline code and chosen
// at run time (kernels/internal/dispatch.hpp); its intrinsics live here, with the family.
#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SOBOL_SCRAMBLE_AVX2 1
#endif

namespace sobol {

namespace {

// ---------------------------------------------------------------------------------------------
// Nested uniform scrambling on 32-bit halves (the construction is stated at the declaration)
// ---------------------------------------------------------------------------------------------

constexpr std::uint32_t kMixMul1 = 0x2E6B1F94U;  // even
constexpr std::uint32_t kMixMul2 = 0xD3A98E72U;  // even
constexpr std::uint32_t kFinalMul1 = 0x21F0AAADU;
constexpr std::uint32_t kFinalMul2 = 0x735A2D97U;
constexpr std::uint64_t kOwenCounter = 64;  // words 64 and 65 of a dimension's stream

struct OwenKeys {
    std::uint32_t a0;  // the high half's addend
    std::uint32_t m0;  // the high half's odd multiplier
    std::uint32_t c0;  // the keys of the hashes of the high half that key the low half
    std::uint32_t c1;
};

OwenKeys owenKeys(std::uint64_t seed, std::uint64_t dimension) noexcept {
    const std::uint64_t first = randomWord(seed, dimension, kOwenCounter);
    const std::uint64_t second = randomWord(seed, dimension, kOwenCounter + 1);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first >> 32U) | 1U,
            static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(second >> 32U)};
}

std::uint64_t reverseBits(std::uint64_t v) noexcept {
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

// Bit b of the result is bit b of x XOR a function of bits 0..b-1 of x and the keys.
std::uint32_t permuteHalf(std::uint32_t x, std::uint32_t add, std::uint32_t odd) noexcept {
    x += add;
    x *= odd;
    x ^= x * kMixMul1;
    x ^= x * kMixMul2;
    return x;
}

std::uint32_t finalizeHalf(std::uint32_t x) noexcept {
    x ^= x >> 16U;
    x *= kFinalMul1;
    x ^= x >> 15U;
    x *= kFinalMul2;
    x ^= x >> 15U;
    return x;
}

std::uint64_t owenValue(std::uint64_t v, const OwenKeys& keys) noexcept {
    const std::uint64_t r = reverseBits(v);
    const auto high = static_cast<std::uint32_t>(r);
    const auto low = static_cast<std::uint32_t>(r >> 32U);
    const std::uint32_t high2 = permuteHalf(high, keys.a0, keys.m0);
    const std::uint32_t low2 =
        permuteHalf(low, finalizeHalf(high ^ keys.c0), finalizeHalf(high ^ keys.c1) | 1U);
    return reverseBits((std::uint64_t{low2} << 32U) | high2);
}

#if defined(SOBOL_SCRAMBLE_AVX2)
#define SOBOL_AVX2 __attribute__((target("avx2")))

// The bits of each 64-bit lane in reverse order: the bytes by one shuffle, the bits of each
// byte by two nibble lookups.
SOBOL_AVX2 inline __m256i reverseLanes(__m256i v) noexcept {
    const __m256i bytes = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                           6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i nibble = _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5,
                                            0xD, 0x3, 0xB, 0x7, 0xF, 0x0, 0x8, 0x4, 0xC, 0x2, 0xA,
                                            0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    const __m256i nibbleUp = _mm256_slli_epi16(nibble, 4);
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    v = _mm256_shuffle_epi8(v, bytes);
    const __m256i lo = _mm256_and_si256(v, low4);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low4);
    return _mm256_or_si256(_mm256_shuffle_epi8(nibbleUp, lo), _mm256_shuffle_epi8(nibble, hi));
}

// Every 64-bit lane holds `even` in its low 32 bits and `odd` in its high 32 bits.
SOBOL_AVX2 inline __m256i lanePair(std::uint32_t even, std::uint32_t odd) noexcept {
    return _mm256_set1_epi64x(static_cast<long long>((std::uint64_t{odd} << 32U) | even));
}

SOBOL_AVX2 inline __m256i xorMul(__m256i x, __m256i factor) noexcept {
    return _mm256_xor_si256(x, _mm256_mullo_epi32(x, factor));
}

SOBOL_AVX2 inline __m256i xorShiftRight(__m256i x, int count) noexcept {
    return _mm256_xor_si256(x, _mm256_srli_epi32(x, count));
}

// The constants of one column's scramble, one register each.
struct OwenVectors {
    __m256i hashKeys;  // c0 in the even 32-bit lanes, c1 in the odd ones
    __m256i addKeys;   // a0 in the even lanes
    __m256i oddKeys;   // m0 in the even lanes, 1 in the odd ones
    __m256i mixMul1;
    __m256i mixMul2;
    __m256i finalMul1;
    __m256i finalMul2;
};

// owenValue on N groups of four values at once, stage by stage across the groups so that the
// processor always has independent work: the high halves sit in the even 32-bit lanes, the low
// halves in the odd ones, and both take the same permutation with their own keys.
template <std::size_t N>
SOBOL_AVX2 inline void owenGroups(std::uint64_t* values, const OwenVectors& c) noexcept {
    __m256i r[N];
    __m256i t[N];
    for (std::size_t i = 0; i < N; ++i) {
        r[i] = reverseLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values) + i));
    }
    // F(h ^ c0) in the even lanes and F(h ^ c1) in the odd ones.
    for (std::size_t i = 0; i < N; ++i) {
        t[i] = _mm256_xor_si256(_mm256_shuffle_epi32(r[i], 0xA0), c.hashKeys);
        t[i] = _mm256_mullo_epi32(xorShiftRight(t[i], 16), c.finalMul1);
    }
    for (std::size_t i = 0; i < N; ++i) {
        t[i] = xorShiftRight(_mm256_mullo_epi32(xorShiftRight(t[i], 15), c.finalMul2), 15);
    }
    for (std::size_t i = 0; i < N; ++i) {
        const __m256i add = _mm256_blend_epi32(c.addKeys, _mm256_slli_epi64(t[i], 32), 0xAA);
        const __m256i odd = _mm256_or_si256(_mm256_blend_epi32(c.oddKeys, t[i], 0xAA), c.oddKeys);
        r[i] = _mm256_mullo_epi32(_mm256_add_epi32(r[i], add), odd);
    }
    for (std::size_t i = 0; i < N; ++i) {
        r[i] = xorMul(xorMul(r[i], c.mixMul1), c.mixMul2);
    }
    for (std::size_t i = 0; i < N; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values) + i, reverseLanes(r[i]));
    }
}

SOBOL_AVX2 std::uint64_t owenColumnAvx2(std::uint64_t* column, std::uint64_t count,
                                        const OwenKeys& keys) noexcept {
    const OwenVectors c{lanePair(keys.c0, keys.c1),
                        lanePair(keys.a0, 0),
                        lanePair(keys.m0, 1),
                        _mm256_set1_epi32(static_cast<int>(kMixMul1)),
                        _mm256_set1_epi32(static_cast<int>(kMixMul2)),
                        _mm256_set1_epi32(static_cast<int>(kFinalMul1)),
                        _mm256_set1_epi32(static_cast<int>(kFinalMul2))};
    std::uint64_t j = 0;
    for (; j + 8 <= count; j += 8) {
        owenGroups<2>(column + j, c);
    }
    for (; j + 4 <= count; j += 4) {
        owenGroups<1>(column + j, c);
    }
    return j;
}
#endif

void owenColumn(std::uint64_t* column, std::uint64_t count, const OwenKeys& keys,
                internal::Isa isa) noexcept {
    std::uint64_t j = 0;
#if defined(SOBOL_SCRAMBLE_AVX2)
    if (isa >= internal::Isa::kAvx2) {
        j = owenColumnAvx2(column, count, keys);
    }
#else
    static_cast<void>(isa);
#endif
    for (; j < count; ++j) {
        column[j] = owenValue(column[j], keys);
    }
}

// ---------------------------------------------------------------------------------------------
// Linear matrix scrambling
// ---------------------------------------------------------------------------------------------

constexpr unsigned kNibbles = 16;

// The matrix of one dimension as sixteen tables, one per nibble of the input: entry [g][t] is
// the XOR of the columns of the set bits of t at bits 4g..4g+3.
void matrixTables(std::uint64_t seed, std::uint64_t dimension,
                  std::uint64_t (&tables)[kNibbles][16]) noexcept {
    const std::uint64_t key = dimensionKey(seed, dimension);
    for (unsigned g = 0; g < kNibbles; ++g) {
        std::uint64_t columns[4];
        for (unsigned t = 0; t < 4; ++t) {
            const unsigned bit = 4 * g + t;  // digit 64 - bit: stream word 63 - bit
            const std::uint64_t word = mix64(key + (64 - bit) * kGoldenGamma);
            columns[t] = (std::uint64_t{1} << bit) | (word & ((std::uint64_t{1} << bit) - 1));
        }
        tables[g][0] = 0;
        for (unsigned t = 1; t < 16; ++t) {
            tables[g][t] = tables[g][t & (t - 1)] ^ columns[std::countr_zero(t)];
        }
    }
}

}  // namespace

void digitalShiftWords(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t dimCount,
                       std::uint64_t* words) noexcept {
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        words[k] = dimensionKey(seed, dimensions[k]);
    }
}

void scrambleTable(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t levels,
                   std::uint64_t dimCount, DirectionTable table,
                   std::uint64_t* scrambled) noexcept {
    if (levels == 0) {
        return;
    }
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        std::uint64_t tables[kNibbles][16];
        matrixTables(seed, dimensions[k], tables);
        for (std::uint64_t b = 0; b < levels; ++b) {
            const std::uint64_t v = table[b * dimCount + k];
            std::uint64_t out = 0;
            for (unsigned g = 0; g < kNibbles; ++g) {
                out ^= tables[g][(v >> (4 * g)) & 15U];
            }
            scrambled[b * dimCount + k] = out;
        }
    }
}

void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block) noexcept {
    owenScramble(seed, dimensions, pointCount, dimCount, block, pointCount);
}

void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block, std::uint64_t columnStride) noexcept {
    if (pointCount == 0) {
        return;
    }
    const internal::Isa isa = internal::activeIsa();
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        owenColumn(block + k * columnStride, pointCount, owenKeys(seed, dimensions[k]), isa);
    }
}

}  // namespace sobol
