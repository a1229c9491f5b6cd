/*
 * Builds the direction table of an interlaced set by regrouping the columns of an ordinary one.
 * Each requested output dimension is expanded into its run of input dimensions,
 * DirectionNumbers::table supplies their matrices, and interlaceDigits merges every run into one
 * column. That kernel works on column-major point blocks, so the table is transposed on the way in
 * and again on the way out. Nothing is kept between calls.
 */
#include "directions/interlacing.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sobol {

namespace {

void checkOrder(std::uint64_t order) {
    if (order == 0 || order > kMaxInterlaceOrder) {
        throw std::invalid_argument("an interlacing order is 1 to 8, not " + std::to_string(order));
    }
}

}  // namespace

std::uint64_t interlacedDimensionCount(const DirectionNumbers& numbers,
                                       std::uint64_t order) noexcept {
    // The order is tested before the division, so 0 never divides. Input dimensions that don't
    // fill a whole group are dropped: 7 dimensions at order 2 give 3.
    return order == 0 || order > kMaxInterlaceOrder ? 0 : numbers.dimensionCount() / order;
}

std::uint32_t interlacedRowCount(const DirectionNumbers& numbers, std::uint64_t order) noexcept {
    if (order == 0 || order > kMaxInterlaceOrder) {
        return 0;
    }
    // The product is at most 8 * 64 = 512, so the cap at 64 is what makes the narrowing cast
    // lossless.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kMaxTableLevels, order * numbers.rowCount()));
}

std::vector<std::uint64_t> interlacedInputs(std::span<const std::uint64_t> dimensions,
                                            std::uint64_t order) {
    checkOrder(order);
    std::vector<std::uint64_t> inputs;
    inputs.reserve(dimensions.size() * order);
    for (const std::uint64_t j : dimensions) {
        for (std::uint64_t a = 1; a <= order; ++a) {
            // Needs j >= 1, since j - 1 would wrap at 0; interlacedTable checks this first. Order
            // 2 and j = 3 give inputs 5 and 6.
            inputs.push_back(order * (j - 1) + a);
        }
    }
    return inputs;
}

std::vector<std::uint64_t> interlacedTable(const DirectionNumbers& numbers,
                                           std::span<const std::uint64_t> dimensions,
                                           std::uint32_t levels, std::uint64_t order) {
    checkOrder(order);
    const std::uint64_t available = interlacedDimensionCount(numbers, order);
    for (const std::uint64_t j : dimensions) {
        if (j == 0 || j > available) {
            throw std::invalid_argument("dimension " + std::to_string(j) +
                                        " of the interlacing of order " + std::to_string(order) +
                                        " is not between 1 and " + std::to_string(available));
        }
    }
    if (order == 1) {
        return numbers.table(dimensions, levels);
    }
    const std::vector<std::uint64_t> inputs = interlacedInputs(dimensions, order);
    const std::vector<std::uint64_t> rows = numbers.table(inputs, levels);
    // The levels as the points of a column-major block, interlaced, and back into rows.
    const std::uint64_t inCount = inputs.size();
    const std::uint64_t outCount = dimensions.size();
    std::vector<std::uint64_t> block(rows.size());
    for (std::uint64_t b = 0; b < levels; ++b) {
        for (std::uint64_t c = 0; c < inCount; ++c) {
            // Level b plays the part of point b: with 32 levels, column 1 of the table starts at
            // block[32].
            block[b + c * levels] = rows[b * inCount + c];
        }
    }
    std::vector<std::uint64_t> interlaced(levels * outCount);
    interlaceDigits(levels, outCount, order, block.data(), interlaced.data());
    std::vector<std::uint64_t> table(levels * outCount);
    for (std::uint64_t b = 0; b < levels; ++b) {
        for (std::uint64_t k = 0; k < outCount; ++k) {
            table[b * outCount + k] = interlaced[b + k * levels];
        }
    }
    return table;
}

std::vector<std::uint64_t> interlacedTable(const DirectionNumbers& numbers, std::uint64_t dimCount,
                                           std::uint32_t levels, std::uint64_t order) {
    std::vector<std::uint64_t> dimensions(dimCount);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        dimensions[k] = k + 1;
    }
    // Refused here because the list form would find nothing to check in an empty list.
    if (dimCount == 0) {
        throw std::invalid_argument("a table needs at least one dimension");
    }
    return interlacedTable(numbers, dimensions, levels, order);
}

}  // namespace sobol
