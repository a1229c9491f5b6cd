#include "kernels/internal/vector_paths.hpp"

#include <bit>
#include <cmath>
#include <cstddef>

#include "kernels/internal/nested_scramble.hpp"
#include "kernels/internal/store_policy.hpp"

// SSE2 is part of the x86-64 baseline for which the library is built; AVX2 code is compiled
// beside it in functions marked for that target and run only where the processor has it.
#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define SOBOL_HAVE_SSE2 1
#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
#define SOBOL_HAVE_AVX2 1
#endif
#endif

namespace sobol::internal {

Isa widestIsa() noexcept {
#if defined(SOBOL_HAVE_AVX2)
    if (__builtin_cpu_supports("avx2") != 0) {
        return Isa::kAvx2;
    }
#endif
#if defined(SOBOL_HAVE_SSE2)
    return Isa::kSse2;
#else
    return Isa::kScalar;
#endif
}

#if defined(SOBOL_HAVE_SSE2)

namespace {

// One 64-byte line, four 16-byte vectors: dst = src ^ mask, streamed past the cache or stored.
template <bool Stream>
inline void xorLine(std::uint64_t* dst, const std::uint64_t* src, __m128i mask) noexcept {
    const auto* from = reinterpret_cast<const __m128i*>(src);
    auto* to = reinterpret_cast<__m128i*>(dst);
    const __m128i a = _mm_xor_si128(_mm_loadu_si128(from), mask);
    const __m128i b = _mm_xor_si128(_mm_loadu_si128(from + 1), mask);
    const __m128i c = _mm_xor_si128(_mm_loadu_si128(from + 2), mask);
    const __m128i d = _mm_xor_si128(_mm_loadu_si128(from + 3), mask);
    if constexpr (Stream) {
        _mm_stream_si128(to, a);
        _mm_stream_si128(to + 1, b);
        _mm_stream_si128(to + 2, c);
        _mm_stream_si128(to + 3, d);
    } else {
        _mm_storeu_si128(to, a);
        _mm_storeu_si128(to + 1, b);
        _mm_storeu_si128(to + 2, c);
        _mm_storeu_si128(to + 3, d);
    }
}

template <bool Stream>
std::uint64_t xorLines(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                       std::uint64_t length) noexcept {
    const __m128i mask = _mm_set1_epi64x(static_cast<long long>(value));
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues) {
        xorLine<Stream>(dst + j, src + j, mask);
    }
    return j;
}

}  // namespace

std::uint64_t xorLinesSse2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                           std::uint64_t length, bool stream) noexcept {
    return stream ? xorLines<true>(dst, src, value, length)
                  : xorLines<false>(dst, src, value, length);
}

std::uint64_t zeroLinesStreamed(void* dst, std::uint64_t length) noexcept {
    const __m128i zero = _mm_setzero_si128();
    auto* line = static_cast<__m128i*>(dst);
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues, line += 4) {
        _mm_stream_si128(line, zero);
        _mm_stream_si128(line + 1, zero);
        _mm_stream_si128(line + 2, zero);
        _mm_stream_si128(line + 3, zero);
    }
    return j;
}

void fenceStreamedStores() noexcept {
    _mm_sfence();
}

#else

std::uint64_t xorLinesSse2(std::uint64_t* /*dst*/, const std::uint64_t* /*src*/,
                           std::uint64_t /*value*/, std::uint64_t /*length*/,
                           bool /*stream*/) noexcept {
    return 0;
}

std::uint64_t zeroLinesStreamed(void* /*dst*/, std::uint64_t /*length*/) noexcept {
    return 0;
}

void fenceStreamedStores() noexcept {}

#endif

#if defined(SOBOL_HAVE_AVX2)

__attribute__((target("avx2"))) std::uint64_t xorLinesAvx2(std::uint64_t* dst,
                                                           const std::uint64_t* src,
                                                           std::uint64_t value,
                                                           std::uint64_t length) noexcept {
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(value));
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues) {
        const auto* from = reinterpret_cast<const __m256i*>(src + j);
        auto* to = reinterpret_cast<__m256i*>(dst + j);
        const __m256i a = _mm256_xor_si256(_mm256_loadu_si256(from), mask);
        const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(from + 1), mask);
        _mm256_storeu_si256(to, a);
        _mm256_storeu_si256(to + 1, b);
    }
    return j;
}

namespace {

constexpr double kTwoTo52 = 4503599627370496.0;

}  // namespace

