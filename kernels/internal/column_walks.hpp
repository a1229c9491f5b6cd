// Block walks shared by the run kernels and the whole-block fills (internal to the library).
//
// A kernel that writes point by point sends each point to `dimCount` places `pointCount` values
// apart. When that distance is a multiple of 4 KiB (a power-of-two `pointCount`), the streams of
// one point compete for the same cache set and a block of many dimensions is written at a tenth
// of memory speed. The walks here write the same values in another order, which a caller of the
// kernels cannot observe:
//
//   extendByColumns  runs of indices index0 + i * step (consecutive indices, the fills, and
//                    strided runs whose step has a small odd factor): each dimension is written
//                    from first to last slot, each stretch by xorContiguous from a window of
//                    earlier slots that stays in cache; continueByColumns and
//                    continueListedByColumns go on with a run written so far, the latter
//                    checking the listed entries of its slots as it goes (listed_indices.cpp).
//   extendBySplitColumns  the same for strided runs whose step m 2^K + r has a large odd factor
//                    but parts m and r with small ones (SplitStep below).
//   writeDirect      any sequence of index codes, when they differ by many rows from one slot
//                    to the next (scattered lists, steps with a large odd factor): each slot of
//                    a column on its own, a base point XOR one entry of each of a few tables
//                    indexed by the bytes of its code (steps that split into no small parts).
//   walkByGroups     any sequence of index codes: point by point, 256 slots at a time, and within
//                    them a few dimensions at a time, the group's point held in a small point
//                    vector and the rows of the 256 code differences found once for all groups.
//
// Both give every slot exactly the point that the point-by-point walk gives: XOR is exact, and
// two points of one run differ by the rows of the XOR of their codes whichever way it is taken.
#pragma once

#include <bit>
#include <cstdint>

#include "kernels/internal/codes.hpp"
#include "kernels/point_kernels.hpp"

