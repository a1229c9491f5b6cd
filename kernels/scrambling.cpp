#include "kernels/scrambling.hpp"

#include <algorithm>
#include <bit>

#include "kernels/internal/codes.hpp"
#include "kernels/internal/nested_scramble.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol {

namespace {

using internal::indexCode;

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
                internal::OwenScramble scramble) noexcept {
    std::uint64_t j = scramble(column, count, keys);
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

// ---------------------------------------------------------------------------------------------
// Owen-scrambled runs
// ---------------------------------------------------------------------------------------------

// The XOR of the rows of column k that `code` selects (rows below kMaxLevels).
std::uint64_t rowsOf(DirectionTable table, std::uint64_t dimCount, std::uint64_t k,
                     std::uint64_t code) noexcept {
    std::uint64_t sum = 0;
    for (code &= internal::kCappedLevels; code != 0; code &= code - 1) {
        sum ^= table[static_cast<std::uint64_t>(std::countr_zero(code)) * dimCount + k];
    }
    return sum;
}

// The halves of a point's reversed bits, as the scramble takes them: h, then l.
void reversedHalves(std::uint64_t point, std::uint32_t& high, std::uint32_t& low) noexcept {
    const std::uint64_t r = internal::reverseBits(point);
    high = static_cast<std::uint32_t>(r);
    low = static_cast<std::uint32_t>(r >> 32U);
}

// Whether some x in [low, high] has exactly t trailing zeros (t < 62, high < 2^62).
bool hasTrailingZeros(std::uint64_t low, std::uint64_t high, unsigned t) noexcept {
    const std::uint64_t period = std::uint64_t{2} << t;
    std::uint64_t x = low / period * period + (period >> 1U);  // the first such x from low's period
    if (x < low) {
        x += period;
    }
    return x <= high;
}

// The run's groups g0 .. g0 + groups - 1 of eight points in the vector path's form, for column
// k: what each point adds to the first of its group (into `run`), and what each group adds to
// the one before it (steps[t] for a group whose number plus one has t trailing zeros, which
// `run` then points to). Only the steps that the run takes from one of its groups to the next
// are made, so that only rows that the run's codes select are read (a step changes the code in
// rows that one of its two ends selects).
struct RunSteps {
    std::uint32_t stepHigh[64] = {};
    std::uint32_t stepLow[64] = {};

    RunSteps(DirectionTable table, std::uint64_t dimCount, std::uint64_t k, bool useGray,
             std::uint64_t g0, std::uint64_t groups, internal::OwenRunColumn& run) noexcept {
        static constexpr unsigned kLanes[8] = {0, 1, 4, 5, 2, 3, 6, 7};
        for (unsigned lane = 0; lane < 8; ++lane) {
            reversedHalves(rowsOf(table, dimCount, k, indexCode(kLanes[lane], useGray)),
                           run.offsetHigh[lane], run.offsetLow[lane]);
        }
        run.group = g0;
        run.stepHigh = stepHigh;
        run.stepLow = stepLow;
        // From group g to g + 1 the index code changes in the rows of code(8 g) ^ code(8 g + 8),
        // which depends on t alone: rows 3..3 + t, or in Gray-code order rows 2 and 3 + t.
        for (unsigned t = 0; groups > 1 && t < 62; ++t) {
            if (!hasTrailingZeros(g0 + 1, g0 + groups - 1, t)) {
                continue;
            }
            const std::uint64_t g = (std::uint64_t{1} << t) - 1;
            const std::uint64_t change = indexCode(8 * g, useGray) ^ indexCode(8 * g + 8, useGray);
            reversedHalves(rowsOf(table, dimCount, k, change), stepHigh[t], stepLow[t]);
        }
    }
};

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
    const internal::OwenScramble scramble = internal::kOwenScramble.active();
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        owenColumn(block + k * columnStride, pointCount, owenKeys(seed, dimensions[k]), scramble);
    }
}

void owenScrambledRun(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t first,
                      std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                      bool useGray, const std::uint64_t* firstPoint, PointBlock block,
                      std::uint64_t columnStride, bool streaming) noexcept {
    if (pointCount == 0) {
        return;
    }
    // Slots [0, head) and [head + 8 * groups, pointCount) go point by point.
    const std::uint64_t head = std::min((8 - first % 8) % 8, pointCount);
    const std::uint64_t groups = (pointCount - head) / 8;
    const std::uint64_t g0 = (first + head) / 8;
    const internal::OwenRun owenRun = internal::kOwenRun.active();
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        const OwenKeys keys = owenKeys(seed, dimensions[k]);
        std::uint64_t* column = block + k * columnStride;
        std::uint64_t point = firstPoint[k];
        std::uint64_t i = 0;
        // The point of slot i is `point`; the next is made only where there is a next slot.
        const auto byPoint = [&](std::uint64_t end) {
            for (; i < end; ++i) {
                column[i] = internal::owenValue(point, keys);
                if (i + 1 < pointCount) {
                    point ^=
                        rowsOf(table, dimCount, k,
                               indexCode(first + i, useGray) ^ indexCode(first + i + 1, useGray));
                }
            }
        };
        byPoint(head);
        if (groups != 0) {
            internal::OwenRunColumn run{};
            const RunSteps steps(table, dimCount, k, useGray, g0, groups, run);
            reversedHalves(point, run.baseHigh, run.baseLow);
            const std::uint64_t done = owenRun(column + head, groups, run, keys, streaming);
            if (done != 0) {
                const std::uint64_t end = head + 8 * done;
                if (end < pointCount) {
                    point ^=
                        rowsOf(table, dimCount, k,
                               indexCode(first + head, useGray) ^ indexCode(first + end, useGray));
                }
                i = end;
            }
        }
        byPoint(pointCount);
    }
}

}  // namespace sobol
