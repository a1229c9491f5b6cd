// Digit interlacing of points (interlacing.cpp): higher-order digital nets from ordinary ones.
#pragma once

#include <cstdint>

namespace sobol {

// The most input coordinates that one interlaced coordinate takes.
inline constexpr std::uint64_t kMaxInterlaceOrder = 8;

// Interlacing of order A = `order` of a column-major block (dimension k of point i at
// in[i + k * pointCount], A * dimCount columns): output column j of point i is the word whose
// digit l (l = 1..64, digit 1 in bit 63) is digit ceil(l / A) of input column A j + (l - 1) mod A
// of point i. Digits of an input past the 64 output digits (digit 64 / A onwards, rounded up)
// are not read; order 1 copies the block.
//   out[i + j * pointCount] = interlace(in[i + (A j + a) * pointCount], a = 0..A-1)
// Requires: 1 <= order <= kMaxInterlaceOrder; `in` holds pointCount * order * dimCount values
// and `out` pointCount * dimCount, sharing no element. A `pointCount` or `dimCount` of 0 touches
// nothing.
void interlaceDigits(std::uint64_t pointCount, std::uint64_t dimCount, std::uint64_t order,
                     const std::uint64_t* in, std::uint64_t* out) noexcept;

}  // namespace sobol
