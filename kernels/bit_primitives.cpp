/*
 * Splits a word into bits, lowest first, and XORs masks over contiguous words, one mask per column
 * in the block form.
 */
#include "kernels/point_kernels.hpp"

namespace sobol {

// Value 6 with length 5 writes 0, 1, 1, 0, 0 and returns 3; higher bits that do not fit are
// dropped.
std::int32_t unpackBits(std::uint64_t value, std::uint8_t* out, std::int32_t length) noexcept {
    std::int32_t written = 0;
    for (; written < length && value != 0; ++written, value >>= 1) {
        out[written] = static_cast<std::uint8_t>(value & 1U);
    }
    const std::int32_t fromBits = written;
    for (; written < length; ++written) {
        out[written] = 0;
    }
    return fromBits;
}

void xorFill(std::uint64_t* target, std::uint64_t mask, std::uint64_t length) noexcept {
    for (std::uint64_t j = 0; j < length; ++j) {
        target[j] ^= mask;
    }
}

// xorStrided is defined inline in the header.

void xorColumns(std::uint64_t* block, const std::uint64_t* masks, std::uint64_t rowCount,
                std::uint64_t colCount) noexcept {
    // Columns are packed without gaps, so column j starts at j * rowCount.
    for (std::uint64_t j = 0; j < colCount; ++j) {
        xorFill(block + j * rowCount, masks[j], rowCount);
    }
}

}  // namespace sobol