// While the chunk goes on with the run of consecutive indices that ends at `before`, entry j
// continues it exactly when its value lies in [before + 1 + j, before + 2 + j), bounds that
// doubles hold exactly below 2^53; such entries need no conversion. Past the run, values in
// [0, 2^52) are truncated and read off the mantissa of t + 2^52, which is exact there, and a
// group of four with any other value goes through listedIndex lane by lane, so the mapping of
// every value stays the one of listedIndex. Each value is loaded once.
__attribute__((target("avx2"))) std::uint64_t convertListAvx2(const double* values,
                                                              std::uint64_t count,
                                                              std::uint64_t before, bool hasBefore,
                                                              ListChunk& chunk) noexcept {
    const __m256i one = _mm256_set1_epi64x(1);
    std::uint64_t j = 0;
    __m256d value = _mm256_setzero_pd();
    bool loaded = false;  // whether `value` holds the group at j, loaded by the run's loop
    if (hasBefore && before < kTwoTo53 - 2 * kChunk) {
        const std::uint64_t next = before + 1;
        __m256i expected = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(next)),
                                            _mm256_set_epi64x(3, 2, 1, 0));
        const auto low0 = static_cast<double>(next);
        __m256d low = _mm256_add_pd(_mm256_set1_pd(low0), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
        const __m256d oneD = _mm256_set1_pd(1.0);
        const __m256d fourD = _mm256_set1_pd(4.0);
        const __m256i four = _mm256_set1_epi64x(4);
        for (; j + 4 <= count; j += 4) {
            value = _mm256_loadu_pd(values + j);
            const __m256d inside =
                _mm256_and_pd(_mm256_cmp_pd(value, low, _CMP_GE_OQ),
                              _mm256_cmp_pd(value, _mm256_add_pd(low, oneD), _CMP_LT_OQ));
            if (_mm256_movemask_pd(inside) != 0xF) {
                loaded = true;
                break;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.index + j), expected);
            expected = _mm256_add_epi64(expected, four);
            low = _mm256_add_pd(low, fourD);
        }
        for (std::uint64_t w = 0; w < j / 64; ++w) {
            chunk.follows[w] = ~std::uint64_t{0};
        }
        before += j;
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d magic = _mm256_set1_pd(kTwoTo52);
    const __m256i magicBits = _mm256_castpd_si256(magic);
    // The index before each lane of the next group sits in lane 3 of `last`.
    __m256i last = _mm256_set1_epi64x(static_cast<long long>(before));
    // The bits of follows[j / 64], kept out of memory until the word is full; those of the
    // run's entries before j are set.
    std::uint64_t flags = (std::uint64_t{1} << (j % 64)) - 1;
    for (; j + 4 <= count; j += 4) {
        if (!loaded) {
            value = _mm256_loadu_pd(values + j);
        }
        loaded = false;
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(value, zero, _CMP_GE_OQ),
                                              _mm256_cmp_pd(value, magic, _CMP_LT_OQ));
        __m256i index;
        if (_mm256_movemask_pd(inRange) == 0xF) {
            const __m256d whole = _mm256_round_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            index = _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(whole, magic)), magicBits);
        } else {
            alignas(32) double lanes[4];
            alignas(32) std::uint64_t converted[4];
            _mm256_store_pd(lanes, value);
            for (int l = 0; l < 4; ++l) {
                converted[l] = listedIndex(lanes[l]);
            }
            index = _mm256_load_si256(reinterpret_cast<const __m256i*>(converted));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.index + j), index);
        // [last[3], index[0], index[1], index[2]]
        const __m256i previous = _mm256_blend_epi32(_mm256_permute4x64_epi64(index, 0x90),
                                                    _mm256_permute4x64_epi64(last, 0xFF), 0x03);
        const auto bits = static_cast<unsigned>(_mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(index, _mm256_add_epi64(previous, one)))));
        flags |= static_cast<std::uint64_t>(bits) << (j % 64);
        if (j % 64 == 60) {
            chunk.follows[j / 64] = flags;
            flags = 0;
        }
        last = index;
    }
    if (j % 64 != 0) {
        chunk.follows[j / 64] = flags;
    }
    return j;
}

// Sixteen entries at a time, four vectors compared with the values they must hold; one test of
// the four masks per group.
__attribute__((target("avx2"))) std::uint64_t consecutiveValuesAvx2(const double* values,
                                                                    std::uint64_t count,
                                                                    double first) noexcept {
    __m256d e0 = _mm256_add_pd(_mm256_set1_pd(first), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    __m256d e1 = _mm256_add_pd(e0, _mm256_set1_pd(4.0));
    __m256d e2 = _mm256_add_pd(e0, _mm256_set1_pd(8.0));
    __m256d e3 = _mm256_add_pd(e0, _mm256_set1_pd(12.0));
    const __m256d sixteen = _mm256_set1_pd(16.0);
    std::uint64_t j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m256d a = _mm256_cmp_pd(_mm256_loadu_pd(values + j), e0, _CMP_EQ_OQ);
        const __m256d b = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 4), e1, _CMP_EQ_OQ);
        const __m256d c = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 8), e2, _CMP_EQ_OQ);
        const __m256d d = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 12), e3, _CMP_EQ_OQ);
        if (_mm256_movemask_pd(_mm256_and_pd(_mm256_and_pd(a, b), _mm256_and_pd(c, d))) != 0xF) {
            break;
        }
        e0 = _mm256_add_pd(e0, sixteen);
        e1 = _mm256_add_pd(e1, sixteen);
        e2 = _mm256_add_pd(e2, sixteen);
        e3 = _mm256_add_pd(e3, sixteen);
    }
    return j;
}

namespace {

template <bool Stream>
__attribute__((target("avx2"))) std::uint64_t xorListedLines(
    std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value, std::uint64_t length,
    const double* values, double first) noexcept {
    const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(value));
    __m256d e0 = _mm256_add_pd(_mm256_set1_pd(first), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
    __m256d e1 = _mm256_add_pd(e0, _mm256_set1_pd(4.0));
    const __m256d eight = _mm256_set1_pd(8.0);
    std::uint64_t j = 0;
    for (; j + kLineValues <= length; j += kLineValues) {
        const __m256d a = _mm256_cmp_pd(_mm256_loadu_pd(values + j), e0, _CMP_EQ_OQ);
        const __m256d b = _mm256_cmp_pd(_mm256_loadu_pd(values + j + 4), e1, _CMP_EQ_OQ);
        if (_mm256_movemask_pd(_mm256_and_pd(a, b)) != 0xF) {
            break;
        }
        e0 = _mm256_add_pd(e0, eight);
        e1 = _mm256_add_pd(e1, eight);
        const auto* from = reinterpret_cast<const __m256i*>(src + j);
        auto* to = reinterpret_cast<__m256i*>(dst + j);
        const __m256i x = _mm256_xor_si256(_mm256_loadu_si256(from), mask);
        const __m256i y = _mm256_xor_si256(_mm256_loadu_si256(from + 1), mask);
        if constexpr (Stream) {
            _mm256_stream_si256(to, x);
            _mm256_stream_si256(to + 1, y);
        } else {
            _mm256_storeu_si256(to, x);
            _mm256_storeu_si256(to + 1, y);
        }
    }
    return j;
}

}  // namespace

