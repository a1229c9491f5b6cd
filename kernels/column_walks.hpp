// Block walks shared by the run kernels and the whole-block fills (internal to the library).
//
// A kernel that writes point by point sends each point to `dimCount` places `pointCount` values
// apart. When that distance is a multiple of 4 KiB (a power-of-two `pointCount`), the streams of
// one point compete for the same cache set and a block of many dimensions is written at a tenth
// of memory speed. The walks here write the same values in another order, which a caller of the
// kernels cannot observe:
//
//   extendByColumns  runs of indices index0 + i * 2^shift (consecutive indices, the fills, and
//                    strided runs whose step is a power of two): each dimension is written from
//                    first to last slot, each stretch by xorContiguous from a window of earlier
//                    slots that stays in cache.
//   walkByGroups     any sequence of index codes: point by point, but a few dimensions at a time,
//                    with the group's point held in a small point vector.
//
// Both give every slot exactly the point that the point-by-point walk gives: XOR is exact, and
// two points of one run differ by the rows of the XOR of their codes whichever way it is taken.
#pragma once

#include <bit>
#include <cstdint>

#include "kernels/point_kernels.hpp"

namespace sobol::detail {

// Only the levels below kMaxLevels of a code select rows in the capped kernels.
inline constexpr std::uint64_t kCappedLevels = (std::uint64_t{1} << kMaxLevels) - 1;
inline constexpr std::uint64_t kAllLevels = ~std::uint64_t{0};

// A run of indices index0 + i * 2^shift (modulo 2^64) for slots i = 0, 1, ...; the code of an
// index is the index or its Gray code, ANDed with `levels`.
struct PowerRun {
    std::uint64_t index0;
    unsigned shift;
    bool useGray;
    std::uint64_t levels;
};

// Whether extendByColumns serves a run of `count` slots whose step is `step`: the step must be a
// power of two (below 2^32), and the run long enough for the column walk to pay.
bool columnWalkFits(std::uint64_t step, std::uint64_t count) noexcept;

// The column walk: slot 0 of each of the `dimCount` columns column[k * stride] holds the point of
// run.index0; slots 1 .. count - 1 receive the points of the later indices of the run. The table
// rows read are those of the code differences between slots of the run.
void extendByColumns(const PowerRun& run, std::uint64_t count, std::uint64_t dimCount,
                     DirectionTable table, std::uint64_t* slots, std::uint64_t stride) noexcept;

// One group of G dimensions (table and slots already offset to the group's first dimension).
template <std::uint64_t G, typename CodeAt>
void walkGroup(const CodeAt& codeAt, std::uint64_t prevCode, std::uint64_t begin,
               std::uint64_t count, std::uint64_t dimCount, DirectionTable table,
               std::uint64_t* slots, std::uint64_t stride) noexcept {
    std::uint64_t point[G];
    for (std::uint64_t g = 0; g < G; ++g) {
        point[g] = slots[g * stride + (begin == 0 ? 0 : begin - 1)];
    }
    for (std::uint64_t i = begin; i < count; ++i) {
        const std::uint64_t code = codeAt(i);
        for (std::uint64_t rest = code ^ prevCode; rest != 0; rest &= rest - 1) {
            const auto level = static_cast<std::uint64_t>(std::countr_zero(rest));
            xorStrided(point, point, table + level * dimCount, G, 1, 1);
        }
        prevCode = code;
        for (std::uint64_t g = 0; g < G; ++g) {
            slots[i + g * stride] = point[g];
        }
    }
}

// The group walk: slots begin .. count - 1 of the `dimCount` columns slots[k * stride], in order,
// each the slot before it (for begin 0, the starting content that slot 0 holds) XOR the rows of
// codeAt(i) ^ the code before it; `prevCode` is the code of the slot before `begin` (0 before an
// entry 0). codeAt(i) returns the code of slot i with the levels that count, and is called once
// per slot for every group of dimensions.
template <typename CodeAt>
void walkByGroups(const CodeAt& codeAt, std::uint64_t prevCode, std::uint64_t begin,
                  std::uint64_t count, std::uint64_t dimCount, DirectionTable table,
                  std::uint64_t* slots, std::uint64_t stride) noexcept {
    constexpr std::uint64_t kGroup = 8;
    std::uint64_t k = 0;
    for (; k + kGroup <= dimCount; k += kGroup) {
        walkGroup<kGroup>(codeAt, prevCode, begin, count, dimCount, table + k, slots + k * stride,
                          stride);
    }
    const std::uint64_t left = dimCount - k;
    if ((left & 4U) != 0) {
        walkGroup<4>(codeAt, prevCode, begin, count, dimCount, table + k, slots + k * stride,
                     stride);
        k += 4;
    }
    if ((left & 2U) != 0) {
        walkGroup<2>(codeAt, prevCode, begin, count, dimCount, table + k, slots + k * stride,
                     stride);
        k += 2;
    }
    if ((left & 1U) != 0) {
        walkGroup<1>(codeAt, prevCode, begin, count, dimCount, table + k, slots + k * stride,
                     stride);
    }
}

}  // namespace sobol::detail
