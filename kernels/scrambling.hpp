// Randomized Sobol points: seeded digital shifts, linear matrix scrambling and nested uniform
// scrambling, as plain functions over caller-owned memory (the conventions of
// kernels/point_kernels.hpp: DirectionTable, PointBlock, counts in elements).
//
// Seeds. Every random bit below derives from a 64-bit seed and a dimension's number in the
// direction set (1-based: dimension 1 is the first column of the full set), through the
// counter-based mixing function randomWord(). Column k of a call is randomized by the seed and
// dimensions[k] alone: nothing depends on how many dimensions a call asks for, the index range,
// the kernel that made the points, the block size, the column stride or the thread count. So
// dimensions 5..10 of a ten-dimension run equal a run of only those six dimensions, and a run
// split into pieces (by blocks, shards or threads) equals the whole run. The derivation is fixed:
// a stored seed gives the same points in every later version (pinned by a compatibility test).
//
// The usual combinations:
//   shift      digitalShiftWords() as the starting content (slot 0) of any kernel.
//   lms        scrambleTable(), then any kernel with a zero starting content.
//   lms+shift  scrambleTable(), then any kernel with the shift words as starting content.
//   owen       any kernel with a zero starting content, then owenScramble() over the block;
//              or owenScrambledRun(), the two in one pass.
// Each keeps the net property of the points it randomizes: the first 2^m points of a Sobol
// sequence still put one point in every elementary interval of volume 2^-m.
#pragma once

#include <cstdint>

#include "kernels/point_kernels.hpp"

namespace sobol {

// ---------------------------------------------------------------------------------------------
// The mixing function (constexpr, so that callers and tests can see every word it gives)
// ---------------------------------------------------------------------------------------------

// The odd constant 2^64 / golden ratio that spaces the counters of the streams below.
inline constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ULL;

// A bijective 64-bit finalizer with full avalanche: two xorshift-multiply rounds and a final
// xorshift (the output function of the splitmix64 generator).
constexpr std::uint64_t mix64(std::uint64_t z) noexcept {
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31U);
}

// The key of one dimension under one seed: mix64(mix64(seed) + mix64(dimension * kGoldenGamma)),
// which is also that dimension's digital shift word. The seed and the dimension are each mixed
// before they meet, so that no arithmetic relation between two seeds carries the keys of one
// onto the keys of other dimensions of the other (as seed + dimension * kGoldenGamma alone would:
// seed s + k * kGoldenGamma would give dimension d the key of dimension d + k under seed s).
constexpr std::uint64_t dimensionKey(std::uint64_t seed, std::uint64_t dimension) noexcept {
    return mix64(mix64(seed) + mix64(dimension * kGoldenGamma));
}

// Word `counter` of the stream of one dimension: mix64(dimensionKey(seed, dimension) +
// (counter + 1) * kGoldenGamma), a splitmix64 stream started at the dimension's key. The
// randomizations take disjoint counters: the linear matrix scramble counters 0..63 (the column
// of digit i is word i - 1), the nested uniform scramble counters 64 and 65.
constexpr std::uint64_t randomWord(std::uint64_t seed, std::uint64_t dimension,
                                   std::uint64_t counter) noexcept {
    return mix64(dimensionKey(seed, dimension) + (counter + 1) * kGoldenGamma);
}

// ---------------------------------------------------------------------------------------------
// Randomizations (scrambling.cpp)
// ---------------------------------------------------------------------------------------------

// Digital shift: words[k] = dimensionKey(seed, dimensions[k]) for k = 0..dimCount-1, uniform
// 64-bit words to use as the starting content of a kernel (slot 0, or a point vector), which
// every point of the run then carries. `words` may be the same memory as `dimensions`.
// Requires: `dimensions` and `words` hold `dimCount` values. `dimCount` 0 touches nothing.
void digitalShiftWords(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t dimCount,
                       std::uint64_t* words) noexcept;

// Linear matrix scrambling of a direction table: for each column k and each level b < `levels`,
//   scrambled[b * dimCount + k] = M_k * table[b * dimCount + k]
// over GF(2), with the bits of a number as a column of digits (digit 1 is bit 63, digit 64 is
// bit 0). M_k is a random lower-triangular 64 x 64 bit matrix with unit diagonal in digit order:
// digit i of the result is digit i of the number XOR a random combination of its digits 1..i-1.
// Its column for digit i (bit p = 64 - i) is the word with bit p set, the bits below p those of
// randomWord(seed, dimensions[k], i - 1), and no bit above p; M_k * v is the XOR of the columns
// of the set bits of v. Each point of the scrambled table is M_k times the plain point, so every
// kernel makes scrambled points at full speed; the matrix is invertible and keeps the leading
// digits of a point a function of the same leading digits, which keeps the net property. The
// table has `dimCount` numbers per row and rows 0..levels-1 are read. `scrambled` may be `table`
// (in place); otherwise the two share no element.
// Requires: both hold levels * dimCount values, `dimensions` holds dimCount values. A `levels`
// or `dimCount` of 0 touches nothing.
void scrambleTable(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t levels,
                   std::uint64_t dimCount, DirectionTable table, std::uint64_t* scrambled) noexcept;