// A line's eight values are compared before its stores, so that no slot of an entry that
// breaks the run is written.
__attribute__((target("avx2"))) std::uint64_t xorListedLinesAvx2(
    std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value, std::uint64_t length,
    const double* values, double first, bool stream) noexcept {
    return stream ? xorListedLines<true>(dst, src, value, length, values, first)
                  : xorListedLines<false>(dst, src, value, length, values, first);
}

#else

std::uint64_t xorLinesAvx2(std::uint64_t* /*dst*/, const std::uint64_t* /*src*/,
                           std::uint64_t /*value*/, std::uint64_t /*length*/) noexcept {
    return 0;
}

std::uint64_t convertListAvx2(const double* /*values*/, std::uint64_t /*count*/,
                              std::uint64_t /*before*/, bool /*hasBefore*/,
                              ListChunk& /*chunk*/) noexcept {
    return 0;
}

std::uint64_t consecutiveValuesAvx2(const double* /*values*/, std::uint64_t /*count*/,
                                    double /*first*/) noexcept {
    return 0;
}

std::uint64_t xorListedLinesAvx2(std::uint64_t* /*dst*/, const std::uint64_t* /*src*/,
                                 std::uint64_t /*value*/, std::uint64_t /*length*/,
                                 const double* /*values*/, double /*first*/,
                                 bool /*stream*/) noexcept {
    return 0;
}

#endif

// ---------------------------------------------------------------------------------------------
// Nested uniform scrambling (scrambling.cpp) and the conversion to doubles (unit_interval.cpp)
// ---------------------------------------------------------------------------------------------

namespace {

// toUnitInterval: u = (v >> shift) | low is below 2^53 and converted exactly in two 32-bit
// halves: the low half as 2^52 + lo by its bit pattern, the high half as 2^84 + hi * 2^32, and
// (high - (2^84 + 2^52)) + low is u.
constexpr std::uint64_t kLowExponent = 0x4330000000000000ULL;   // 2^52
constexpr std::uint64_t kHighExponent = 0x4530000000000000ULL;  // 2^84
constexpr double kBias = 0x1.00000001p84;                       // 2^84 + 2^52

}  // namespace

#if defined(SOBOL_HAVE_SSE2)

std::uint64_t unitIntervalSse2(const std::uint64_t* values, double* out, std::uint64_t count,
                               int shift, std::uint64_t low, double scale) noexcept {
    const __m128i lowBit = _mm_set1_epi64x(static_cast<long long>(low));
    const __m128i mask32 = _mm_set1_epi64x(0xFFFFFFFFLL);
    const __m128i lowExp = _mm_set1_epi64x(static_cast<long long>(kLowExponent));
    const __m128i highExp = _mm_set1_epi64x(static_cast<long long>(kHighExponent));
    const __m128d bias = _mm_set1_pd(kBias);
    const __m128d factor = _mm_set1_pd(scale);
    const __m128i count64 = _mm_cvtsi32_si128(shift);
    std::uint64_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i u = _mm_or_si128(_mm_srl_epi64(v, count64), lowBit);
        const __m128d lo = _mm_castsi128_pd(_mm_or_si128(_mm_and_si128(u, mask32), lowExp));
        const __m128d hi = _mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(u, 32), highExp));
        const __m128d d = _mm_add_pd(_mm_sub_pd(hi, bias), lo);
        _mm_storeu_pd(out + i, _mm_mul_pd(d, factor));
    }
    return i;
}

#else

std::uint64_t unitIntervalSse2(const std::uint64_t* /*values*/, double* /*out*/,
                               std::uint64_t /*count*/, int /*shift*/, std::uint64_t /*low*/,
                               double /*scale*/) noexcept {
    return 0;
}

#endif

#if defined(SOBOL_HAVE_AVX2)
#define SOBOL_AVX2 __attribute__((target("avx2")))

