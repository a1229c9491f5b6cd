#include "kernels/scrambling.hpp"

#include <bit>

#include "kernels/internal/nested_scramble.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol {

namespace {

// ---------------------------------------------------------------------------------------------
// Nested uniform scrambling on 32-bit halves (the construction is stated at the declaration)
// ---------------------------------------------------------------------------------------------

constexpr std::uint64_t kOwenCounter = 64;  // words 64 and 65 of a dimension's stream

using internal::OwenKeys;

OwenKeys owenKeys(std::uint64_t seed, std::uint64_t dimension) noexcept {
    const std::uint64_t first = randomWord(seed, dimension, kOwenCounter);
    const std::uint64_t second = randomWord(seed, dimension, kOwenCounter + 1);
    return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(first >> 32U) | 1U,
            static_cast<std::uint32_t>(second), static_cast<std::uint32_t>(second >> 32U)};
}

void owenColumn(std::uint64_t* column, std::uint64_t count, const OwenKeys& keys,
                const internal::VectorRoutines& path) noexcept {
    std::uint64_t j = path.owenScramble(column, count, keys);
    for (; j < count; ++j) {
        column[j] = internal::owenValue(column[j], keys);
    }
}

// ---------------------------------------------------------------------------------------------
// Linear matrix scrambling
// ---------------------------------------------------------------------------------------------

constexpr unsigned kNibbles = 16;

// The matrix of one dimension as sixteen tables, one per nibble of the input: entry [g][t] is
// the XOR of the columns of the set bits of t at bits 4g..4g+3.
void matrixTables(std::uint64_t seed, std::uint64_t dimension,
                  std::uint64_t (&tables)[kNibbles][16]) noexcept {
    const std::uint64_t key = dimensionKey(seed, dimension);
    for (unsigned g = 0; g < kNibbles; ++g) {
        std::uint64_t columns[4];
        for (unsigned t = 0; t < 4; ++t) {
            const unsigned bit = 4 * g + t;  // digit 64 - bit: stream word 63 - bit
            const std::uint64_t word = mix64(key + (64 - bit) * kGoldenGamma);
            columns[t] = (std::uint64_t{1} << bit) | (word & ((std::uint64_t{1} << bit) - 1));
        }
        tables[g][0] = 0;
        for (unsigned t = 1; t < 16; ++t) {
            tables[g][t] = tables[g][t & (t - 1)] ^ columns[std::countr_zero(t)];
        }
    }
}

}  // namespace

void digitalShiftWords(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t dimCount,
                       std::uint64_t* words) noexcept {
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        words[k] = dimensionKey(seed, dimensions[k]);
    }
}

void scrambleTable(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t levels,
                   std::uint64_t dimCount, DirectionTable table,
                   std::uint64_t* scrambled) noexcept {
    if (levels == 0) {
        return;
    }
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        std::uint64_t tables[kNibbles][16];
        matrixTables(seed, dimensions[k], tables);
        for (std::uint64_t b = 0; b < levels; ++b) {
            const std::uint64_t v = table[b * dimCount + k];
            std::uint64_t out = 0;
            for (unsigned g = 0; g < kNibbles; ++g) {
                out ^= tables[g][(v >> (4 * g)) & 15U];
            }
            scrambled[b * dimCount + k] = out;
        }
    }
}

void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block) noexcept {
    owenScramble(seed, dimensions, pointCount, dimCount, block, pointCount);
}

void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block, std::uint64_t columnStride) noexcept {
    if (pointCount == 0) {
        return;
    }
    const internal::VectorRoutines& path = internal::activeRoutines();
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        owenColumn(block + k * columnStride, pointCount, owenKeys(seed, dimensions[k]), path);
    }
}

}  // namespace sobol
