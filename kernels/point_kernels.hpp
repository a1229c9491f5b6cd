// Sobol point-generation kernels.
//
// A Sobol point is a vector of unsigned 64-bit coordinates. Coordinate k of the point of an index
// is the starting content S[k] XOR the direction numbers of dimension k at every bit level where
// the index code has a set bit. The index code is the index itself (standard order) or its Gray
// code (Gray-code order, `useGray` true).
//
// Memory conventions, shared by every kernel below:
//
//   DirectionTable  rows of `dimCount` direction numbers, one row per bit level, no gaps: the
//                   number of level b for dimension k is table[b * dimCount + k]. A kernel is
//                   never told how many rows a table has; each contract says which rows it reads.
//   PointBlock      `pointCount` x `dimCount` values, column-major: dimension k of point i is
//                   block[i + k * pointCount]. Slot i means the `dimCount` elements of point i,
//                   addressed as &block[i] with stride `pointCount`.
//   column stride   the run kernels, the listed-index kernel and the Owen pass also come in a
//                   form with a trailing or added `columnStride` (the block's leading dimension,
//                   >= pointCount, as in BLAS): dimension k of slot i is then
//                   block[i + k * columnStride], so the block may be a slice of rows of a larger
//                   array. The padding rows between a column's end and the next column (elements
//                   pointCount .. columnStride - 1 of each column, none after the last column)
//                   are never read or written. The form without it is the case columnStride ==
//                   pointCount.
//   point vector    the `dimCount` values of one point stored consecutively (stride 1).
//   strided point   an address and a stride: dimension k lies k * stride elements on.
//
// Starting content: a kernel that computes a first point from its index XORs rows into what that
// point already holds and never clears it, so a caller seeds slot 0 (or a point vector) with zero
// for plain points or with a per-dimension shift S. Every other point of a call is derived from
// an earlier or a saved point by XOR, so it carries the same S.
//
// Every function is plain: caller-owned memory, counts and strides in elements (not bytes), no
// allocation, no state, no error reporting. Arguments are not checked; each contract states what
// the caller guarantees. Unless a contract says otherwise, written memory overlaps no input.
#pragma once

#include <bit>
#include <cstdint>

