// Higher-order digital nets: the generating matrices of a set's dimensions interlaced.
//
// Interlacing of order A (1 to kMaxInterlaceOrder) makes output dimension j (from 1) of input
// dimensions A(j-1)+1 .. Aj: digit l of an output coordinate (l = 1, 2, ..., digit 1 leading) is
// digit ceil(l / A) of input dimension A(j-1) + ((l-1) mod A) + 1. Digits are interlaced column
// by column of the generating matrices, so the interlaced matrices give the interlaced points:
// any kernel makes them from the table. The set interlaced has floor(dimensionCount() / A)
// dimensions, the same columns, and its top 64 digits are kept (min(64, A r) rows).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/interlacing.hpp"

namespace sobol {

// The dimensions of `numbers` interlaced with `order` (0 for an order out of 1..8).
std::uint64_t interlacedDimensionCount(const DirectionNumbers& numbers,
                                       std::uint64_t order) noexcept;

// The rows of the interlaced matrices: min(64, order * numbers.rowCount()) (0 for an order out
// of 1..8).
std::uint32_t interlacedRowCount(const DirectionNumbers& numbers, std::uint64_t order) noexcept;

// The input dimensions of the listed output dimensions: A(j-1)+1 .. Aj for each j, in order.
std::vector<std::uint64_t> interlacedInputs(std::span<const std::uint64_t> dimensions,
                                            std::uint64_t order);

// A DirectionTable of `levels` rows for the listed output dimensions (1-based) of the order-A
// interlacing: row b, column k holds column b of the interlaced matrix of dimensions[k]. Order 1
// is numbers.table(dimensions, levels). Throws std::invalid_argument for an order out of 1..8,
// an output dimension past interlacedDimensionCount(), or what numbers.table refuses.
std::vector<std::uint64_t> interlacedTable(const DirectionNumbers& numbers,
                                           std::span<const std::uint64_t> dimensions,
                                           std::uint32_t levels, std::uint64_t order);

// The same for output dimensions 1..dimCount: the generating matrices of the interlaced set.
std::vector<std::uint64_t> interlacedTable(const DirectionNumbers& numbers, std::uint64_t dimCount,
                                           std::uint32_t levels, std::uint64_t order);

}  // namespace sobol
