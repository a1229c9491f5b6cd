// The reference for the module's bit matrix: each element by its definition, bit by bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace sobol_test {

// The bits of the doubles 1.0 and 0.0: elements are compared as bit patterns, so that the host's
// poison and -0.0 never pass for a value.
inline constexpr std::uint64_t kOneBits = 0x3FF0000000000000;
inline constexpr std::uint64_t kZeroBits = 0;

// Element (i, j) of the N-by-N bit matrix of `directions` (N of them): bit N-1-i of number j,
// zero from bit 64 on.
inline std::uint64_t bitMatrixBits(std::span<const std::uint64_t> directions, std::uint64_t i,
                                   std::uint64_t j) {
    const std::uint64_t bit = directions.size() - 1 - i;
    return bit < 64 && ((directions[j] >> bit) & 1U) != 0 ? kOneBits : kZeroBits;
}

// "" when the N * N column-major elements of 8 bytes at `elements` (element (i, j) at i + j * N)
// are the bit matrix of `directions`; otherwise names the first element that differs.
inline std::string bitMatrixMismatch(const void* elements,
                                     std::span<const std::uint64_t> directions) {
    const std::uint64_t n = directions.size();
    const auto* bytes = static_cast<const unsigned char*>(elements);
    for (std::uint64_t j = 0; j < n; ++j) {
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, bytes + 8 * (i + j * n), sizeof bits);
            if (bits != bitMatrixBits(directions, i, j)) {
                return "row " + std::to_string(i) + " column " + std::to_string(j) + " has bits " +
                       std::to_string(bits);
            }
        }
    }
    return "";
}

}  // namespace sobol_test