namespace sobol {

// Read-only direction numbers; see the conventions above.
using DirectionTable = const std::uint64_t*;
// A column-major block of points; see the conventions above.
using PointBlock = std::uint64_t*;

// The number of bit levels that the capped operations use: they apply bits 0..52 of a code or a
// code difference, ignore bits 53..63, and never read a table row at level 53 or above. Every
// index below 2^53 is held exactly by a double, so a table of kMaxLevels rows serves them all.
// (A table may have more rows, up to kMaxTableLevels = 64 of directions/direction_numbers.hpp,
// one per bit of a code: the operations with no level cap read them.)
inline constexpr std::uint64_t kMaxLevels = 53;

// ---------------------------------------------------------------------------------------------
// Bit primitives (bit_primitives.cpp; xorContiguous and streamingFence in xor_contiguous.cpp)
// ---------------------------------------------------------------------------------------------

// Number of significant bits of `value`: 0 for 0, otherwise one more than the position of the
// highest set bit (bitLength(5) == 3, bitLength(2^63) == 64). The highest table row that a code
// selects is row bitLength(code) - 1.
constexpr int bitLength(std::uint64_t value) noexcept {
    return static_cast<int>(std::bit_width(value));
}

// Reflected Gray code: index XOR (index >> 1). One-to-one on 64-bit values; bit 63 passes
// through, every lower bit b becomes bit b XOR bit b + 1. An index and its Gray code have the
// same bit length. grayCode(0..7) == 0, 1, 3, 2, 6, 7, 5, 4.
constexpr std::uint64_t grayCode(std::uint64_t index) noexcept {
    return index ^ (index >> 1);
}

// Writes exactly `length` bytes to `out`: byte j is bit j of `value` (0 or 1), least significant
// bit first, and 0 for j >= 64. Returns the number of bytes taken from the bits of `value`,
// min(bitLength(value), length); the bytes after them are zeros.
// Requires: `out` holds `length` bytes. A `length` of 0 or less writes nothing and returns 0.
std::int32_t unpackBits(std::uint64_t value, std::uint8_t* out, std::int32_t length) noexcept;

// target[j] ^= mask for j = 0..length-1; over one column of a PointBlock this XORs `mask` into
// that dimension of every point. Requires: `target` holds `length` values. `length` 0 touches
// nothing.
void xorFill(std::uint64_t* target, std::uint64_t mask, std::uint64_t length) noexcept;

// The one way a table row reaches a point: for k = 0..length-1 in ascending order,
//   dst[k * dstStride] = src[k * srcStride] ^ row[k].
// `row` is read with stride 1. Each source element is read before its destination is written,
// so dst == src with dstStride == srcStride XORs `row` into the point in place; otherwise `dst`
// and `src` share no element. Applying row b of a table to a point of `dimCount` dimensions is
// xorStrided(dst, src, table + b * dimCount, dimCount, dstStride, srcStride).
// Requires: `row` holds `length` values and the strided elements of `dst` and `src` exist.
// `length` 0 touches nothing. Defined here so that a kernel's calls with a short, fixed length
// (a few dimensions of a point held in registers) compile to straight-line code.
inline void xorStrided(std::uint64_t* dst, const std::uint64_t* src, const std::uint64_t* row,
                       std::uint64_t length, std::uint64_t dstStride,
                       std::uint64_t srcStride) noexcept {
    for (std::uint64_t k = 0; k < length; ++k) {
        dst[k * dstStride] = src[k * srcStride] ^ row[k];
    }
}

// The contiguous sibling of xorStrided, for kernels that walk a block down its dimensions rather
// than across its points: for j = 0..length-1, dst[j] = src[j] ^ value. `dst` and `src` are runs
// of consecutive points of one dimension (one column of a PointBlock) and `value` is that
// dimension's element of a table row, or the XOR of that element over several rows: the rows by
// which the points of `dst` differ from those of `src`. With `streaming`, the stores bypass the
// cache where the machine offers it (for blocks larger than the last-level cache). The values
// written are the same either way and the calling thread reads them back at once; streamed
// stores reach other threads in order only after streamingFence(), which a kernel that streams
// calls once before it returns. `dst` and `src` share no element. Requires: both hold `length`
// values.
void xorContiguous(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                   std::uint64_t length, bool streaming) noexcept;

// Outputs of at least streamingBytes() bytes are written with streaming stores, which do not
// first read the line they write and leave the cache to the rest of the program; smaller ones
// stay in the cache, where ordinary stores are faster. The size is the last-level cache that the
// processor reports, at most 32 MiB, and 12 MiB where it reports none; it is decided once per
// process (the measurements, and how to rerun them: docs/kernels.md). The kernels decide on the
// block they are given; a caller that writes one large block in pieces passes
// streamsOutput(the whole block's bytes) where a kernel takes `streaming`.
std::uint64_t streamingBytes() noexcept;

inline bool streamsOutput(std::uint64_t bytes) noexcept {
    return bytes >= streamingBytes();
}

// Orders every streamed store of the calling thread before its later stores (a store fence
// where streaming stores exist, nothing elsewhere).
void streamingFence() noexcept;

// block[i + j * rowCount] ^= masks[j] for every row i and column j: on a PointBlock (rowCount =
// pointCount, colCount = dimCount) the points carrying starting content S then carry
// S ^ masks. Requires: `block` holds rowCount * colCount values, `masks` holds colCount values.
// A `rowCount` or `colCount` of 0 leaves every value as it was.
void xorColumns(std::uint64_t* block, const std::uint64_t* masks, std::uint64_t rowCount,
                std::uint64_t colCount) noexcept;

// ---------------------------------------------------------------------------------------------
// Point of an index and incremental step (point_of_index.cpp). Capped: rows below kMaxLevels.
// ---------------------------------------------------------------------------------------------

// XORs into the strided point (dimension k at point[k * stride]) table row b for every set bit b
// of `code` below kMaxLevels, in ascending order of b; bits 53..63 select nothing. Reads only the
// rows it applies, none above h, the highest set bit of `code` below kMaxLevels. A `code` with
// no set bit below kMaxLevels (0, 2^53, 2^63, ...) touches neither the table nor the point, and
// a `dimCount` of 0 reads and writes nothing whatever the code (the pointers may then be null).
// Requires: the table holds rows 0..h (kMaxLevels rows serve every code); the strided elements
// of `point` exist.
void accumulatePoint(DirectionTable table, std::uint64_t dimCount, std::uint64_t code,
                     std::uint64_t* point, std::uint64_t stride) noexcept;

// Turns the point of one index into that of another: dst[k * dstStride] = src[k * srcStride]
// XOR table row b (dimension k) for every set bit b of `codeDiff` below kMaxLevels. With `src`
// the point of j and codeDiff = code(j) ^ code(i), `dst` receives the point of i, carrying the
// starting content of `src`. The first selected row is applied from `src` straight into `dst`;
// a plain copy is made only when no row is selected (`codeDiff` 0, 2^53, ...), which moves a
// point between layouts. Every element of `dst` is written, so what it held does not matter
// (unless it is `src`). Reads the table as accumulatePoint does for `codeDiff`; a `dimCount` of
// 0 reads and writes nothing (the pointers may then be null).
// Requires: the table holds rows 0..h (h as for accumulatePoint); the strided elements of `dst`
// and `src` exist; `dst` and `src` are the same point with the same stride, or share no element.
void stepPoint(DirectionTable table, std::uint64_t dimCount, std::uint64_t codeDiff,
               std::uint64_t* dst, std::uint64_t dstStride, const std::uint64_t* src,
               std::uint64_t srcStride) noexcept;

// The point of `index` as a point vector: XORs into point[0..dimCount-1] the rows that the index
// code selects (grayCode(index) if `useGray`, else `index`), as accumulatePoint with stride 1:
// the same rows are read, and the same codes and `dimCount` 0 touch nothing. The vector is not
// cleared: its content on entry is the starting content.
void pointForIndex(std::uint64_t index, std::uint64_t dimCount, DirectionTable table, bool useGray,
                   std::uint64_t* point) noexcept;

// ---------------------------------------------------------------------------------------------
// Strided runs (strided_runs.cpp): indices first, first + step, first + 2 * step, ... with
// step = leap + 1, all modulo 2^64, in either order. Capped: only bits below kMaxLevels of each
// code select rows, so a point of an index >= 2^53 depends on the low 53 bits of its code; the
// rows read are 0..m-1 with m = min(kMaxLevels, bitLength(L)), L the largest index visited (for
// stridedRunFrom the index first - step counts too).
// leap = 2^64 - 1 gives step 0 (every slot a copy of slot 0); leap = 2^64 - 2 walks downward.
// A `pointCount` of 0 returns without reading or writing anything: a block of no points has no
// slot 0. So does a `dimCount` of 0 in stridedRun and stridedRunFrom: such a block holds no
// element, and `block`, `table` and `prevPoint` may then be null (as an empty vector's data()).
// ---------------------------------------------------------------------------------------------

// Slot i of `block` receives the point of index first + i * step. Slot 0 holds the starting
// content on entry and the rows of code(first) are XORed into it; slots 1.. are overwritten.
void stridedRun(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                std::uint64_t dimCount, DirectionTable table, bool useGray,
                PointBlock block) noexcept;

// The same run, continued: `prevPoint` (a point vector) holds the point of index first - step
// (modulo 2^64) in the same order, with the run's starting content, and every slot of `block` is
// overwritten. To continue a block of n points, copy its last slot into a point vector and pass
// `first` advanced by n * step.
void stridedRunFrom(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                    std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                    const std::uint64_t* prevPoint) noexcept;

// stridedRun and stridedRunFrom on a block of column stride `columnStride` (>= pointCount).
void stridedRun(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                std::uint64_t columnStride) noexcept;
void stridedRunFrom(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                    std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                    std::uint64_t columnStride, const std::uint64_t* prevPoint) noexcept;

// The loop behind both: `slot` is &block[1] of a block of `pointCount` points whose slot 0 holds
// the point of code `prevCode`; writes slots 1..pointCount-1 with the points of index,
// index + step, ..., each from the slot before it by the rows in which their codes differ.
// `pointCount` 0 or 1 reads and writes nothing.
void extendStridedRun(std::uint64_t index, std::uint64_t step, std::uint64_t pointCount,
                      std::uint64_t dimCount, DirectionTable table, bool useGray,
                      std::uint64_t* slot, std::uint64_t prevCode) noexcept;

// ---------------------------------------------------------------------------------------------
// Gray-code runs (gray_runs.cpp): consecutive indices first, first + 1, ... in Gray-code order,
// one table row per point after the first: the point of i is the point of i - 1 XOR row
// countr_zero(i). These rows are not capped: the table must hold rows 0..bitLength(L) - 1, L the
// run's last index. The caller keeps L below 2^53, which also keeps indices from wrapping; that
// is not checked. (Beyond it slot 0 of grayRun, found by accumulatePoint, is capped while the
// later rows are not, and a run that wraps to index 0 would read row 64.)
// A `pointCount` of 0 returns without reading or writing anything: a block of no points has no
// slot 0. So does a `dimCount` of 0 in grayRun and grayRunFrom: such a block holds no element,
// and `block`, `table` and `prevPoint` may then be null (as an empty vector's data()).
// ---------------------------------------------------------------------------------------------

// Slot i of `block` receives the Gray-code-order point of index first + i. Slot 0 holds the
// starting content on entry and the rows of grayCode(first) are XORed into it.
void grayRun(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
             DirectionTable table, PointBlock block) noexcept;

// The same run, continued: `prevPoint` (a point vector) holds the point of index first - 1, with
// the run's starting content, and every slot of `block` is overwritten. To continue a block of n
// points, copy its last slot into a point vector and pass `first` advanced by n. Index 0 has no
// predecessor: `first` 0 reads and writes nothing (neither the table, `prevPoint` nor `block`).
void grayRunFrom(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                 DirectionTable table, PointBlock block, const std::uint64_t* prevPoint) noexcept;

// grayRun and grayRunFrom on a block of column stride `columnStride` (>= pointCount).
void grayRun(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
             DirectionTable table, PointBlock block, std::uint64_t columnStride) noexcept;
void grayRunFrom(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                 DirectionTable table, PointBlock block, std::uint64_t columnStride,
                 const std::uint64_t* prevPoint) noexcept;

// The loop behind both: `slot` is &block[1] of a block of `pointCount` points whose slot 0 holds
// the point of index - 1; writes slots 1..pointCount-1 with the points of index, index + 1, ...
// `pointCount` 0 or 1, or `index` 0 (no predecessor), reads and writes nothing.
void extendGrayRun(std::uint64_t index, std::uint64_t pointCount, std::uint64_t dimCount,
                   DirectionTable table, std::uint64_t* slot) noexcept;

// A Gray-code run as records: point vectors one after another, record i (records[i * dimCount ..])
// the point that slot i of grayRun gives. Record 0 holds the starting content on entry and the
// rows of grayCode(first) are XORed into it; each later record is the one before it XOR one row.
void grayRunRecords(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                    DirectionTable table, std::uint64_t* records) noexcept;

// ---------------------------------------------------------------------------------------------
// Points for listed indices (listed_indices.cpp). Capped, as the point of an index.
// ---------------------------------------------------------------------------------------------

// Slot i of `block` receives the point of the index listed as indices[i], in list order; each
// point is derived from the one before it by the rows in which their codes differ, so ascending
// lists (or Gray order with `useGray`) cost about one row per point. Every slot still ends as the
// point of its own listed index: permuting the list permutes the points, and a repeated index
// gives a repeated point. Slot 0 holds the starting content on entry and the rows of the first
// code are XORed into it; slots 1.. are overwritten, their entry content never read. So a second
// call on the same block starts from the point of the first call's first entry.
// A listed value becomes an index by truncation toward zero, exact over the whole unsigned range
// (5.9 gives 5, -0.5 gives 0, 2^63 + 2^11 stays 2^63 + 2^11). Values with no unsigned 64-bit
// whole part map as follows: NaN, -1 and below, and -infinity give 0; 2^64 and above, and
// +infinity, give 2^64 - 1. Only bits below kMaxLevels of each code select rows: in standard
// order 2^53 + 4 gives the point of 4 and 2^63 the starting content; with `useGray` the cut is
// made on grayCode(index). Reads exactly the table rows below kMaxLevels that some listed code
// selects. A `pointCount` or `dimCount` of 0 returns without reading or writing anything (the
// list included); the pointers may then be null (as an empty vector's data()).
void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block) noexcept;

