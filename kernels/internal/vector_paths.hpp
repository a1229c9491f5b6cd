// The vector code of the kernels, every intrinsic of the library in one source file
// (vector_paths.cpp), and the table that gathers the routines of each path (dispatch.cpp). Each
// routine does the part of a job that its instructions serve and returns how much it did; the
// caller, which takes its routines from activeRoutines(), does the rest with plain code. In a
// build without a path its routines do nothing and return 0 (activeIsa() never names such a path
// there).
#pragma once

#include <cstdint>

#include "kernels/internal/dispatch.hpp"
#include "kernels/internal/listed_chunk.hpp"
#include "kernels/internal/nested_scramble.hpp"

namespace sobol::internal {

// The widest path of this build on this processor, queried afresh (activeIsa() caches it).
Isa widestIsa() noexcept;

// dst[j] = src[j] ^ value over the whole 64-byte lines' worth of values from j = 0 (8 at a
// time, the largest multiple of 8 not above `length`); returns that number. With `stream` the
// stores bypass the cache, and `dst` must then start on a cache line.
std::uint64_t xorLinesSse2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                           std::uint64_t length, bool stream) noexcept;
std::uint64_t xorLinesAvx2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                           std::uint64_t length) noexcept;

// Zero bytes over the whole lines' worth of 8-byte values from `dst` (which starts on a cache
// line) in streamed stores; returns the number of values written.
std::uint64_t zeroLinesStreamed(void* dst, std::uint64_t length) noexcept;

// Orders the streamed stores of the calling thread before its later stores.
void fenceStreamedStores() noexcept;

// The AVX2 conversion of entries 0 .. count - 1 of a chunk of `values`, four at a time: writes
// index[j] and the bits of `follows` (zero on entry) of the entries it converts, and returns
// their number, a multiple of four; the caller converts the rest. `before` is the index before
// entry 0 where `hasBefore` (the bit of entry 0 is then left for the caller to clear if not).
std::uint64_t convertListAvx2(const double* values, std::uint64_t count, std::uint64_t before,
                              bool hasBefore, ListChunk& chunk) noexcept;

// The number of entries from 0 on that hold exactly the doubles first, first + 1, ..., in whole
// groups of sixteen: stops at the first group with another value and returns a multiple of 16;
// the caller looks at the rest. Requires first + count <= 2^53, so that every value compared
// is exact.
std::uint64_t consecutiveValuesAvx2(const double* values, std::uint64_t count,
                                    double first) noexcept;

// dst[j] = src[j] ^ value over whole lines' worth of values from j = 0, as xorLines, while
// values[j] is exactly the double first + j (first + length <= 2^53): stops before the first
// line with another value and returns the number written, a multiple of 8. With `stream` the
// stores bypass the cache, and `dst` must then start on a cache line.
std::uint64_t xorListedLinesAvx2(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                                 std::uint64_t length, const double* values, double first,
                                 bool stream) noexcept;

// The nested uniform scramble (nested_scramble.hpp) of column[0..] in place, eight values at a
// time over the largest multiple of 8 not above `count`; returns that number.
std::uint64_t owenScrambleAvx2(std::uint64_t* column, std::uint64_t count,
                               const OwenKeys& keys) noexcept;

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
// out[0 .. 8 * groups - 1]; returns the number of groups done (all of them). With `stream` and
// `out` on a 32-byte boundary the stores are streamed.
std::uint64_t owenRunAvx2(std::uint64_t* out, std::uint64_t groups, const OwenRunColumn& column,
                          const OwenKeys& keys, bool stream) noexcept;

// out[i] = double((values[i] >> shift) | low) * scale, exact for results of the shift below
// 2^53, two (SSE2) or four (AVX2) at a time from i = 0; returns the number written. `out` may be
// `values` (each vector is read before it is written).
std::uint64_t unitIntervalSse2(const std::uint64_t* values, double* out, std::uint64_t count,
                               int shift, std::uint64_t low, double scale) noexcept;
std::uint64_t unitIntervalAvx2(const std::uint64_t* values, double* out, std::uint64_t count,
                               int shift, std::uint64_t low, double scale) noexcept;

