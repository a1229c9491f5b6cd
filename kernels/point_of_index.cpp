#include "kernels/point_kernels.hpp"

namespace sobol {

namespace {

// Only the levels below kMaxLevels of a code select rows.
constexpr std::uint64_t kLevelMask = (std::uint64_t{1} << kMaxLevels) - 1;

void copyPoint(std::uint64_t* dst, std::uint64_t dstStride, const std::uint64_t* src,
               std::uint64_t srcStride, std::uint64_t dimCount) noexcept {
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        dst[k * dstStride] = src[k * srcStride];
    }
}

}  // namespace

void accumulatePoint(DirectionTable table, std::uint64_t dimCount, std::uint64_t code,
                     std::uint64_t* point, std::uint64_t stride) noexcept {
    for (std::uint64_t rest = code & kLevelMask; rest != 0; rest &= rest - 1) {
        const auto level = static_cast<std::uint64_t>(std::countr_zero(rest));
        xorStrided(point, point, table + level * dimCount, dimCount, stride, stride);
    }
}

void stepPoint(DirectionTable table, std::uint64_t dimCount, std::uint64_t codeDiff,
               std::uint64_t* dst, std::uint64_t dstStride, const std::uint64_t* src,
               std::uint64_t srcStride) noexcept {
    std::uint64_t rest = codeDiff & kLevelMask;
    if (rest == 0) {
        copyPoint(dst, dstStride, src, srcStride, dimCount);
        return;
    }
    // The first row goes from the source straight into the destination; the rest in place.
    const auto first = static_cast<std::uint64_t>(std::countr_zero(rest));
    xorStrided(dst, src, table + first * dimCount, dimCount, dstStride, srcStride);
    accumulatePoint(table, dimCount, rest & (rest - 1), dst, dstStride);
}

void pointForIndex(std::uint64_t index, std::uint64_t dimCount, DirectionTable table, bool useGray,
                   std::uint64_t* point) noexcept {
    accumulatePoint(table, dimCount, useGray ? grayCode(index) : index, point, 1);
}

}  // namespace sobol
