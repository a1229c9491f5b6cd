// Columns into rows, a tile of 8 rows by 8 steps at a time, streamed past the cache when asked
// (row_tiles.cpp): the last pass of BrownianMotion::transformColumns.
#pragma once

#include <cstdint>

namespace sobol::internal {

// out[i * rowStride + j] = columns[j * columnStride + i] for i < 8 and j < 8. With `stream`, each
// row's 8 values go out in streamed stores where the processor has them (SSE2) and they are one
// whole cache line (64-byte aligned); otherwise in plain stores. `columns` lies on a 16-byte
// boundary and columnStride is even.
void storeTile(const double* columns, std::uint64_t columnStride, double* out,
               std::uint64_t rowStride, bool stream) noexcept;

// Orders the calling thread's streamed stores before its later ones (nothing without SSE2).
void fenceTiles() noexcept;

}  // namespace sobol::internal