// The same conversion from a column-major block into records (toUnitIntervalRows), of every
// dimension of rows 0 .. r - 1, r the largest multiple of 4 not above `rowCount`; returns r.
std::uint64_t unitIntervalRowsAvx2(const std::uint64_t* block, std::uint64_t columnStride,
                                   std::uint64_t dimCount, std::uint64_t rowCount, double* out,
                                   int shift, std::uint64_t low, double scale) noexcept;

// A Gray-code-order run converted as it is made (grayRunToUnitInterval): with `point` the point
// of index `first`, record i (out[i * dimCount ..]) receives the conversion above of the point of
// index first + i, for i < pointCount, in dimensions 0 .. w - 1, w the largest multiple of 4 not
// above `dimCount`; `point` is left holding the last point in those dimensions. Returns w.
std::uint64_t grayRunUnitAvx2(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                              const std::uint64_t* table, std::uint64_t* point, double* out,
                              int shift, std::uint64_t low, double scale) noexcept;

// A Gray-code run as records (grayRunRecords): with record 0 the point of index `first`, records
// 1 .. pointCount - 1 receive the points of the later indices in dimensions 0 .. w - 1, w as
// above. Returns w.
std::uint64_t grayRunRecordsAvx2(std::uint64_t first, std::uint64_t pointCount,
                                 std::uint64_t dimCount, const std::uint64_t* table,
                                 std::uint64_t* records) noexcept;

// The routines of one path, as the kernels call them: each returns the number of values it did
// from the start (0 where the path has nothing for the job). A path that cannot stream stores
// past the cache has no streamed routines (null).
struct VectorRoutines {
    Isa isa;
    const char* name;
    // xorLines...: dst[j] = src[j] ^ value over whole lines' worth of values; the streamed one
    // needs `dst` on a cache line.
    std::uint64_t (*xorLines)(std::uint64_t* dst, const std::uint64_t* src, std::uint64_t value,
                              std::uint64_t length) noexcept;
    std::uint64_t (*xorLinesStreamed)(std::uint64_t* dst, const std::uint64_t* src,
                                      std::uint64_t value, std::uint64_t length) noexcept;
    std::uint64_t (*zeroLinesStreamed)(void* dst, std::uint64_t length) noexcept;
    std::uint64_t (*convertList)(const double* values, std::uint64_t count, std::uint64_t before,
                                 bool hasBefore, ListChunk& chunk) noexcept;
    std::uint64_t (*consecutiveValues)(const double* values, std::uint64_t count,
                                       double first) noexcept;
    std::uint64_t (*xorListedLines)(std::uint64_t* dst, const std::uint64_t* src,
                                    std::uint64_t value, std::uint64_t length, const double* values,
                                    double first, bool stream) noexcept;
    std::uint64_t (*owenScramble)(std::uint64_t* column, std::uint64_t count,
                                  const OwenKeys& keys) noexcept;
    std::uint64_t (*unitInterval)(const std::uint64_t* values, double* out, std::uint64_t count,
                                  int shift, std::uint64_t low, double scale) noexcept;
    std::uint64_t (*unitIntervalRows)(const std::uint64_t* block, std::uint64_t columnStride,
                                      std::uint64_t dimCount, std::uint64_t rowCount, double* out,
                                      int shift, std::uint64_t low, double scale) noexcept;
    std::uint64_t (*owenRun)(std::uint64_t* out, std::uint64_t groups, const OwenRunColumn& column,
                             const OwenKeys& keys, bool stream) noexcept;
    // The dimensions it did, all of them for every point (0 where the path has no routine).
    std::uint64_t (*grayRunUnit)(std::uint64_t first, std::uint64_t pointCount,
                                 std::uint64_t dimCount, const std::uint64_t* table,
                                 std::uint64_t* point, double* out, int shift, std::uint64_t low,
                                 double scale) noexcept;
    std::uint64_t (*grayRunRecords)(std::uint64_t first, std::uint64_t pointCount,
                                    std::uint64_t dimCount, const std::uint64_t* table,
                                    std::uint64_t* records) noexcept;
    // ndtri over the whole array (normal_quantile_paths.hpp): `count`, or 0 where the path has
    // no routine.
    std::uint64_t (*normalQuantile)(const double* p, double* z, std::uint64_t count) noexcept;
};

// The routines of the active path (activeIsa()).
const VectorRoutines& activeRoutines() noexcept;

}  // namespace sobol::internal