namespace sobol::internal {

// A run of indices index0 + i * step (modulo 2^64) for slots i = 0, 1, ...; the code of an
// index is the index or its Gray code, ANDed with `levels`.
struct StepRun {
    std::uint64_t index0;
    std::uint64_t step;
    bool useGray;
    std::uint64_t levels;
};

// Whether extendByColumns serves a run of `count` slots whose step is `step`: a step of 1 to
// 2^32 whose odd factor is small enough for stretches of many slots, and a run long enough for
// the column walk to pay.
bool columnWalkFits(std::uint64_t step, std::uint64_t count) noexcept;

// The column walk: slot 0 of each of the `dimCount` columns column[k * stride] holds the point of
// run.index0; slots 1 .. count - 1 receive the points of the later indices of the run. The table
// rows read are those of the code differences between slots of the run. `streaming` is the
// store policy of the whole block that the run belongs to (streamsBlock), one decision for all
// the kernel's writes. A run of step 1 whose index0 is a multiple of the window (columnWindow)
// makes each column's window by doubling (kDoublingFill), the rest as any other run.
// Requires: columnWalkFits(run.step, count), or a run of step 1 from index0 = 0 (the whole-block
// fills, for any count).
void extendByColumns(const StepRun& run, std::uint64_t count, std::uint64_t dimCount,
                     DirectionTable table, std::uint64_t* slots, std::uint64_t stride,
                     bool streaming) noexcept;

// The column walk of a run whose length is not known when it starts, written a piece at a time:
// extendByColumns for its first `count` slots, then continueByColumns for each later piece.
// columnWindow is the window of slots (a power of two) that extendByColumns makes the rest of
// each column from, for a run of `count` slots.
std::uint64_t columnWindow(const StepRun& run, std::uint64_t count, bool streaming) noexcept;

// Slots begin .. count - 1 of each of the `dimCount` columns column[k * stride] receive the
// points of their indices, as extendByColumns gives them, each from one of the column's slots
// 0 .. window - 1; slots 0 .. begin - 1 hold their points already. `window` is the columnWindow
// of the first piece, which extendByColumns wrote, and begin is at least that piece's count.
// With `streaming` the caller fences (streamingFence) once after the last piece, before the
// block is handed on: a fence after each piece would wait for its stores to drain.
void continueByColumns(const StepRun& run, std::uint64_t begin, std::uint64_t count,
                       std::uint64_t window, std::uint64_t dimCount, DirectionTable table,
                       std::uint64_t* slots, std::uint64_t stride, bool streaming) noexcept;

// continueByColumns for a run of consecutive indices (step 1) whose slots are those of listed
// entries, checked as the first column is written: `values` holds the listed values of slots
// begin .. count - 1, and the walk goes on while each is exactly the double of its slot's index
// (every index index0 + i of these slots below 2^53). Returns the end of the slots written,
// those of the entries that matched (a slot of one that does not is left as it was): slots
// begin .. end - 1 of every column hold their points. Streaming as continueByColumns.
std::uint64_t continueListedByColumns(const StepRun& run, std::uint64_t begin, std::uint64_t count,
                                      std::uint64_t window, const double* values,
                                      std::uint64_t dimCount, DirectionTable table,
                                      std::uint64_t* slots, std::uint64_t stride,
                                      bool streaming) noexcept;

// A step m 2^shift + r (m = high > 0, 0 < r = low < 2^shift) whose two parts have small odd
// factors, though the step itself has a large one (65537 = 2^16 + 1). Split an index of the run
// into its low `shift` bits and the rest: from one slot to the next the low part advances by r
// and the high part by m, but for the carry when the low part wraps past 2^shift. Between two
// slots with no wrap between them each part differs as in a run of its own small step, so the
// two points differ by the same rows over long stretches, as in the column walk. `window` is
// the largest distance a slot is made from.
struct SplitStep {
    unsigned shift;
    std::uint64_t high;
    std::uint64_t low;
    std::uint64_t window;
};

// Whether extendBySplitColumns serves a run of `count` slots whose step is `step`, and if so the
// split that it takes (the one with the longest stretches).
bool splitWalkFits(std::uint64_t step, std::uint64_t count, SplitStep& split) noexcept;

// The split column walk, with the contract of extendByColumns: slot 0 of each of the `dimCount`
// columns column[k * stride] holds the point of run.index0, slots 1 .. count - 1 receive the later
// points. Slot i is made from slot i - D, D the largest power of two up to split.window with no
// wrap of the low part between them (slot i - 1 at a wrap), a stretch at a time; with
// `streaming` the slots are made in a buffer of two windows on the stack, which stays in cache,
// and streamed from it to the column a window at a time.
// Requires: splitWalkFits(run.step, count, split).
void extendBySplitColumns(const StepRun& run, const SplitStep& split, std::uint64_t count,
                          std::uint64_t dimCount, DirectionTable table, std::uint64_t* slots,
                          std::uint64_t stride, bool streaming) noexcept;

// The rows of one tile of slots, found once for all groups of dimensions: for slot p of the
// tile, the first two rows of its code difference (as offsets into the table, `kNoRow` where
// the difference has fewer bits) and the bits left after them.
inline constexpr std::uint64_t kTileSlots = 256;
inline constexpr std::uint64_t kNoRow = ~std::uint64_t{0};

struct TileRows {
    std::uint64_t first[kTileSlots];
    std::uint64_t second[kTileSlots];
    std::uint64_t more[kTileSlots];
};

// G values of zero: the row that a missing row stands for, so that a slot with a difference of
// one bit (or none) goes through the same instructions as one with two.
inline constexpr std::uint64_t kZeroRow[8] = {};

inline std::uint64_t lowestRow(std::uint64_t code, std::uint64_t dimCount) noexcept {
    return code == 0 ? kNoRow : static_cast<std::uint64_t>(std::countr_zero(code)) * dimCount;
}

// Slots [start, end) of one group of G dimensions (table and slots already offset to the group's
// first dimension), from the point in `point`, which it leaves holding slot end - 1.
template <std::uint64_t G>
void walkTile(const TileRows& rows, std::uint64_t start, std::uint64_t end, std::uint64_t dimCount,
              DirectionTable table, std::uint64_t* slots, std::uint64_t stride,
              std::uint64_t (&point)[G]) noexcept {
    for (std::uint64_t i = start; i < end; ++i) {
        const std::uint64_t p = i - start;
        const std::uint64_t* a = rows.first[p] == kNoRow ? kZeroRow : table + rows.first[p];
        const std::uint64_t* b = rows.second[p] == kNoRow ? kZeroRow : table + rows.second[p];
        xorStrided(point, point, a, G, 1, 1);
        xorStrided(point, point, b, G, 1, 1);
        for (std::uint64_t rest = rows.more[p]; rest != 0; rest &= rest - 1) {
            const auto level = static_cast<std::uint64_t>(std::countr_zero(rest));
            xorStrided(point, point, table + level * dimCount, G, 1, 1);
        }
        for (std::uint64_t g = 0; g < G; ++g) {
            slots[i + g * stride] = point[g];
        }
    }
}

template <std::uint64_t G>
void walkTileGroup(const TileRows& rows, std::uint64_t start, std::uint64_t end,
                   std::uint64_t dimCount, DirectionTable table, std::uint64_t* slots,
                   std::uint64_t stride) noexcept {
    // The point before the tile: slot start - 1, or for a walk from slot 0 its starting content.
    std::uint64_t point[G];
    const std::uint64_t before = start == 0 ? 0 : start - 1;
    for (std::uint64_t g = 0; g < G; ++g) {
        point[g] = slots[before + g * stride];
    }
    walkTile<G>(rows, start, end, dimCount, table, slots, stride, point);
}

// The group walk: slots begin .. count - 1 of the `dimCount` columns slots[k * stride], in order,
// each the slot before it (for begin 0, the starting content that slot 0 holds) XOR the rows of
// codeAt(i) ^ the code before it; `prevCode` is the code of the slot before `begin` (0 before an
// entry 0). codeAt(i) returns the code of slot i with the levels that count; it is called once
// per slot, in order. The slots go a tile of 256 at a time (6 KiB of rows on the stack): the tile's
// rows are found first, then the tile is written four dimensions at a time, so that a slot's few
// stores to places `stride` apart never outnumber what one cache set holds.
template <typename CodeAt>
void walkByGroups(const CodeAt& codeAt, std::uint64_t prevCode, std::uint64_t begin,
                  std::uint64_t count, std::uint64_t dimCount, DirectionTable table,
                  std::uint64_t* slots, std::uint64_t stride) noexcept {
    constexpr std::uint64_t kGroup = 4;
    // A table of no rows may be null (no row is read then): form no pointer from it.
    const auto column = [table](std::uint64_t k) { return table == nullptr ? table : table + k; };
    TileRows rows;
    for (std::uint64_t start = begin; start < count; start += kTileSlots) {
        const std::uint64_t end = count - start < kTileSlots ? count : start + kTileSlots;
        for (std::uint64_t i = start; i < end; ++i) {
            const std::uint64_t code = codeAt(i);
            std::uint64_t rest = code ^ prevCode;
            prevCode = code;
            const std::uint64_t p = i - start;
            rows.first[p] = lowestRow(rest, dimCount);
            rest &= rest - 1;
            rows.second[p] = lowestRow(rest, dimCount);
            rows.more[p] = rest & (rest - 1);
        }
        std::uint64_t k = 0;
        for (; k + kGroup <= dimCount; k += kGroup) {
            walkTileGroup<kGroup>(rows, start, end, dimCount, column(k), slots + k * stride,
                                  stride);
        }
        const std::uint64_t left = dimCount - k;
        if ((left & 2U) != 0) {
            walkTileGroup<2>(rows, start, end, dimCount, column(k), slots + k * stride, stride);
            k += 2;
        }
        if ((left & 1U) != 0) {
            walkTileGroup<1>(rows, start, end, dimCount, column(k), slots + k * stride, stride);
        }
    }
}

// The byte tables of one column: table g holds, for every byte value b, the XOR of the rows
// 8g + j for the set bits j of b. Only the entries that codes within `used` index are built.
inline constexpr std::uint64_t kByteGroups = (kMaxLevels + 7) / 8;

struct ByteTables {
    std::uint64_t groups;  // the bytes that codes within `used` have: ceil(bitLength(used) / 8)
    std::uint64_t value[kByteGroups][256];
};

// The tables of dimension k of `table` for codes whose set bits lie in `used` (below
// kMaxLevels): reads exactly the rows of the levels in `used` (none when `used` is 0, so the
// table may then be null), with 2^p - 1 XORs for a byte with p bits in `used`.
void buildByteTables(const std::uint64_t* table, std::uint64_t k, std::uint64_t dimCount,
                     std::uint64_t used, ByteTables& tables) noexcept;

template <std::uint64_t Groups, typename CodeAt>
void writeDirectBytes(const CodeAt& codeAt, std::uint64_t count, const ByteTables& tables,
                      std::uint64_t base, std::uint64_t* out) noexcept {
    for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t code = codeAt(j);
        std::uint64_t value = base;
        for (std::uint64_t g = 0; g < Groups; ++g) {
            value ^= tables.value[g][code >> (8 * g) & 0xFFU];
        }
        out[j] = value;
    }
}

// out[j] = base XOR the rows of codeAt(j) for j = 0 .. count - 1 (one column: `tables` built for
// it, every code within their `used`). No branch per slot: the byte count is chosen once.
template <typename CodeAt>
void writeDirect(const CodeAt& codeAt, std::uint64_t count, const ByteTables& tables,
                 std::uint64_t base, std::uint64_t* out) noexcept {
    switch (tables.groups) {
        case 0:
            return writeDirectBytes<0>(codeAt, count, tables, base, out);
        case 1:
            return writeDirectBytes<1>(codeAt, count, tables, base, out);
        case 2:
            return writeDirectBytes<2>(codeAt, count, tables, base, out);
        case 3:
            return writeDirectBytes<3>(codeAt, count, tables, base, out);
        case 4:
            return writeDirectBytes<4>(codeAt, count, tables, base, out);
        case 5:
            return writeDirectBytes<5>(codeAt, count, tables, base, out);
        case 6:
            return writeDirectBytes<6>(codeAt, count, tables, base, out);
        default:
            return writeDirectBytes<kByteGroups>(codeAt, count, tables, base, out);
    }
}

}  // namespace sobol::internal
