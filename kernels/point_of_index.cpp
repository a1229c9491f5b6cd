#include "kernels/point_kernels.hpp"

#include "kernels/internal/codes.hpp"

namespace sobol {

namespace {

// G dimensions of the point from dimension `first` on (dst and src already offset to it): read
// from `src` once, every row that `code` selects XORed in while they sit in a point vector of
// G values, written to `dst` once. A point of many dimensions `stride` values apart is so read
// and written once, not once for every row.
template <std::uint64_t G>
void applyRows(DirectionTable table, std::uint64_t first, std::uint64_t dimCount,
               std::uint64_t code, std::uint64_t* dst, std::uint64_t dstStride,
               const std::uint64_t* src, std::uint64_t srcStride) noexcept {
    std::uint64_t point[G];
    for (std::uint64_t g = 0; g < G; ++g) {
        point[g] = src[g * srcStride];
    }
    for (; code != 0; code &= code - 1) {
        const auto level = static_cast<std::uint64_t>(std::countr_zero(code));
        xorStrided(point, point, table + level * dimCount + first, G, 1, 1);
    }
    for (std::uint64_t g = 0; g < G; ++g) {
        dst[g * dstStride] = point[g];
    }
}

// dst = src XOR the rows of `code` (a code of 0 copies). `dst` is `src` with the same stride,
// or shares no element with it. A point vector in place (stride 1, the common case of short
// points) goes row by row over the whole vector, which vectorises; anything else four
// dimensions at a time.
void applyRowsByGroups(DirectionTable table, std::uint64_t dimCount, std::uint64_t code,
                       std::uint64_t* dst, std::uint64_t dstStride, const std::uint64_t* src,
                       std::uint64_t srcStride) noexcept {
    if (dst == src && dstStride == 1 && srcStride == 1) {
        for (; code != 0; code &= code - 1) {
            const auto level = static_cast<std::uint64_t>(std::countr_zero(code));
            xorStrided(dst, dst, table + level * dimCount, dimCount, 1, 1);
        }
        return;
    }
    // The table is offset only where a row is read: with no row selected it may be null.
    std::uint64_t k = 0;
    for (; k + 4 <= dimCount; k += 4) {
        applyRows<4>(table, k, dimCount, code, dst + k * dstStride, dstStride, src + k * srcStride,
                     srcStride);
    }
    if (((dimCount - k) & 2U) != 0) {
        applyRows<2>(table, k, dimCount, code, dst + k * dstStride, dstStride, src + k * srcStride,
                     srcStride);
        k += 2;
    }
    if (((dimCount - k) & 1U) != 0) {
        applyRows<1>(table, k, dimCount, code, dst + k * dstStride, dstStride, src + k * srcStride,
                     srcStride);
    }
}

}  // namespace

// Both walk the point a few dimensions at a time and apply every selected row, in ascending
// order of level, to those dimensions before moving on: the same values as row after row over
// the whole point, with one pass over the point instead of one per row.
void accumulatePoint(DirectionTable table, std::uint64_t dimCount, std::uint64_t code,
                     std::uint64_t* point, std::uint64_t stride) noexcept {
    const std::uint64_t rest = code & internal::kCappedLevels;
    if (rest == 0) {
        return;  // neither the table nor the point is touched
    }
    applyRowsByGroups(table, dimCount, rest, point, stride, point, stride);
}

// The selected rows go from the source straight into the destination; with none selected this
// is the copy.
void stepPoint(DirectionTable table, std::uint64_t dimCount, std::uint64_t codeDiff,
               std::uint64_t* dst, std::uint64_t dstStride, const std::uint64_t* src,
               std::uint64_t srcStride) noexcept {
    applyRowsByGroups(table, dimCount, codeDiff & internal::kCappedLevels, dst, dstStride, src,
                      srcStride);
}

void pointForIndex(std::uint64_t index, std::uint64_t dimCount, DirectionTable table, bool useGray,
                   std::uint64_t* point) noexcept {
    accumulatePoint(table, dimCount, internal::indexCode(index, useGray), point, 1);
}

}  // namespace sobol
