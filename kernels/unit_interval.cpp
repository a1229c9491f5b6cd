#include "kernels/unit_interval.hpp"

#include <cmath>
#include <cstring>

#include "kernels/internal/codes.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol {

namespace {

// Each value becomes the integer u = (v >> shift) | low, below 2^53, then u * scale: the top
// `bits` bits over 2^bits, or for the open interval (top c bits) * 2 + 1 over 2^(c + 1), the bit
// below the top c overwritten by the 1.
struct Conversion {
    int shift;
    std::uint64_t low;
    double scale;

    Conversion(unsigned bits, Interval interval) noexcept
        : shift(0), low(interval == Interval::kOpen ? 1 : 0), scale(0) {
        const bool open = interval == Interval::kOpen;
        const int cell = open && bits > 52 ? 52 : static_cast<int>(bits);
        shift = open ? 63 - cell : 64 - cell;
        scale = std::ldexp(1.0, open ? -(cell + 1) : -cell);
    }

    double operator()(std::uint64_t v) const noexcept {
        return static_cast<double>((v >> shift) | low) * scale;
    }
};

}  // namespace

void toUnitInterval(const std::uint64_t* values, double* out, std::uint64_t count, unsigned bits,
                    Interval interval) noexcept {
    const Conversion convert(bits, interval);
    const int shift = convert.shift;
    const std::uint64_t low = convert.low;
    const double scale = convert.scale;

    std::uint64_t i = internal::kUnitInterval.active()(values, out, count, shift, low, scale);
    // Through memcpy: `out` may hold the very bytes of `values`.
    for (; i < count; ++i) {
        std::uint64_t v = 0;
        std::memcpy(&v, values + i, sizeof v);
        const double d = convert(v);
        std::memcpy(out + i, &d, sizeof d);
    }
}

void toUnitIntervalRows(const std::uint64_t* block, std::uint64_t columnStride,
                        std::uint64_t dimCount, std::uint64_t rowCount, double* out, unsigned bits,
                        Interval interval) noexcept {
    if (rowCount == 0 || dimCount == 0) {
        return;
    }
    const Conversion convert(bits, interval);
    std::uint64_t i = internal::kUnitIntervalRows.active()(
        block, columnStride, dimCount, rowCount, out, convert.shift, convert.low, convert.scale);
    for (; i < rowCount; ++i) {
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            out[i * dimCount + k] = convert(block[i + k * columnStride]);
        }
    }
}

// The vector routine takes the dimensions of whole vectors; the rest go point by point here,
// each point from the one before it as in grayRun.
void grayRunToUnitInterval(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                           DirectionTable table, std::uint64_t* point, double* out, unsigned bits,
                           Interval interval) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const Conversion convert(bits, interval);
    accumulatePoint(table, dimCount, grayCode(first), point, 1);
    const std::uint64_t done = internal::kGrayRunUnit.active()(
        first, pointCount, dimCount, table, point, out, convert.shift, convert.low, convert.scale);
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        if (i != 0) {
            const std::uint64_t* row = table + internal::grayStepRow(first + i) * dimCount;
            for (std::uint64_t k = done; k < dimCount; ++k) {
                point[k] ^= row[k];
            }
        }
        double* const record = out + i * dimCount;
        for (std::uint64_t k = done; k < dimCount; ++k) {
            record[k] = convert(point[k]);
        }
    }
}

}  // namespace sobol
