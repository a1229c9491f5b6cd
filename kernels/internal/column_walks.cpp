#include "kernels/internal/column_walks.hpp"

#include <algorithm>

#include "kernels/internal/store_policy.hpp"

namespace sobol::internal {

namespace {

// The window of slots from which the rest of a column is copied. With ordinary stores it is 2^10
// values (8 KiB), which stay in the first-level cache beside the column's writes. With streaming
// stores, which do not pass through the cache, it is up to 2^13 (64 KiB), for fewer and longer
// runs, but at most an eighth of the column: the window itself is written through the cache.
constexpr std::uint64_t kWindow = std::uint64_t{1} << 10;
constexpr std::uint64_t kStreamingWindow = std::uint64_t{1} << 13;
constexpr std::uint64_t kMinStreamingWindow = std::uint64_t{1} << 8;

std::uint64_t windowFor(std::uint64_t count, bool streaming) noexcept {
    const std::uint64_t whole = std::bit_floor(count);
    if (!streaming) {
        return std::min(kWindow, whole);
    }
    return std::min({kStreamingWindow, std::max(kMinStreamingWindow, whole / 8), whole});
}

// Runs shorter than this go by groups of dimensions: a column walk pays a few calls per column.
constexpr std::uint64_t kMinColumnRun = 64;

// The shortest stretch from which the part before a line boundary is split off.
constexpr std::uint64_t kMinSplit = 64;

// The code by which the points of slots i and j of the run differ.
std::uint64_t codeDiff(const PowerRun& run, std::uint64_t i, std::uint64_t j) noexcept {
    const std::uint64_t x = (run.index0 + (i << run.shift)) ^ (run.index0 + (j << run.shift));
    return indexCode(x, run.useGray) & run.levels;
}

// Dimension k's element of the XOR of the rows that `code` selects (`column` = table + k).
std::uint64_t rowsOf(const std::uint64_t* column, std::uint64_t dimCount,
                     std::uint64_t code) noexcept {
    std::uint64_t value = 0;
    for (; code != 0; code &= code - 1) {
        value ^= column[static_cast<std::uint64_t>(std::countr_zero(code)) * dimCount];
    }
    return value;
}

// Slots from i up to the next slot whose index, divided by the step, is a multiple of `width`.
// Between two such slots the index bits above log2(width) do not change, so two slots `width`
// (or a multiple of it) apart differ by the same code all along the stretch.
std::uint64_t toBoundary(const PowerRun& run, std::uint64_t i, std::uint64_t width) noexcept {
    const std::uint64_t position = (run.index0 >> run.shift) + i;
    return width - (position & (width - 1));
}

// dst slots [from, to) of one column, each from the slot `distance` before it.
void copyStretch(const PowerRun& run, std::uint64_t from, std::uint64_t to, std::uint64_t distance,
                 std::uint64_t width, const std::uint64_t* rows, std::uint64_t dimCount,
                 std::uint64_t* column, bool streaming) noexcept {
    for (std::uint64_t i = from; i < to;) {
        const std::uint64_t length = std::min(to - i, toBoundary(run, i, width));
        const std::uint64_t value = rowsOf(rows, dimCount, codeDiff(run, i, i - distance));
        // A long stretch of ordinary stores goes in two parts, so that the bulk of it starts on
        // a 64-byte line: columns start wherever the block's slots do, and stores that straddle
        // two lines take twice the time of stores within one. (Streamed stores are aligned to
        // lines by xorContiguous itself.)
        const std::uint64_t head = headToLine(column + i);
        std::uint64_t done = 0;
        if (!streaming && length >= kMinSplit && head != 0) {
            xorContiguous(column + i, column + i - distance, value, head, streaming);
            done = head;
        }
        xorContiguous(column + i + done, column + i + done - distance, value, length - done,
                      streaming);
        i += length;
    }
}

}  // namespace

bool columnWalkFits(std::uint64_t step, std::uint64_t count) noexcept {
    return std::has_single_bit(step) && step <= (std::uint64_t{1} << 32) && count >= kMinColumnRun;
}

void extendByColumns(const PowerRun& run, std::uint64_t count, std::uint64_t dimCount,
                     DirectionTable table, std::uint64_t* slots, std::uint64_t stride) noexcept {
    if (count < 2) {
        return;
    }
    const bool streaming = streamsOutput(count * dimCount * sizeof(std::uint64_t));
    const std::uint64_t window = windowFor(count, streaming);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        std::uint64_t* column = slots + k * stride;
        const std::uint64_t* rows = table + k;
        // The window, by doubling: slots [w, 2w) from slots [0, w).
        for (std::uint64_t w = 1; w < window; w *= 2) {
            copyStretch(run, w, 2 * w, w, w, rows, dimCount, column, false);
        }
        // The rest of the column, one window's length at a time, from the window.
        for (std::uint64_t start = window; start < count; start += window) {
            copyStretch(run, start, std::min(start + window, count), start, window, rows, dimCount,
                        column, streaming);
        }
    }
    if (streaming) {
        streamingFence();
    }
}

}  // namespace sobol::internal