namespace {

// Helpers of the scramble below, inlined into its loop whatever the compiler's estimate of their
// size: a call would put the vector state through memory between the stages.
#define SOBOL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The scramble's loops are some sixty vector instructions per group in four independent
// chains; GCC's first scheduling pass (off by default on x86) interleaves them, which brings
// the processor's issue closer to its width (the loops about 10% faster), and the register
// pressure pass keeps it from spilling more. Clang schedules so already.
#if defined(__GNUC__) && !defined(__clang__)
#define SOBOL_AVX2_SCHEDULED \
    __attribute__((target("avx2"), optimize("schedule-insns", "sched-pressure")))
#else
#define SOBOL_AVX2_SCHEDULED SOBOL_AVX2
#endif

// The constants of one column's scramble.
struct OwenVectors {
    __m256i gatherBytes;   // the bytes of two values as [high 4 reversed, low 4 reversed] pairs
    __m256i scatterBytes;  // the inverse arrangement
    __m256i nibble;        // the four bits of a nibble reversed
    __m256i nibbleUp;      // the same shifted into the high nibble
    __m256i low4;
    __m256i nibbleShift;  // 2^12: the high 16 bits of x * 2^12 are x >> 4
    __m256i hashKey0;     // c0 ^ (c0 >> 16): F's first step of h ^ c0, given that of h
    __m256i hashKey1;     // c1 ^ (c1 >> 16)
    __m256i addKey;       // a0
    __m256i oddKey;       // m0
    __m256i one;
    __m256i mixMul1;
    __m256i mixMul2;
    __m256i finalMul1;
    __m256i finalMul2;
};

// The bits of every byte in reverse order, by two nibble lookups (the shift of the high nibble
// by a multiply, which leaves the shuffle units to the shuffles).
SOBOL_AVX2_INLINE __m256i reverseBitsInBytes(__m256i v, const OwenVectors& c) noexcept {
    const __m256i lo = _mm256_and_si256(v, c.low4);
    const __m256i hi = _mm256_and_si256(_mm256_mulhi_epu16(v, c.nibbleShift), c.low4);
    return _mm256_or_si256(_mm256_shuffle_epi8(c.nibbleUp, lo), _mm256_shuffle_epi8(c.nibble, hi));
}

SOBOL_AVX2_INLINE __m256i xorMul(__m256i x, __m256i factor) noexcept {
    return _mm256_xor_si256(x, _mm256_mullo_epi32(x, factor));
}

SOBOL_AVX2_INLINE __m256i xorShiftRight(__m256i x, int count) noexcept {
    return _mm256_xor_si256(x, _mm256_srli_epi32(x, count));
}

// A group of eight values as their reversed halves: h (digits 1..32) of the eight in one
// register and l (digits 33..64) in another, lane for lane (the lanes hold the values in the
// order 0 1 4 5 2 3 6 7). The stages below take a group from one form to the next.
struct OwenHalves {
    __m256i high;
    __m256i low;
};

struct OwenHashed {
    __m256i high;
    __m256i low;
    __m256i hash0;  // F(h ^ c0) before its last xorshift
    __m256i hash1;  // F(h ^ c1) likewise
};

// Reads eight values and splits their reversed bits into halves.
SOBOL_AVX2_INLINE OwenHalves owenSplit(const std::uint64_t* values, const OwenVectors& c) noexcept {
    const auto* from = reinterpret_cast<const __m256i*>(values);
    const __m256i a =
        reverseBitsInBytes(_mm256_shuffle_epi8(_mm256_loadu_si256(from), c.gatherBytes), c);
    const __m256i b =
        reverseBitsInBytes(_mm256_shuffle_epi8(_mm256_loadu_si256(from + 1), c.gatherBytes), c);
    return {_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b)};
}

// The two hashes of h up to their last step, and the high half's add and multiply.
SOBOL_AVX2_INLINE OwenHashed owenHash(const OwenHalves& x, const OwenVectors& c) noexcept {
    const __m256i s = xorShiftRight(x.high, 16);
    const __m256i t0 = _mm256_mullo_epi32(_mm256_xor_si256(s, c.hashKey0), c.finalMul1);
    const __m256i t1 = _mm256_mullo_epi32(_mm256_xor_si256(s, c.hashKey1), c.finalMul1);
    return {_mm256_mullo_epi32(_mm256_add_epi32(x.high, c.addKey), c.oddKey), x.low,
            _mm256_mullo_epi32(xorShiftRight(t0, 15), c.finalMul2),
            _mm256_mullo_epi32(xorShiftRight(t1, 15), c.finalMul2)};
}

// The low half's add and multiply by the hashes, and the first mixing step of both.
SOBOL_AVX2_INLINE OwenHalves owenPermute(const OwenHashed& x, const OwenVectors& c) noexcept {
    const __m256i add = xorShiftRight(x.hash0, 15);
    const __m256i odd = _mm256_or_si256(xorShiftRight(x.hash1, 15), c.one);
    return {xorMul(x.high, c.mixMul1),
            xorMul(_mm256_mullo_epi32(_mm256_add_epi32(x.low, add), odd), c.mixMul1)};
}

// The last mixing step, and the halves joined, reversed back and stored: with `Stream`, in
// streamed stores to a 32-byte aligned `values`.
template <bool Stream>
SOBOL_AVX2_INLINE void owenJoinTo(std::uint64_t* values, const OwenHalves& x,
                                  const OwenVectors& c) noexcept {
    const __m256i high = xorMul(x.high, c.mixMul2);
    const __m256i low = xorMul(x.low, c.mixMul2);
    auto* to = reinterpret_cast<__m256i*>(values);
    const __m256i first = reverseBitsInBytes(
        _mm256_shuffle_epi8(_mm256_unpacklo_epi64(high, low), c.scatterBytes), c);
    const __m256i second = reverseBitsInBytes(
        _mm256_shuffle_epi8(_mm256_unpackhi_epi64(high, low), c.scatterBytes), c);
    if constexpr (Stream) {
        _mm256_stream_si256(to, first);
        _mm256_stream_si256(to + 1, second);
    } else {
        _mm256_storeu_si256(to, first);
        _mm256_storeu_si256(to + 1, second);
    }
}

// How far ahead of the group being joined the loop asks for the column's lines: 4 KiB.
constexpr std::uint64_t kOwenPrefetch = 512;

SOBOL_AVX2_INLINE __m256i splat(std::uint32_t value) noexcept {
    return _mm256_set1_epi32(static_cast<int>(value));
}

