#include "paths/internal/row_tiles.hpp"

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define SOBOL_PATHS_SSE2 1
#endif

namespace sobol::internal {

#if defined(SOBOL_PATHS_SSE2)

// Each 2 x 2 block of the tile by two loads and two unpacks: rows i and i + 1 of columns j and
// j + 1 become columns j and j + 1 of rows i and i + 1.
void storeTile(const double* columns, std::uint64_t columnStride, double* out,
               std::uint64_t rowStride, bool stream) noexcept {
    for (std::uint64_t i = 0; i < 8; i += 2) {
        double* first = out + i * rowStride;
        double* second = first + rowStride;
        // A streamed store of part of a line costs a line's write: only whole lines stream.
        const bool streamFirst = stream && reinterpret_cast<std::uintptr_t>(first) % 64 == 0;
        const bool streamSecond = stream && reinterpret_cast<std::uintptr_t>(second) % 64 == 0;
        for (std::uint64_t j = 0; j < 8; j += 2) {
            const __m128d a = _mm_load_pd(columns + j * columnStride + i);
            const __m128d b = _mm_load_pd(columns + (j + 1) * columnStride + i);
            const __m128d low = _mm_unpacklo_pd(a, b);   // row i, columns j and j + 1
            const __m128d high = _mm_unpackhi_pd(a, b);  // row i + 1
            if (streamFirst) {
                _mm_stream_pd(first + j, low);
            } else {
                _mm_storeu_pd(first + j, low);
            }
            if (streamSecond) {
                _mm_stream_pd(second + j, high);
            } else {
                _mm_storeu_pd(second + j, high);
            }
        }
    }
}

void fenceTiles() noexcept {
    _mm_sfence();
}

#else

void storeTile(const double* columns, std::uint64_t columnStride, double* out,
               std::uint64_t rowStride, bool /*stream*/) noexcept {
    for (std::uint64_t i = 0; i < 8; ++i) {
        for (std::uint64_t j = 0; j < 8; ++j) {
            out[i * rowStride + j] = columns[j * columnStride + i];
        }
    }
}

void fenceTiles() noexcept {}

#endif

}  // namespace sobol::internal
