// The nested uniform scramble on the AVX2 path (scrambling.cpp; the value in
// nested_scramble.hpp): of a column in place, and of a run's points as they are made (the jobs
// kOwenScramble and kOwenRun).
#include <bit>
#include <cstdint>

#include "kernels/internal/nested_scramble.hpp"
#include "kernels/internal/vector_isa.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

#if defined(SOBOL_HAVE_AVX2)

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

#endif

}  // namespace

constexpr PathRoutines<OwenScramble> kOwenScramble = {kNothing<OwenScramble>, nullptr,
                                                      SOBOL_AVX2_ROUTINE(owenScrambleAvx2)};
constexpr PathRoutines<OwenRun> kOwenRun = {kNothing<OwenRun>, nullptr,
                                            SOBOL_AVX2_ROUTINE(owenRunAvx2)};

}  // namespace sobol::internal