// The constants of the scramble of the column whose keys are `keys`.
SOBOL_AVX2_INLINE OwenVectors owenVectors(const OwenKeys& keys) noexcept {
    const __m256i nibble = _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5,
                                            0xD, 0x3, 0xB, 0x7, 0xF, 0x0, 0x8, 0x4, 0xC, 0x2, 0xA,
                                            0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    // Of the values a (bytes 0..7) and b (bytes 8..15) of each 128-bit lane: h of a, h of b, l of
    // a, l of b, each with its bytes in reverse order (h is the reversal of bytes 4..7).
    return {_mm256_setr_epi8(7, 6, 5, 4, 15, 14, 13, 12, 3, 2, 1, 0, 11, 10, 9, 8, 7, 6, 5, 4, 15,
                             14, 13, 12, 3, 2, 1, 0, 11, 10, 9, 8),
            _mm256_setr_epi8(11, 10, 9, 8, 3, 2, 1, 0, 15, 14, 13, 12, 7, 6, 5, 4, 11, 10, 9, 8, 3,
                             2, 1, 0, 15, 14, 13, 12, 7, 6, 5, 4),
            nibble,
            _mm256_slli_epi16(nibble, 4),
            _mm256_set1_epi8(0x0F),
            _mm256_set1_epi16(0x1000),
            splat(keys.c0 ^ (keys.c0 >> 16U)),
            splat(keys.c1 ^ (keys.c1 >> 16U)),
            splat(keys.a0),
            splat(keys.m0),
            splat(1),
            splat(kOwenMix1),
            splat(kOwenMix2),
            splat(kOwenFinal1),
            splat(kOwenFinal2)};
}

}  // namespace

// owenValue on groups of eight values. Each value's work is a chain of some forty dependent
// instructions; taken group by group, the chains of the next groups wait behind it and fill the
// processor's scheduler. So the loop is a pipeline of the four stages: step g joins group g,
// permutes group g + 1, hashes group g + 2 and splits group g + 3, four independent short chains.
SOBOL_AVX2_SCHEDULED std::uint64_t owenScrambleAvx2(std::uint64_t* column, std::uint64_t count,
                                                    const OwenKeys& keys) noexcept {
    const OwenVectors c = owenVectors(keys);
    const std::uint64_t groups = count / 8;
    std::uint64_t* group = column;
    if (groups < 4) {
        for (std::uint64_t g = 0; g < groups; ++g, group += 8) {
            owenJoinTo<false>(group, owenPermute(owenHash(owenSplit(group, c), c), c), c);
        }
        return 8 * groups;
    }
    OwenHalves permuted = owenPermute(owenHash(owenSplit(group, c), c), c);
    OwenHashed hashed = owenHash(owenSplit(group + 8, c), c);
    OwenHalves split = owenSplit(group + 16, c);
    for (std::uint64_t g = 0; g + 3 < groups; ++g, group += 8) {
        owenJoinTo<false>(group, permuted, c);
        permuted = owenPermute(hashed, c);
        hashed = owenHash(split, c);
        split = owenSplit(group + 24, c);
        // The hardware's prefetch alone leaves the loop waiting on memory for large columns.
        // A prefetch never faults, so it may run past the column's end.
        _mm_prefetch(reinterpret_cast<const char*>(group + kOwenPrefetch), _MM_HINT_T0);
    }
    owenJoinTo<false>(group, permuted, c);
    owenJoinTo<false>(group + 8, owenPermute(hashed, c), c);
    owenJoinTo<false>(group + 16, owenPermute(owenHash(split, c), c), c);
    return 8 * groups;
}

namespace {

// The points of a run group by group, already in the halves of their reversed bits: the group's
// base point splat in two registers, XORed with the offsets of its eight points.
struct OwenRunState {
    __m256i baseHigh;
    __m256i baseLow;
    __m256i offsetHigh;
    __m256i offsetLow;
    const std::uint32_t* stepHigh;
    const std::uint32_t* stepLow;
    std::uint64_t group;

    SOBOL_AVX2_INLINE OwenHalves next() noexcept {
        const OwenHalves x{_mm256_xor_si256(baseHigh, offsetHigh),
                           _mm256_xor_si256(baseLow, offsetLow)};
        ++group;
        const auto t = static_cast<unsigned>(std::countr_zero(group));
        baseHigh = _mm256_xor_si256(baseHigh, splat(stepHigh[t]));
        baseLow = _mm256_xor_si256(baseLow, splat(stepLow[t]));
        return x;
    }
};

// The scramble's pipeline of owenScrambleAvx2 with the points made in registers: no load, and
// no reversal on the way in.
template <bool Stream>
SOBOL_AVX2_INLINE void owenRunGroups(std::uint64_t* out, std::uint64_t groups, OwenRunState& run,
                                     const OwenVectors& c) noexcept {
    if (groups < 3) {
        for (std::uint64_t g = 0; g < groups; ++g, out += 8) {
            owenJoinTo<Stream>(out, owenPermute(owenHash(run.next(), c), c), c);
        }
        return;
    }
    OwenHalves permuted = owenPermute(owenHash(run.next(), c), c);
    OwenHashed hashed = owenHash(run.next(), c);
    for (std::uint64_t g = 0; g + 2 < groups; ++g, out += 8) {
        owenJoinTo<Stream>(out, permuted, c);
        permuted = owenPermute(hashed, c);
        hashed = owenHash(run.next(), c);
    }
    owenJoinTo<Stream>(out, permuted, c);
    owenJoinTo<Stream>(out + 8, owenPermute(hashed, c), c);
}

}  // namespace

SOBOL_AVX2_SCHEDULED std::uint64_t owenRunAvx2(std::uint64_t* out, std::uint64_t groups,
                                               const OwenRunColumn& column, const OwenKeys& keys,
                                               bool stream) noexcept {
    const OwenVectors c = owenVectors(keys);
    OwenRunState run{splat(column.baseHigh),
                     splat(column.baseLow),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column.offsetHigh)),
                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column.offsetLow)),
                     column.stepHigh,
                     column.stepLow,
                     column.group};
    if (stream && reinterpret_cast<std::uintptr_t>(out) % 32 == 0) {
        owenRunGroups<true>(out, groups, run, c);
    } else {
        owenRunGroups<false>(out, groups, run, c);
    }
    return groups;
}

