// The columns of a block from slot 0 by doubling (the job kDoublingFill): the whole-block fills,
// and the window of slots from which the column walks make the rest of a column
// (column_walks.cpp).
//
// Each level is one pass of contiguous XORs of a column's first half into its second, with no
// dependence between the values of a pass, so the SSE2 path takes a vector of slots at a time;
// the AVX2 path holds the first 32 slots in registers and makes every later group of 32 from
// them with one XOR per vector. Slot 0, which is never written, is held in registers. Having no
// load, the AVX2 path fills a column of any length at the store limit (kWholeColumnFill), and
// streams the groups of a block that streams.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "kernels/internal/store_policy.hpp"
#include "kernels/internal/vector_isa.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

// The value of level m of dimension k: what slots [2^m, 2^(m+1)) add to slots [0, 2^m).
inline std::uint64_t levelValue(const std::uint64_t* rows, std::uint64_t dimCount, std::uint64_t k,
                                std::uint64_t m, bool gray) noexcept {
    const std::uint64_t value = rows[m * dimCount + k];
    return gray && m != 0 ? value ^ rows[(m - 1) * dimCount + k] : value;
}

std::uint64_t doublingFillScalar(std::uint64_t count, std::uint64_t columns, std::uint64_t dimCount,
                                 const std::uint64_t* rows, bool gray, std::uint64_t* slots,
                                 std::uint64_t stride, bool /*stream*/) noexcept {
    for (std::uint64_t k = 0; k < columns; ++k) {
        std::uint64_t* column = slots + k * stride;
        std::uint64_t m = 0;
        for (std::uint64_t a = 1; a < count; a *= 2, ++m) {
            const std::uint64_t value = levelValue(rows, dimCount, k, m, gray);
            const std::uint64_t length = std::min(a, count - a);
            for (std::uint64_t t = 0; t < length; ++t) {
                column[a + t] = column[t] ^ value;
            }
        }
    }
    return count;
}

// Slots 1 .. 3 of a column (as many as there are below `count`), from slot 0 = s; returns the
// four slots' values [s, s ^ c0, s ^ c1, s ^ c0 ^ c1] for the vector paths to start from.
struct FirstSlots {
    std::uint64_t value[4];
};

inline FirstSlots firstSlots(std::uint64_t* column, std::uint64_t count, const std::uint64_t* rows,
                             std::uint64_t dimCount, std::uint64_t k, bool gray) noexcept {
    const std::uint64_t s = column[0];
    const std::uint64_t c0 = levelValue(rows, dimCount, k, 0, gray);
    const std::uint64_t c1 = count > 2 ? levelValue(rows, dimCount, k, 1, gray) : 0;
    const FirstSlots first{{s, s ^ c0, s ^ c1, s ^ c0 ^ c1}};
    for (std::uint64_t i = 1; i < count && i < 4; ++i) {
        column[i] = first.value[i];
    }
    return first;
}

#if defined(SOBOL_HAVE_SSE2)

// Two slots a vector: the first four slots of each level from registers, the rest from the
// column's first half.
std::uint64_t doublingFillSse2(std::uint64_t count, std::uint64_t columns, std::uint64_t dimCount,
                               const std::uint64_t* rows, bool gray, std::uint64_t* slots,
                               std::uint64_t stride, bool /*stream*/) noexcept {
    for (std::uint64_t k = 0; k < columns && count > 1; ++k) {
        std::uint64_t* column = slots + k * stride;
        const FirstSlots first = firstSlots(column, count, rows, dimCount, k, gray);
        const __m128i v0 = _mm_set_epi64x(static_cast<long long>(first.value[1]),
                                          static_cast<long long>(first.value[0]));
        const __m128i v1 = _mm_set_epi64x(static_cast<long long>(first.value[3]),
                                          static_cast<long long>(first.value[2]));
        std::uint64_t m = 2;
        for (std::uint64_t a = 4; a < count; a *= 2, ++m) {
            const std::uint64_t value = levelValue(rows, dimCount, k, m, gray);
            const __m128i mask = _mm_set1_epi64x(static_cast<long long>(value));
            const std::uint64_t length = std::min(a, count - a);
            std::uint64_t t = 0;
            if (length >= 4) {
                auto* to = reinterpret_cast<__m128i*>(column + a);
                _mm_storeu_si128(to, _mm_xor_si128(v0, mask));
                _mm_storeu_si128(to + 1, _mm_xor_si128(v1, mask));
                for (t = 4; t + 2 <= length; t += 2) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + t));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + a + t),
                                     _mm_xor_si128(v, mask));
                }
            }
            for (; t < length; ++t) {
                column[a + t] = column[t] ^ value;
            }
        }
    }
    return count;
}