// pointsForIndices on a block of column stride `columnStride` (>= pointCount).
void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block,
                      std::uint64_t columnStride) noexcept;

// ---------------------------------------------------------------------------------------------
// Whole-block fills (block_fills.cpp): the points of indices 0..pointCount-1, one XOR per value.
// Slot 0 is the seed: its content is point 0 (the starting content), it is read and never
// written. Slots 1..pointCount-1 are each written once and their entry content is never read, so
// a second fill of a filled block leaves it as it is. Rows 0..m-1 are read, m =
// bitLength(pointCount - 1) (0 for pointCount 0 or 1), with no level cap: every bit of the code
// counts and the table must hold m rows. A `pointCount` of 0 or 1, or a `dimCount` of 0, reads
// and writes nothing, and the pointers may then be null (as an empty vector's data()).
// ---------------------------------------------------------------------------------------------

// Standard order by doubling: slot a + t = slot t XOR row log2(a), for a a power of two and
// t < a; slot i holds the point of code i. Returns `block`, also when it writes nothing.
PointBlock fillStandardOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             PointBlock block) noexcept;

// Gray-code order by reflection: slot a + t = slot a - 1 - t XOR row log2(a); slot i holds the
// point of code grayCode(i), which is slot grayCode(i) of the standard fill of the same seed.
void fillGrayOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                   PointBlock block) noexcept;

}  // namespace sobol