#undef SOBOL_AVX2_SCHEDULED
#undef SOBOL_AVX2_INLINE

namespace {

// The conversion of toUnitInterval on four values, in one of two ways that give the same
// doubles. Both take u = (v >> shift) | low, below 2^53, over 2^(64 - shift): the scale that
// toUnitInterval passes.
//   kSplit  u in two 32-bit halves (kLowExponent above), then times the scale: nine operations.
//   kTop    m = (v with its bits below `shift` cleared) | (low << shift), whose bits below 11
//           are 0, so that the result is m / 2^64: the top 52 bits of m as the mantissa of a
//           double x in [1, 2), minus 1.0 where bit 11 of m is 0 and minus 1 - 2^-53 (whose bits
//           are those of 1.0 less one) where it is 1. Both operands are exact and so is their
//           difference, a multiple of 2^-53 below 1. Eight operations; with shift 11 (53 bits)
//           the bits below 11 are never read and need no clearing: six, and three when low is 1
//           (bit 11 always set, a fixed subtrahend).
enum class UnitWay { kSplit, kTop };

struct UnitVectors {
    __m256i lowBit;
    __m256i mask32;
    __m256i lowExp;
    __m256i highExp;
    __m256d bias;
    __m256d factor;
    __m128i shift;
    __m256i keep;     // kTop: the bits of v at `shift` and above
    __m256i bit11;    // kTop: low << shift
    __m256i one;      // kTop: the bits of 1.0
    __m256i lastBit;  // kTop: 1
};

constexpr std::uint64_t kOneBits = 0x3FF0000000000000ULL;  // 1.0

SOBOL_AVX2 UnitVectors unitVectors(int shift, std::uint64_t low, double scale) noexcept {
    const std::uint64_t keep = ~std::uint64_t{0} << shift;
    const std::uint64_t bit11 = low << shift;
    return {_mm256_set1_epi64x(static_cast<long long>(low)),
            _mm256_set1_epi64x(0xFFFFFFFFLL),
            _mm256_set1_epi64x(static_cast<long long>(kLowExponent)),
            _mm256_set1_epi64x(static_cast<long long>(kHighExponent)),
            _mm256_set1_pd(kBias),
            _mm256_set1_pd(scale),
            _mm_cvtsi32_si128(shift),
            _mm256_set1_epi64x(static_cast<long long>(keep)),
            _mm256_set1_epi64x(static_cast<long long>(bit11)),
            _mm256_set1_epi64x(static_cast<long long>(kOneBits)),
            _mm256_set1_epi64x(1)};
}

// Which way serves a conversion: kTop needs the scale 2^(shift - 64), no bit of u lost by the
// clearing (shift >= 11, low below 2^(64 - shift)), which toUnitInterval's arguments always are.
UnitWay unitWay(int shift, std::uint64_t low, double scale) noexcept {
    const bool top = shift >= 11 && shift < 64 && (low >> (64 - shift)) == 0 &&
                     scale == std::ldexp(1.0, shift - 64);
    return top ? UnitWay::kTop : UnitWay::kSplit;
}

// kTop's cases: the bits below 11 need clearing (kMasked), or not, with bit 11 of m taken from
// v (kHalfOpen53, low 0) or always set (kOpen53, low 1).
enum class TopCase { kMasked, kHalfOpen53, kOpen53 };

TopCase topCase(int shift, std::uint64_t low) noexcept {
    if (shift != 11) {
        return TopCase::kMasked;
    }
    return low == 0 ? TopCase::kHalfOpen53 : TopCase::kOpen53;
}

__attribute__((target("avx2"), always_inline)) inline __m256d toUnitSplit(
    __m256i v, const UnitVectors& c) noexcept {
    const __m256i u = _mm256_or_si256(_mm256_srl_epi64(v, c.shift), c.lowBit);
    const __m256d lo =
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(u, c.mask32), c.lowExp));
    const __m256d hi = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(u, 32), c.highExp));
    return _mm256_mul_pd(_mm256_add_pd(_mm256_sub_pd(hi, c.bias), lo), c.factor);
}

template <TopCase kCase>
__attribute__((target("avx2"), always_inline)) inline __m256d toUnitTop(
    __m256i v, const UnitVectors& c) noexcept {
    const __m256i m =
        kCase == TopCase::kMasked ? _mm256_or_si256(_mm256_and_si256(v, c.keep), c.bit11) : v;
    const __m256d x = _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(m, 12), c.one));
    const __m256i below =
        kCase == TopCase::kOpen53
            ? _mm256_sub_epi64(c.one, c.lastBit)
            : _mm256_sub_epi64(c.one, _mm256_and_si256(_mm256_srli_epi64(m, 11), c.lastBit));
    return _mm256_sub_pd(x, _mm256_castsi256_pd(below));
}

// One way of the conversion as a type, for the loops below.
template <UnitWay kWay, TopCase kCase>
struct ToUnit {
    __attribute__((target("avx2"), always_inline)) __m256d operator()(
        __m256i v, const UnitVectors& c) const noexcept {
        if constexpr (kWay == UnitWay::kSplit) {
            return toUnitSplit(v, c);
        } else {
            return toUnitTop<kCase>(v, c);
        }
    }
};