#endif

#if defined(SOBOL_HAVE_AVX2)

// The slots of a column in groups of 32, eight vectors held in registers: group q (slots
// 32 q .. 32 q + 31) is group 0 XOR the values of the levels 5 + b for the bits b of q, one
// value for the whole group, which goes from group q - 1 to group q by the XOR of the levels
// 5 .. 5 + countr_zero(q). So a group is eight XORs and eight stores, and no load: the stores
// alone set the pace, as in a memset. A group cut short by the column's end ends in a masked
// store.
constexpr std::uint64_t kGroupSlots = 32;

SOBOL_AVX2_INLINE __m256i splat(std::uint64_t value) noexcept {
    return _mm256_set1_epi64x(static_cast<long long>(value));
}

struct Group {
    __m256i v0, v1, v2, v3, v4, v5, v6, v7;
};

// One vector of a group into `at`: streamed (`at` on a 32-byte boundary) or stored.
template <bool kStream>
SOBOL_AVX2_INLINE void put(__m256i* at, __m256i v) noexcept {
    if constexpr (kStream) {
        _mm256_stream_si256(at, v);
    } else {
        _mm256_storeu_si256(at, v);
    }
}

// The group XOR `add`, stored from `to` (eight unaligned stores: GCC's generic tuning splits
// the stores of a loop over an array of vectors into halves), or streamed: the group's 256 bytes
// are four whole lines when `to` starts one.
template <bool kStream>
SOBOL_AVX2_INLINE void storeGroup(std::uint64_t* to, const Group& g, __m256i add) noexcept {
    auto* at = reinterpret_cast<__m256i*>(to);
    put<kStream>(at, _mm256_xor_si256(g.v0, add));
    put<kStream>(at + 1, _mm256_xor_si256(g.v1, add));
    put<kStream>(at + 2, _mm256_xor_si256(g.v2, add));
    put<kStream>(at + 3, _mm256_xor_si256(g.v3, add));
    put<kStream>(at + 4, _mm256_xor_si256(g.v4, add));
    put<kStream>(at + 5, _mm256_xor_si256(g.v5, add));
    put<kStream>(at + 6, _mm256_xor_si256(g.v6, add));
    put<kStream>(at + 7, _mm256_xor_si256(g.v7, add));
}

// Slots [4 j, 4 j + 4) of a group, v, into column[4 j ..] where they lie in [from, to) (from a
// multiple of 4): the whole vector, or its lanes below `to` by a masked store.
SOBOL_AVX2_INLINE void putVector(std::uint64_t* column, std::uint64_t j, std::uint64_t from,
                                 std::uint64_t to, __m256i v) noexcept {
    if (4 * j < from || 4 * j >= to) {
        return;
    }
    auto* at = reinterpret_cast<__m256i*>(column + 4 * j);
    if (4 * j + 4 <= to) {
        _mm256_storeu_si256(at, v);
    } else {
        const __m256i lanes = _mm256_cmpgt_epi64(splat(to - 4 * j), _mm256_setr_epi64x(0, 1, 2, 3));
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(at), lanes, v);
    }
}

// Slots [from, to) of the group XOR `add` (to <= 32) into column[from ..].
SOBOL_AVX2_INLINE void storeGroupPart(std::uint64_t* column, std::uint64_t from, std::uint64_t to,
                                      const Group& g, __m256i add) noexcept {
    putVector(column, 0, from, to, _mm256_xor_si256(g.v0, add));
    putVector(column, 1, from, to, _mm256_xor_si256(g.v1, add));
    putVector(column, 2, from, to, _mm256_xor_si256(g.v2, add));
    putVector(column, 3, from, to, _mm256_xor_si256(g.v3, add));
    putVector(column, 4, from, to, _mm256_xor_si256(g.v4, add));
    putVector(column, 5, from, to, _mm256_xor_si256(g.v5, add));
    putVector(column, 6, from, to, _mm256_xor_si256(g.v6, add));
    putVector(column, 7, from, to, _mm256_xor_si256(g.v7, add));
}

// Lane j (of 4) of v in every lane, j given as the index vector laneIndex(j).
SOBOL_AVX2_INLINE __m256i laneIndex(int j) noexcept {
    const std::int64_t low = std::int64_t{2} * j;  // the 32-bit halves of lane j
    return _mm256_set1_epi64x(((low + 1) << 32) | low);
}
SOBOL_AVX2_INLINE __m256i pick(__m256i v, __m256i lane) noexcept {
    return _mm256_permutevar8x32_epi32(v, lane);
}

