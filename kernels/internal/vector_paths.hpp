// The jobs of the kernels that have vector code, each a table of routines per instruction path
// (kernels/instruction_paths.hpp) defined beside its routines, one family of jobs per source:
//
//   line_stores.cpp          XOR stores of whole 64-byte lines, ordinary or streamed
//   doubling_fills.cpp       the columns of a block from slot 0 by doubling
//   list_reading.cpp         listed indices: their conversion, and runs of consecutive ones
//   nested_scramble_avx2.cpp the nested uniform scramble of a column, and of a run as it is made
//   unit_conversion.cpp      the conversion to doubles: in place, into records, of a Gray run
//   gray_records.cpp         a Gray-code run as records
//
// Each routine does the part of a job that its instructions serve and returns how much it did;
// the caller, which calls the active routine (table.active()), does the rest with plain code. A
// job that the scalar path has no code for takes kNothing as its scalar routine: it does nothing
// and returns 0, so that the caller does the whole job. A path that a build lacks is null in the
// tables (vector_isa.hpp), and activeIsa() never names it there. A new job is its routines, its
// table beside them and its declaration here; a new path, its routines in the tables that it
// serves.
#pragma once

#include <cstdint>

#include "kernels/instruction_paths.hpp"
#include "kernels/internal/listed_chunk.hpp"
#include "kernels/internal/nested_scramble.hpp"