// Calls body(ToUnit<...>{}) with the conversion that serves (shift, low, scale).
template <class Body>
SOBOL_AVX2 std::uint64_t withToUnit(int shift, std::uint64_t low, double scale, const Body& body) {
    if (unitWay(shift, low, scale) == UnitWay::kSplit) {
        return body(ToUnit<UnitWay::kSplit, TopCase::kMasked>{});
    }
    switch (topCase(shift, low)) {
        case TopCase::kHalfOpen53:
            return body(ToUnit<UnitWay::kTop, TopCase::kHalfOpen53>{});
        case TopCase::kOpen53:
            return body(ToUnit<UnitWay::kTop, TopCase::kOpen53>{});
        default:
            return body(ToUnit<UnitWay::kTop, TopCase::kMasked>{});
    }
}

}  // namespace

SOBOL_AVX2 std::uint64_t unitIntervalAvx2(const std::uint64_t* values, double* out,
                                          std::uint64_t count, int shift, std::uint64_t low,
                                          double scale) noexcept {
    const UnitVectors c = unitVectors(shift, low, scale);
    return withToUnit(shift, low, scale, [&](auto toUnit) SOBOL_AVX2 {
        std::uint64_t i = 0;
        for (; i + 4 <= count; i += 4) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i));
            _mm256_storeu_pd(out + i, toUnit(v, c));
        }
        return i;
    });
}

namespace {

// Rows r .. r + 3 of dimensions k .. k + 3 (`column` at row r of dimension k), converted and
// transposed into the four records from `record` on (record r, element k).
template <class ToUnitWay>
__attribute__((target("avx2"), always_inline)) inline void unitTile(
    const std::uint64_t* column, std::uint64_t columnStride, double* record, std::uint64_t dimCount,
    const UnitVectors& c, ToUnitWay toUnit) noexcept {
    const auto* from = reinterpret_cast<const __m256i*>(column);
    const __m256d d0 = toUnit(_mm256_loadu_si256(from), c);
    const __m256d d1 =
        toUnit(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + columnStride)), c);
    const __m256d d2 =
        toUnit(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + 2 * columnStride)), c);
    const __m256d d3 =
        toUnit(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + 3 * columnStride)), c);
    // d0 = dimension k of the four rows, and so on; a = [d0[0] d1[0] d0[2] d1[2]], ...
    const __m256d a = _mm256_unpacklo_pd(d0, d1);
    const __m256d b = _mm256_unpackhi_pd(d0, d1);
    const __m256d e = _mm256_unpacklo_pd(d2, d3);
    const __m256d f = _mm256_unpackhi_pd(d2, d3);
    _mm256_storeu_pd(record, _mm256_permute2f128_pd(a, e, 0x20));
    _mm256_storeu_pd(record + dimCount, _mm256_permute2f128_pd(b, f, 0x20));
    _mm256_storeu_pd(record + 2 * dimCount, _mm256_permute2f128_pd(a, e, 0x31));
    _mm256_storeu_pd(record + 3 * dimCount, _mm256_permute2f128_pd(b, f, 0x31));
}

}  // namespace

// The columns' lines two passes ahead are asked for: a block of many columns is more streams
// than the hardware's prefetch follows. (A prefetch never faults, so it may pass the block.)
constexpr std::uint64_t kRowsAhead = 16;

// Eight rows at a time, a whole 64-byte line of each column: tiles of four rows by four
// dimensions, converted and transposed in registers; the dimensions past the last multiple of
// four one by one.
SOBOL_AVX2 std::uint64_t unitIntervalRowsAvx2(const std::uint64_t* block,
                                              std::uint64_t columnStride, std::uint64_t dimCount,
                                              std::uint64_t rowCount, double* out, int shift,
                                              std::uint64_t low, double scale) noexcept {
    const UnitVectors c = unitVectors(shift, low, scale);
    const std::uint64_t wide = dimCount & ~std::uint64_t{3};
    return withToUnit(shift, low, scale, [&](auto toUnit) SOBOL_AVX2 {
        std::uint64_t i = 0;
        const auto narrow = [&](std::uint64_t rows) {
            double* const record = out + i * dimCount;
            for (std::uint64_t k = wide; k < dimCount; ++k) {
                for (std::uint64_t r = 0; r < rows; ++r) {
                    const std::uint64_t v = block[i + r + k * columnStride];
                    record[r * dimCount + k] = static_cast<double>((v >> shift) | low) * scale;
                }
            }
        };
        for (; i + 8 <= rowCount; i += 8) {
            double* const record = out + i * dimCount;
            for (std::uint64_t k = 0; k < wide; k += 4) {
                const std::uint64_t* ahead = block + i + kRowsAhead + k * columnStride;
                for (std::uint64_t j = 0; j < 4; ++j) {
                    _mm_prefetch(reinterpret_cast<const char*>(ahead + j * columnStride),
                                 _MM_HINT_T0);
                }
                unitTile(block + i + k * columnStride, columnStride, record + k, dimCount, c,
                         toUnit);
                unitTile(block + i + 4 + k * columnStride, columnStride, record + 4 * dimCount + k,
                         dimCount, c, toUnit);
            }
            narrow(8);
        }
        if (i + 4 <= rowCount) {
            for (std::uint64_t k = 0; k < wide; k += 4) {
                unitTile(block + i + k * columnStride, columnStride, out + i * dimCount + k,
                         dimCount, c, toUnit);
            }
            narrow(4);
            i += 4;
        }
        return i;
    });
}