// What every column of a call shares: the values of levels 2..4, and step[t], what group q adds
// to group q - 1 where t = countr_zero(q) (for t + 5 below the levels of the count), each as a
// vector whose lane j serves column j of a set of four.
struct GroupValues {
    __m256i c2, c3, c4;
    __m256i step[64 - 5];  // a code has at most 64 levels
};

// Slots 4 .. count - 1 of a column (count > 4) whose first vector is v0, from lane `lane` of the
// values. With kStream (`column` on a line), the groups after the first are streamed; the first,
// which the caller has begun with ordinary stores, and a last group cut short are stored.
template <bool kStream>
SOBOL_AVX2 void columnByGroups(std::uint64_t* column, std::uint64_t count, __m256i v0,
                               const GroupValues& values, __m256i lane) noexcept {
    const __m256i c3 = pick(values.c3, lane);
    const __m256i c4 = pick(values.c4, lane);
    Group g{};
    g.v0 = v0;
    g.v1 = _mm256_xor_si256(v0, pick(values.c2, lane));
    g.v2 = _mm256_xor_si256(g.v0, c3);
    g.v3 = _mm256_xor_si256(g.v1, c3);
    g.v4 = _mm256_xor_si256(g.v0, c4);
    g.v5 = _mm256_xor_si256(g.v1, c4);
    g.v6 = _mm256_xor_si256(g.v2, c4);
    g.v7 = _mm256_xor_si256(g.v3, c4);
    if (count < kGroupSlots) {
        storeGroupPart(column, 4, count, g, _mm256_setzero_si256());
        return;
    }
    // Group 0 but its first vector, which holds slot 0 (slots 1..3 are written).
    auto* at = reinterpret_cast<__m256i*>(column);
    _mm256_storeu_si256(at + 1, g.v1);
    _mm256_storeu_si256(at + 2, g.v2);
    _mm256_storeu_si256(at + 3, g.v3);
    _mm256_storeu_si256(at + 4, g.v4);
    _mm256_storeu_si256(at + 5, g.v5);
    _mm256_storeu_si256(at + 6, g.v6);
    _mm256_storeu_si256(at + 7, g.v7);
    const std::uint64_t groups = count / kGroupSlots;
    __m256i value = _mm256_setzero_si256();
    for (std::uint64_t q = 1; q < groups; ++q) {
        value = _mm256_xor_si256(value, values.step[std::countr_zero(q)]);
        storeGroup<kStream>(column + q * kGroupSlots, g, pick(value, lane));
    }
    const std::uint64_t done = groups * kGroupSlots;
    if (done < count) {
        value = _mm256_xor_si256(value, values.step[std::countr_zero(groups)]);
        storeGroupPart(column + done, 0, count - done, g, pick(value, lane));
    }
}

// The value of level m for columns k .. k + 3 (kFour: one load of a row per level), or for
// column k in every lane.
template <bool kFour>
SOBOL_AVX2_INLINE __m256i levelVector(const std::uint64_t* rows, std::uint64_t dimCount,
                                      std::uint64_t k, std::uint64_t m, bool gray) noexcept {
    if constexpr (kFour) {
        const auto* row = rows + m * dimCount + k;
        const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        return gray && m != 0
                   ? _mm256_xor_si256(value, _mm256_loadu_si256(
                                                 reinterpret_cast<const __m256i*>(row - dimCount)))
                   : value;
    } else {
        return splat(levelValue(rows, dimCount, k, m, gray));
    }
}

// The values for a column of `count` slots (count > 4): reads the rows of the levels below
// bitLength(count - 1) only.
template <bool kFour>
SOBOL_AVX2_INLINE void groupValues(GroupValues& values, std::uint64_t count,
                                   const std::uint64_t* rows, std::uint64_t dimCount,
                                   std::uint64_t k, bool gray) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    values.c2 = levelVector<kFour>(rows, dimCount, k, 2, gray);
    values.c3 = count > 8 ? levelVector<kFour>(rows, dimCount, k, 3, gray) : zero;
    values.c4 = count > 16 ? levelVector<kFour>(rows, dimCount, k, 4, gray) : zero;
    const auto levels = static_cast<std::uint64_t>(std::bit_width(count - 1));
    __m256i sum = zero;
    for (std::uint64_t t = 0; t + 5 < levels; ++t) {
        sum = _mm256_xor_si256(sum, levelVector<kFour>(rows, dimCount, k, 5 + t, gray));
        values.step[t] = sum;
    }
}