namespace sobol::internal {

// The routine of a job that a path has no code for: does nothing and returns 0.
template <typename Routine>
struct Nothing;
template <typename Result, typename... Args>
struct Nothing<Result (*)(Args...) noexcept> {
    static Result run(Args... /*args*/) noexcept { return Result{}; }
};
template <typename Routine>
inline constexpr Routine kNothing = &Nothing<Routine>::run;

// ---------------------------------------------------------------------------------------------
// Stores of whole lines (line_stores.cpp)
// ---------------------------------------------------------------------------------------------

// dst[j] = src[j] ^ value over the whole 64-byte lines' worth of values from j = 0 (8 at a time,
// the largest multiple of 8 not above `length`); returns that number. The streamed routine's
// stores bypass the cache, and `dst` must then start on a cache line; a path that cannot stream
// past the cache returns 0 from it.
using XorLines = std::uint64_t (*)(std::uint64_t* dst, const std::uint64_t* src,
                                   std::uint64_t value, std::uint64_t length) noexcept;
extern const PathRoutines<XorLines> kXorLines;
extern const PathRoutines<XorLines> kXorLinesStreamed;

// Orders the streamed stores of the calling thread before its later stores, whatever the path:
// a kernel that streamed under one cap fences under another.
void fenceStreamedStores() noexcept;

// ---------------------------------------------------------------------------------------------
// Fills by doubling (doubling_fills.cpp)
// ---------------------------------------------------------------------------------------------

// Slots 1 .. count - 1 of each of the columns slots[k * stride], k < `columns`, from slot 0 of
// the column by doubling: slots [a, 2a) (cut at `count`) are slots [0, a) XOR the value of level
// log2(a), for a = 1, 2, 4, ... The value of level m for column k is rows[m * dimCount + k],
// XOR rows[(m - 1) * dimCount + k] with `gray` and m >= 1 (`rows` a table of dimCount columns,
// offset to the first column's). So slot i receives slot 0 XOR the rows of code i (standard
// order) or grayCode(i) (Gray-code order, in which the code of a + t differs from that of t by
// levels m and m - 1). Reads rows 0 .. bitLength(count - 1) - 1; slot 0 is read and never
// written. With `stream`, a path that has streamed stores for the job (AVX2) sends the whole
// 64-byte lines after a column's first four of it past the cache where the column starts on a
// line (the caller fences, streamingFence); the others store as usual. Every path does the whole
// job and returns `count`.
using DoublingFill = std::uint64_t (*)(std::uint64_t count, std::uint64_t columns,
                                       std::uint64_t dimCount, const std::uint64_t* rows, bool gray,
                                       std::uint64_t* slots, std::uint64_t stride,
                                       bool stream) noexcept;
extern const PathRoutines<DoublingFill> kDoublingFill;

// The same job for columns of any length, on the paths that double at the store limit however
// long the column: the AVX2 path, which loads nothing (a group of slots is made from registers).
// The other paths read back each level's first half, which a long column has let leave the
// cache; they do nothing and return 0, and the caller goes by a window of slots.
extern const PathRoutines<DoublingFill> kWholeColumnFill;

// ---------------------------------------------------------------------------------------------
// Listed indices (list_reading.cpp)
// ---------------------------------------------------------------------------------------------

// The conversion of entries 0 .. count - 1 of a chunk of `values`, four at a time: writes
// index[j] and the bits of `follows` (zero on entry) of the entries it converts, and returns
// their number, a multiple of four; the caller converts the rest. `before` is the index before
// entry 0 where `hasBefore` (the bit of entry 0 is then left for the caller to clear if not).
using ConvertList = std::uint64_t (*)(const double* values, std::uint64_t count,
                                      std::uint64_t before, bool hasBefore,
                                      ListChunk& chunk) noexcept;
extern const PathRoutines<ConvertList> kConvertList;

// The number of entries from 0 on that hold exactly the doubles first, first + 1, ..., in whole
// groups of sixteen: stops at the first group with another value and returns a multiple of 16;
// the caller looks at the rest. Requires first + count <= 2^53, so that every value compared
// is exact.
using ConsecutiveValues = std::uint64_t (*)(const double* values, std::uint64_t count,
                                            double first) noexcept;
extern const PathRoutines<ConsecutiveValues> kConsecutiveValues;

// dst[j] = src[j] ^ value over whole lines' worth of values from j = 0, as xorLines, while
// values[j] is exactly the double first + j (first + length <= 2^53): stops before the first
// line with another value and returns the number written, a multiple of 8. With `stream` the
// stores bypass the cache, and `dst` must then start on a cache line.
using XorListedLines = std::uint64_t (*)(std::uint64_t* dst, const std::uint64_t* src,
                                         std::uint64_t value, std::uint64_t length,
                                         const double* values, double first, bool stream) noexcept;
extern const PathRoutines<XorListedLines> kXorListedLines;

// ---------------------------------------------------------------------------------------------
// Nested uniform scrambling (nested_scramble_avx2.cpp)
// ---------------------------------------------------------------------------------------------

// The nested uniform scramble (nested_scramble.hpp) of column[0..] in place, eight values at a
// time over the largest multiple of 8 not above `count`; returns that number.
using OwenScramble = std::uint64_t (*)(std::uint64_t* column, std::uint64_t count,
                                       const OwenKeys& keys) noexcept;
extern const PathRoutines<OwenScramble> kOwenScramble;

// One column of an Owen-scrambled run in whole groups of eight points, the points given in the
// form the scramble works on: the bit reversal r of a point split into h (bits 0..31 of r) and l
// (bits 32..63), as in owenValue. Group g holds the points of indices 8 g .. 8 g + 7.
struct OwenRunColumn {
    std::uint64_t group;  // the first group
    // h and l of the point of index 8 * group.
    std::uint32_t baseHigh;
    std::uint32_t baseLow;
    // h and l of what point 8 g + j adds to point 8 g (the same for every g), for j in the lane
    // order of the scramble: 0 1 4 5 2 3 6 7.
    std::uint32_t offsetHigh[8];
    std::uint32_t offsetLow[8];
    // Entry t (of 64): h and l of what point 8 g + 8 adds to point 8 g where t =
    // countr_zero(g + 1), for every t that a group of the run takes to the next (the step out of
    // the last group is read but not used).
    const std::uint32_t* stepHigh;
    const std::uint32_t* stepLow;
};

// The nested uniform scramble of the points of `groups` whole groups of a run, written to
// out[0 .. 8 * groups - 1]; returns the number of groups done (all of them, or 0 on a path with
// no such routine). With `stream` and `out` on a 32-byte boundary the stores are streamed.
using OwenRun = std::uint64_t (*)(std::uint64_t* out, std::uint64_t groups,
                                  const OwenRunColumn& column, const OwenKeys& keys,
                                  bool stream) noexcept;
extern const PathRoutines<OwenRun> kOwenRun;

// ---------------------------------------------------------------------------------------------
// Conversion to doubles (unit_conversion.cpp)
// ---------------------------------------------------------------------------------------------

// out[i] = double((values[i] >> shift) | low) * scale, exact for results of the shift below
// 2^53, from i = 0; returns the number written. `out` may be `values` (each vector is read
// before it is written).
using UnitInterval = std::uint64_t (*)(const std::uint64_t* values, double* out,
                                       std::uint64_t count, int shift, std::uint64_t low,
                                       double scale) noexcept;
extern const PathRoutines<UnitInterval> kUnitInterval;

// The same conversion from a column-major block into records (toUnitIntervalRows), of every
// dimension of rows 0 .. r - 1, r the largest multiple of 4 not above `rowCount`; returns r.
using UnitIntervalRows = std::uint64_t (*)(const std::uint64_t* block, std::uint64_t columnStride,
                                           std::uint64_t dimCount, std::uint64_t rowCount,
                                           double* out, int shift, std::uint64_t low,
                                           double scale) noexcept;
extern const PathRoutines<UnitIntervalRows> kUnitIntervalRows;

// A Gray-code-order run converted as it is made (grayRunToUnitInterval): with `point` the point
// of index `first`, record i (out[i * dimCount ..]) receives the conversion above of the point of
// index first + i, for i < pointCount, in dimensions 0 .. w - 1, w the largest multiple of 4 not
// above `dimCount`; `point` is left holding the last point in those dimensions. Returns w.
using GrayRunUnit = std::uint64_t (*)(std::uint64_t first, std::uint64_t pointCount,
                                      std::uint64_t dimCount, const std::uint64_t* table,
                                      std::uint64_t* point, double* out, int shift,
                                      std::uint64_t low, double scale) noexcept;
extern const PathRoutines<GrayRunUnit> kGrayRunUnit;

// ---------------------------------------------------------------------------------------------
// Gray-code runs as records (gray_records.cpp)
// ---------------------------------------------------------------------------------------------

// A Gray-code run as records (grayRunRecords): with record 0 the point of index `first`, records
// 1 .. pointCount - 1 receive the points of the later indices in dimensions 0 .. w - 1, w the
// largest multiple of 4 not above `dimCount`. Returns w.
using GrayRunRecords = std::uint64_t (*)(std::uint64_t first, std::uint64_t pointCount,
                                         std::uint64_t dimCount, const std::uint64_t* table,
                                         std::uint64_t* records) noexcept;
extern const PathRoutines<GrayRunRecords> kGrayRunRecords;

// ---------------------------------------------------------------------------------------------
// The inverse normal CDF (normal_quantile_sse2.cpp, with normal_quantile_paths.hpp)
// ---------------------------------------------------------------------------------------------

// ndtri over the whole array (kernels/normal_quantile.hpp): returns `count`, or 0 where the
// path has no routine and the caller does it all. The AVX2 path's routine takes AVX-512 or
// fused multiply-adds where the processor has them (normalQuantileAvx2).
using NormalQuantile = std::uint64_t (*)(const double* p, double* z, std::uint64_t count) noexcept;
extern const PathRoutines<NormalQuantile> kNormalQuantile;

}  // namespace sobol::internal