// A Gray-code-order run converted as it is made (grayRunToUnitInterval): the first `wide`
// dimensions (the largest multiple of four), four at a time; `point` holds the run's first
// point. Each point is the one before it XOR one table row, kept in `point` (in the first-level
// cache) and converted straight into its record.
SOBOL_AVX2 std::uint64_t grayRunUnitAvx2(std::uint64_t first, std::uint64_t pointCount,
                                         std::uint64_t dimCount, const std::uint64_t* table,
                                         std::uint64_t* point, double* out, int shift,
                                         std::uint64_t low, double scale) noexcept {
    const UnitVectors c = unitVectors(shift, low, scale);
    const std::uint64_t wide = dimCount & ~std::uint64_t{3};
    if (wide == 0) {
        return 0;
    }
    return withToUnit(shift, low, scale, [&](auto toUnit) SOBOL_AVX2 {
        auto* const held = reinterpret_cast<__m256i*>(point);
        const std::uint64_t vectors = wide / 4;
        for (std::uint64_t j = 0; j < vectors; ++j) {
            _mm256_storeu_pd(out + 4 * j, toUnit(_mm256_loadu_si256(held + j), c));
        }
        // Two vectors a pass, by pointers: an index scaled by 32 bytes costs more than the
        // conversion's own operations.
        double* record = out;
        for (std::uint64_t i = 1; i < pointCount; ++i) {
            const auto* row = reinterpret_cast<const __m256i*>(
                table + static_cast<std::uint64_t>(std::countr_zero(first + i)) * dimCount);
            record += dimCount;
            __m256i* at = held;
            double* to = record;
            const __m256i* const end = held + (vectors & ~std::uint64_t{1});
            for (; at != end; at += 2, row += 2, to += 8) {
                const __m256i v0 =
                    _mm256_xor_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(row));
                const __m256i v1 =
                    _mm256_xor_si256(_mm256_loadu_si256(at + 1), _mm256_loadu_si256(row + 1));
                _mm256_storeu_si256(at, v0);
                _mm256_storeu_si256(at + 1, v1);
                _mm256_storeu_pd(to, toUnit(v0, c));
                _mm256_storeu_pd(to + 4, toUnit(v1, c));
            }
            if ((vectors & 1U) != 0) {
                const __m256i v = _mm256_xor_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(row));
                _mm256_storeu_si256(at, v);
                _mm256_storeu_pd(to, toUnit(v, c));
            }
        }
        return wide;
    });
}

// grayRunRecords: records 1 .. pointCount - 1 from record 0, each the record before it XOR one
// table row, in the first `wide` dimensions (the largest multiple of four), two vectors a pass.
SOBOL_AVX2 std::uint64_t grayRunRecordsAvx2(std::uint64_t first, std::uint64_t pointCount,
                                            std::uint64_t dimCount, const std::uint64_t* table,
                                            std::uint64_t* records) noexcept {
    const std::uint64_t vectors = dimCount / 4;
    std::uint64_t* record = records;
    for (std::uint64_t i = 1; i < pointCount; ++i) {
        const auto* row = reinterpret_cast<const __m256i*>(
            table + static_cast<std::uint64_t>(std::countr_zero(first + i)) * dimCount);
        const auto* from = reinterpret_cast<const __m256i*>(record);
        record += dimCount;
        auto* to = reinterpret_cast<__m256i*>(record);
        const __m256i* const end = from + (vectors & ~std::uint64_t{1});
        for (; from != end; from += 2, row += 2, to += 2) {
            const __m256i v0 = _mm256_xor_si256(_mm256_loadu_si256(from), _mm256_loadu_si256(row));
            const __m256i v1 =
                _mm256_xor_si256(_mm256_loadu_si256(from + 1), _mm256_loadu_si256(row + 1));
            _mm256_storeu_si256(to, v0);
            _mm256_storeu_si256(to + 1, v1);
        }
        if ((vectors & 1U) != 0) {
            _mm256_storeu_si256(
                to, _mm256_xor_si256(_mm256_loadu_si256(from), _mm256_loadu_si256(row)));
        }
    }
    return 4 * vectors;
}

#else

std::uint64_t owenScrambleAvx2(std::uint64_t* /*column*/, std::uint64_t /*count*/,
                               const OwenKeys& /*keys*/) noexcept {
    return 0;
}

std::uint64_t owenRunAvx2(std::uint64_t* /*out*/, std::uint64_t /*groups*/,
                          const OwenRunColumn& /*column*/, const OwenKeys& /*keys*/,
                          bool /*stream*/) noexcept {
    return 0;
}

std::uint64_t unitIntervalAvx2(const std::uint64_t* /*values*/, double* /*out*/,
                               std::uint64_t /*count*/, int /*shift*/, std::uint64_t /*low*/,
                               double /*scale*/) noexcept {
    return 0;
}

std::uint64_t unitIntervalRowsAvx2(const std::uint64_t* /*block*/, std::uint64_t /*columnStride*/,
                                   std::uint64_t /*dimCount*/, std::uint64_t /*rowCount*/,
                                   double* /*out*/, int /*shift*/, std::uint64_t /*low*/,
                                   double /*scale*/) noexcept {
    return 0;
}

std::uint64_t grayRunUnitAvx2(std::uint64_t /*first*/, std::uint64_t /*pointCount*/,
                              std::uint64_t /*dimCount*/, const std::uint64_t* /*table*/,
                              std::uint64_t* /*point*/, double* /*out*/, int /*shift*/,
                              std::uint64_t /*low*/, double /*scale*/) noexcept {
    return 0;
}

std::uint64_t grayRunRecordsAvx2(std::uint64_t /*first*/, std::uint64_t /*pointCount*/,
                                 std::uint64_t /*dimCount*/, const std::uint64_t* /*table*/,
                                 std::uint64_t* /*records*/) noexcept {
    return 0;
}

#endif

}  // namespace sobol::internal