// Nested uniform scrambling of a block in place: every value v of column k (points
// 0..pointCount-1) becomes a value whose digit j is digit j of v XOR a random bit that depends
// only on the seed, dimensions[k] and digits 1..j-1 of v (digit 1 is bit 63). Values that share
// their first j digits keep sharing exactly those; the map is a bijection of the 64-bit values,
// so a block's points stay distinct and every elementary interval keeps its count of points.
// Scrambled plain points (zero starting content) already carry a shift's randomness: digit 1 is
// flipped by a random bit of its own.
//
// Construction (nested on 32-bit halves). Write r for v with its bits reversed, so that digit i
// is bit i - 1 of r, and split r into h (digits 1..32) and l (digits 33..64), each with its first
// digit in bit 0. A 32-bit permutation whose output bit b is bit b of x XOR a function of bits
// 0..b-1 of x alone (adding, multiplying by an odd number and x ^= x * even carry only upward):
//   P(x; a, m):  x += a; x *= m; x ^= x * 0x2E6B1F94; x ^= x * 0xD3A98E72   (mod 2^32)
// and a 32-bit xorshift-multiply finalizer with full avalanche:
//   F(x):  x ^= x >> 16; x *= 0x21F0AAAD; x ^= x >> 15; x *= 0x735A2D97; x ^= x >> 15.
// With the column's keys (a0, m0) = the low and high half of randomWord(seed, dimension, 64)
// (m0 made odd) and (c0, c1) = the halves of word 65:
//   h' = P(h; a0, m0),   l' = P(l; F(h ^ c0), F(h ^ c1) | 1),
// and the result is h', l' with their bits reversed back. Within each half the random bit of a
// digit is a function of the digits before it, and the low half's permutation is keyed by all 32
// leading digits: the map is exactly nested, so it keeps every elementary interval.
// Randomness over seeds, the statistical checks that it passes (beside an exact construction)
// and the cost per value: docs/randomization.md.
//
// The block is column-major (dimension k of point i at block[i + k * pointCount]).
// Requires: `block` holds pointCount * dimCount values, `dimensions` holds dimCount values.
// A `pointCount` or `dimCount` of 0 touches nothing.
void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block) noexcept;

// The same over columns `columnStride` apart (a BLAS leading dimension): dimension k of point i
// at block[i + k * columnStride]. Only points 0..pointCount-1 of each column are read and
// written; the elements between the end of one column and the start of the next are never
// touched. A sub-range of rows is scrambled by passing its first row's address.
// Requires: columnStride >= pointCount; the elements block[i + k * columnStride] for i <
// pointCount, k < dimCount exist; `dimensions` holds dimCount values. A `pointCount` or
// `dimCount` of 0 touches nothing.
void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block, std::uint64_t columnStride) noexcept;

// Owen-scrambled points of a run in one pass: slot i of `block` (column stride `columnStride`)
// receives the nested uniform scramble above of the point of index first + i, in standard order
// (or with `useGray`, Gray-code order), so the block ends as after stridedRun or grayRun of the
// same indices and then owenScramble; but the points are made and scrambled in registers and
// each value is stored once. `firstPoint` (a point vector) holds the point of index `first`
// with the run's starting content: for `first` 0 the starting content itself, otherwise that
// content with pointForIndex(first, ...) applied. With `streaming`, whole 64-byte lines go out
// in streamed stores where the active path has them, and the caller calls streamingFence()
// before the block is handed on. Reads table rows 0..h, h the highest row that a code of the
// run selects (rows at and above kMaxLevels select nothing).
// Requires: first + pointCount - 1 does not pass 2^64 - 1; the table holds rows 0..h;
// `dimensions` and `firstPoint` hold dimCount values; columnStride >= pointCount and the
// elements block[i + k * columnStride] for i < pointCount, k < dimCount exist. A `pointCount`
// or `dimCount` of 0 touches nothing.
void owenScrambledRun(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t first,
                      std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                      bool useGray, const std::uint64_t* firstPoint, PointBlock block,
                      std::uint64_t columnStride, bool streaming) noexcept;

}  // namespace sobol