// columnByGroups, streamed where asked and the column starts on a line.
SOBOL_AVX2_INLINE void columnByGroupsAs(bool stream, std::uint64_t* column, std::uint64_t count,
                                        __m256i v0, const GroupValues& values,
                                        __m256i lane) noexcept {
    if (stream && headToLine(column) == 0) {
        columnByGroups<true>(column, count, v0, values, lane);
    } else {
        columnByGroups<false>(column, count, v0, values, lane);
    }
}

// Four columns at a time where there are four: their values from one load per row and level,
// and their first vectors [s, s ^ c0, s ^ c1, s ^ c0 ^ c1] transposed out of the vectors of s,
// c0 and c1 of the four; the rest of the columns one by one.
SOBOL_AVX2 std::uint64_t doublingFillAvx2(std::uint64_t count, std::uint64_t columns,
                                          std::uint64_t dimCount, const std::uint64_t* rows,
                                          bool gray, std::uint64_t* slots, std::uint64_t stride,
                                          bool stream) noexcept {
    std::uint64_t k = 0;
    if (count > 4) {
        GroupValues values;
        const __m256i slotsOneToThree = _mm256_setr_epi64x(0, -1, -1, -1);
        for (; k + 4 <= columns; k += 4) {
            groupValues<true>(values, count, rows, dimCount, k, gray);
            std::uint64_t* column = slots + k * stride;
            const __m256i s = _mm256_setr_epi64x(static_cast<long long>(column[0]),
                                                 static_cast<long long>(column[stride]),
                                                 static_cast<long long>(column[2 * stride]),
                                                 static_cast<long long>(column[3 * stride]));
            const __m256i a = _mm256_xor_si256(s, levelVector<true>(rows, dimCount, k, 0, gray));
            const __m256i c1 = levelVector<true>(rows, dimCount, k, 1, gray);
            const __m256i b = _mm256_xor_si256(s, c1);
            const __m256i c = _mm256_xor_si256(a, c1);
            // Lane j of [s a b c] is column j's [s, s ^ c0, s ^ c1, s ^ c0 ^ c1].
            const __m256i t0 = _mm256_unpacklo_epi64(s, a);
            const __m256i t1 = _mm256_unpackhi_epi64(s, a);
            const __m256i t2 = _mm256_unpacklo_epi64(b, c);
            const __m256i t3 = _mm256_unpackhi_epi64(b, c);
            const __m256i first[4] = {
                _mm256_permute2x128_si256(t0, t2, 0x20), _mm256_permute2x128_si256(t1, t3, 0x20),
                _mm256_permute2x128_si256(t0, t2, 0x31), _mm256_permute2x128_si256(t1, t3, 0x31)};
            for (int j = 0; j < 4; ++j, column += stride) {
                _mm256_maskstore_epi64(reinterpret_cast<long long*>(column), slotsOneToThree,
                                       first[j]);
                columnByGroupsAs(stream, column, count, first[j], values, laneIndex(j));
            }
        }
    }
    for (; k < columns && count > 1; ++k) {
        std::uint64_t* column = slots + k * stride;
        const FirstSlots first = firstSlots(column, count, rows, dimCount, k, gray);
        if (count > 4) {
            GroupValues values;
            groupValues<false>(values, count, rows, dimCount, k, gray);
            // From registers: a load of the four values just stored one by one would wait for
            // the stores to retire.
            const __m256i v0 = _mm256_set_epi64x(
                static_cast<long long>(first.value[3]), static_cast<long long>(first.value[2]),
                static_cast<long long>(first.value[1]), static_cast<long long>(first.value[0]));
            columnByGroupsAs(stream, column, count, v0, values, laneIndex(0));
        }
    }
    // GCC leaves this out here (its calls pass vectors), and the caller's SSE code would then
    // wait on the upper halves of the registers.
    _mm256_zeroupper();
    return count;
}

#endif

}  // namespace

constexpr PathRoutines<DoublingFill> kDoublingFill = {
    doublingFillScalar, SOBOL_SSE2_ROUTINE(doublingFillSse2), SOBOL_AVX2_ROUTINE(doublingFillAvx2)};
constexpr PathRoutines<DoublingFill> kWholeColumnFill = {kNothing<DoublingFill>, nullptr,
                                                         SOBOL_AVX2_ROUTINE(doublingFillAvx2)};

}  // namespace sobol::internal
