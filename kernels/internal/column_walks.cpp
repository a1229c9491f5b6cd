#include "kernels/internal/column_walks.hpp"

#include <algorithm>

#include "kernels/internal/store_policy.hpp"
#include "kernels/internal/vector_paths.hpp"

namespace sobol::internal {

namespace {

// The window of slots from which the rest of a column is copied. With ordinary stores it is 2^10
// values (8 KiB), which stay in the first-level cache beside the column's writes. With streaming
// stores, which do not pass through the cache, it is up to 2^13 (64 KiB), for fewer and longer
// runs, but at most an eighth of the column: the window itself is written through the cache.
// A step with an odd factor o > 1 needs a window of at least kMinStretch * o slots (see
// toBoundary), up to kMaxWindow (256 KiB, which the second-level cache holds).
constexpr std::uint64_t kWindow = std::uint64_t{1} << 10;
constexpr std::uint64_t kStreamingWindow = std::uint64_t{1} << 13;
constexpr std::uint64_t kMinStreamingWindow = std::uint64_t{1} << 8;
constexpr std::uint64_t kMaxWindow = std::uint64_t{1} << 15;
constexpr std::uint64_t kMinStretch = 32;

// The smallest window that gives a step (> 0) stretches of about kMinStretch slots or more.
std::uint64_t neededWindow(std::uint64_t step) noexcept {
    const std::uint64_t odd = step >> std::countr_zero(step);
    return odd == 1 ? 1 : kMinStretch * std::bit_ceil(odd);
}

// The window of a run with an odd factor is up to 32 times the needed one, as far as kMaxWindow,
// for stretches of about 1024 slots: each stretch costs a call, and streamed stores in short
// stretches run well below memory speed (measured: 328-slot stretches took 1.4 to 1.6 times as
// long per value as 8192-slot ones, 1000-slot stretches 1.2 times). A streamed run keeps the
// window to an eighth of its column unless even the needed window is larger.
std::uint64_t windowFor(const StepRun& run, std::uint64_t count, bool streaming) noexcept {
    const std::uint64_t whole = std::bit_floor(count);
    const std::uint64_t usual =
        streaming ? std::max(kMinStreamingWindow, std::min(kStreamingWindow, whole / 8)) : kWindow;
    const std::uint64_t needed = neededWindow(run.step);
    const std::uint64_t roomy = needed == 1 ? 1 : std::min(kMaxWindow, 32 * needed);
    const std::uint64_t longer = streaming ? std::min(roomy, std::max(whole / 8, needed)) : roomy;
    return std::min(std::max({usual, needed, longer}), whole);
}

// Runs shorter than this go by groups of dimensions: a column walk pays a few calls per column.
// The first kFirstSlots slots of a column go one by one (no window is smaller).
constexpr std::uint64_t kMinColumnRun = 64;
constexpr std::uint64_t kFirstSlots = 64;

// The shortest stretch from which the part before a line boundary is split off.
constexpr std::uint64_t kMinSplit = 64;

std::uint64_t indexAt(const StepRun& run, std::uint64_t i) noexcept {
    return run.index0 + i * run.step;
}

// The code by which the points of slots i and j of the run differ.
std::uint64_t codeDiff(const StepRun& run, std::uint64_t i, std::uint64_t j) noexcept {
    return indexCode(indexAt(run, i) ^ indexAt(run, j), run.useGray) & run.levels;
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

// Slots from i up to the next slot whose index differs from that of slot i above bit M, where
// 2^M = width * 2^t and 2^t is the largest power of two dividing the step (M < 64: the step is
// at most 2^32 and the width at most kMaxWindow). Slots i and i + q * width (q >= 1) have indices
// q * width * step apart, a multiple of 2^M: the same bits below M, and above them the number
// those bits form plus q times the odd factor. So the code by which the two differ depends only
// on the bits above M of slot i's index, which are the same all along the stretch. A step with
// odd factor o passes a multiple of 2^M about o times in `width` slots: its stretches are about
// width / o slots long (the whole width for a power of two).
std::uint64_t toBoundary(const StepRun& run, std::uint64_t i, std::uint64_t width) noexcept {
    const auto shift = static_cast<unsigned>(std::countr_zero(run.step));
    const std::uint64_t span = width << shift;  // 2^M
    const std::uint64_t left = span - (indexAt(run, i) & (span - 1));
    if (std::has_single_bit(run.step)) {
        return (left + run.step - 1) >> shift;
    }
    return (left + run.step - 1) / run.step;
}

// Slots [i, i + length) of one column, each the slot `distance` before it XOR `value`.
void writeStretch(std::uint64_t* column, std::uint64_t i, std::uint64_t length,
                  std::uint64_t distance, std::uint64_t value, bool streaming) noexcept {
    // A long stretch of ordinary stores goes in two parts, so that the bulk of it starts on a
    // 64-byte line: columns start wherever the block's slots do, and stores that straddle two
    // lines take twice the time of stores within one. (Streamed stores are aligned to lines by
    // xorContiguous itself.)
    const std::uint64_t head = headToLine(column + i);
    std::uint64_t done = 0;
    if (!streaming && length >= kMinSplit && head != 0) {
        xorContiguous(column + i, column + i - distance, value, head, streaming);
        done = head;
    }
    xorContiguous(column + i + done, column + i + done - distance, value, length - done, streaming);
}

// Slots [from, to) of one column, each from the slot `distance` (a multiple of `width`) before it.
void copyStretch(const StepRun& run, std::uint64_t from, std::uint64_t to, std::uint64_t distance,
                 std::uint64_t width, const std::uint64_t* rows, std::uint64_t dimCount,
                 std::uint64_t* column, bool streaming) noexcept {
    for (std::uint64_t i = from; i < to;) {
        const std::uint64_t length = std::min(to - i, toBoundary(run, i, width));
        writeStretch(column, i, length, distance,
                     rowsOf(rows, dimCount, codeDiff(run, i, i - distance)), streaming);
        i += length;
    }
}

// Slots [begin, count) of one column from the slots [0, window) before them, one window's length
// at a time: slot i from slot i mod window.
void copyFromWindow(const StepRun& run, std::uint64_t begin, std::uint64_t count,
                    std::uint64_t window, const std::uint64_t* rows, std::uint64_t dimCount,
                    std::uint64_t* column, bool streaming) noexcept {
    for (std::uint64_t start = begin; start < count;) {
        const std::uint64_t base = start & ~(window - 1);
        const std::uint64_t end = std::min(base + window, count);
        copyStretch(run, start, end, base, window, rows, dimCount, column, streaming);
        start = end;
    }
}

// writeStretch for slots whose entries are checked first: slot i + j is written only while
// values[j] is exactly the double first + j; returns the number of slots written.
std::uint64_t writeListedStretch(std::uint64_t* column, std::uint64_t i, std::uint64_t length,
                                 std::uint64_t distance, std::uint64_t value, bool streaming,
                                 const double* values, double first) noexcept {
    std::uint64_t* dst = column + i;
    const std::uint64_t* src = dst - distance;
    // As xorContiguous: ordinary stores before the first line boundary, then whole lines.
    const std::uint64_t head = std::min(length, headToLine(dst));
    std::uint64_t j = 0;
    for (; j < head; ++j) {
        if (values[j] != first + static_cast<double>(j)) {
            return j;
        }
        dst[j] = src[j] ^ value;
    }
    j += kXorListedLines.active()(dst + j, src + j, value, length - j, values + j,
                                  first + static_cast<double>(j), streaming);
    // The rest (all of it where the path has no such routine): checked, then written.
    std::uint64_t end = j;
    for (auto expected = first + static_cast<double>(j); end < length && values[end] == expected;
         ++end) {
        expected += 1.0;
    }
    xorContiguous(dst + j, src + j, value, end - j, streaming);
    return end;
}

}  // namespace

bool columnWalkFits(std::uint64_t step, std::uint64_t count) noexcept {
    if (step == 0 || step > (std::uint64_t{1} << 32) || count < kMinColumnRun) {
        return false;
    }
    const std::uint64_t needed = neededWindow(step);
    return needed <= kMaxWindow && needed <= count;
}

void extendByColumns(const StepRun& run, std::uint64_t count, std::uint64_t dimCount,
                     DirectionTable table, std::uint64_t* slots, std::uint64_t stride,
                     bool streaming) noexcept {
    if (count < 2) {
        return;
    }
    const std::uint64_t window = windowFor(run, count, streaming);
    if (run.step == 1 && run.index0 % window == 0) {
        // The window by doubling: its slot i differs from slot 0 by the rows of code(i), since
        // index0 has no bit below the window's. Where index0 has none below the column's either,
        // the whole block goes in one call, streamed or not, so that the start-up of a column
        // (its rows, its first slots) is shared by four columns and no column pays a window and
        // its copies: a block whose columns fit the usual window on every path, and longer
        // columns on the paths that double them at the store limit (kWholeColumnFill).
        const bool whole = run.index0 % std::bit_ceil(count) == 0;
        const DoublingFill fill = kDoublingFill.active();
        if (whole && count <= kWindow) {
            fill(count, dimCount, dimCount, table, run.useGray, slots, stride, streaming);
        } else if (!whole ||
                   kWholeColumnFill.active()(count, dimCount, dimCount, table, run.useGray, slots,
                                             stride, streaming) != count) {
            for (std::uint64_t k = 0; k < dimCount; ++k) {
                std::uint64_t* column = slots + k * stride;
                fill(window, 1, dimCount, table + k, run.useGray, column, stride, false);
                copyFromWindow(run, window, count, window, table + k, dimCount, column, streaming);
            }
        }
        if (streaming) {
            streamingFence();
        }
        return;
    }
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        std::uint64_t* column = slots + k * stride;
        const std::uint64_t* rows = table + k;
        // The window: its first slots one by one, each from the slot before it, then by
        // doubling, slots [w, 2w) from slots [0, w). (Doubling from one slot costs a call per
        // level, and with an odd step a call per slot at the first levels.)
        for (std::uint64_t i = 1; i < kFirstSlots; ++i) {
            column[i] = column[i - 1] ^ rowsOf(rows, dimCount, codeDiff(run, i, i - 1));
        }
        for (std::uint64_t w = kFirstSlots; w < window; w *= 2) {
            copyStretch(run, w, 2 * w, w, w, rows, dimCount, column, false);
        }
        // The rest of the column, from the window.
        copyFromWindow(run, window, count, window, rows, dimCount, column, streaming);
    }
    if (streaming) {
        streamingFence();
    }
}

std::uint64_t columnWindow(const StepRun& run, std::uint64_t count, bool streaming) noexcept {
    return windowFor(run, count, streaming);
}

std::uint64_t continueListedByColumns(const StepRun& run, std::uint64_t begin, std::uint64_t count,
                                      std::uint64_t window, const double* values,
                                      std::uint64_t dimCount, DirectionTable table,
                                      std::uint64_t* slots, std::uint64_t stride,
                                      bool streaming) noexcept {
    // The first column, as copyFromWindow makes it, a stretch at a time, each stretch checked.
    std::uint64_t end = begin;
    while (end < count) {
        const std::uint64_t base = end & ~(window - 1);
        const std::uint64_t length =
            std::min(std::min(base + window, count) - end, toBoundary(run, end, window));
        const std::uint64_t done = writeListedStretch(
            slots, end, length, base, rowsOf(table, dimCount, codeDiff(run, end, end - base)),
            streaming, values + (end - begin), static_cast<double>(indexAt(run, end)));
        end += done;
        if (done < length) {
            break;
        }
    }
    for (std::uint64_t k = 1; k < dimCount; ++k) {
        copyFromWindow(run, begin, end, window, table + k, dimCount, slots + k * stride, streaming);
    }
    return end;
}

void continueByColumns(const StepRun& run, std::uint64_t begin, std::uint64_t count,
                       std::uint64_t window, std::uint64_t dimCount, DirectionTable table,
                       std::uint64_t* slots, std::uint64_t stride, bool streaming) noexcept {
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        copyFromWindow(run, begin, count, window, table + k, dimCount, slots + k * stride,
                       streaming);
    }
}

namespace {

// The split walk's largest window: its buffer of two windows is 32 KiB.
constexpr std::uint64_t kSplitWindow = std::uint64_t{1} << 11;

// Slots until x, advancing by `step` per slot, next passes a multiple of `span` (a power of
// two), counted from the slot at which it is x.
std::uint64_t slotsToMultiple(std::uint64_t x, std::uint64_t span, std::uint64_t step) noexcept {
    return (span - (x & (span - 1)) + step - 1) / step;
}

std::uint64_t oddPart(std::uint64_t v) noexcept {
    return v >> std::countr_zero(v);
}

}  // namespace

bool splitWalkFits(std::uint64_t step, std::uint64_t count, SplitStep& split) noexcept {
    if (count < kMinColumnRun) {
        return false;
    }
    std::uint64_t best = 0;  // the longest stretches (window over needed window) so far
    for (unsigned shift = 1; shift < 48; ++shift) {
        const std::uint64_t period = std::uint64_t{1} << shift;
        const std::uint64_t low = step & (period - 1);
        const std::uint64_t high = step >> shift;
        if (low == 0 || high == 0) {
            continue;
        }
        // A window of at most an eighth of the slots between wraps, so that the slots made
        // after a wrap from nearer ones are few; the high part's boundaries stay below 2^64.
        const std::uint64_t odd = std::max(oddPart(low), oddPart(high));
        if (odd > kSplitWindow / kMinStretch) {
            continue;
        }
        const std::uint64_t needed = kMinStretch * std::bit_ceil(odd);
        const std::uint64_t window = std::min(kSplitWindow, std::bit_floor(period / low) / 8);
        if (window < needed || window * low > period) {
            continue;
        }
        const auto highBits = static_cast<unsigned>(std::countr_zero(window)) +
                              static_cast<unsigned>(std::countr_zero(high));
        if (shift + highBits > 63) {
            continue;
        }
        if (window / needed > best) {
            best = window / needed;
            split = {shift, high, low, window};
        }
    }
    return best != 0;
}

void extendBySplitColumns(const StepRun& run, const SplitStep& split, std::uint64_t count,
                          std::uint64_t dimCount, DirectionTable table, std::uint64_t* slots,
                          std::uint64_t stride, bool streaming) noexcept {
    const std::uint64_t lowMask = (std::uint64_t{1} << split.shift) - 1;
    const auto lowShift = static_cast<unsigned>(std::countr_zero(split.low));
    const auto highShift = static_cast<unsigned>(std::countr_zero(split.high));
    const std::uint64_t window = split.window;
    // With streaming stores the slots are made in `ring` (slot i at i mod 2 * window), which
    // holds every slot that a later one is made from, and copied out a window at a time.
    alignas(64) std::uint64_t ring[2 * kSplitWindow];
    const std::uint64_t ringMask = streaming ? 2 * window - 1 : ~std::uint64_t{0};
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        std::uint64_t* column = slots + k * stride;
        std::uint64_t* made = streaming ? ring : column;
        const std::uint64_t* rows = table + k;
        made[0] = column[0];
        std::uint64_t copied = 0;  // the slots before this are in the column
        for (std::uint64_t i = 1; i < count;) {
            const std::uint64_t index = indexAt(run, i);
            const std::uint64_t lowPart = index & lowMask;
            // The slots since the last wrap of the low part (lowPart / r of them), or since 0.
            const std::uint64_t since = std::min(i, lowPart / split.low);
            std::uint64_t distance = 1;
            std::uint64_t length = 1;
            if (since != 0) {
                distance = std::min(window, std::bit_floor(since));
                length = std::min(
                    slotsToMultiple(lowPart, distance << lowShift, split.low),
                    slotsToMultiple(index >> split.shift, distance << highShift, split.high));
            }
            length = std::min(length, count - i);
            if (streaming) {
                // Neither the slots made nor those they are made from pass the end of a window
                // of the ring.
                length = std::min({length, window - (i & (window - 1)),
                                   window - ((i - distance) & (window - 1))});
            }
            const std::uint64_t value = rowsOf(rows, dimCount, codeDiff(run, i, i - distance));
            std::uint64_t* to = made + (i & ringMask);
            const std::uint64_t* from = made + ((i - distance) & ringMask);
            if (length < kLineValues) {
                for (std::uint64_t j = 0; j < length; ++j) {
                    to[j] = from[j] ^ value;
                }
            } else {
                xorContiguous(to, from, value, length, false);
            }
            i += length;
            if (streaming && ((i & (window - 1)) == 0 || i == count)) {
                xorContiguous(column + copied, ring + (copied & ringMask), 0, i - copied, true);
                copied = i;
            }
        }
    }
    if (streaming) {
        streamingFence();
    }
}

void buildByteTables(const std::uint64_t* table, std::uint64_t k, std::uint64_t dimCount,
                     std::uint64_t used, ByteTables& tables) noexcept {
    tables.groups = (static_cast<std::uint64_t>(std::bit_width(used)) + 7) / 8;
    for (std::uint64_t g = 0; g < tables.groups; ++g) {
        std::uint64_t* entry = tables.value[g];
        entry[0] = 0;
        const auto bits = static_cast<unsigned>(used >> (8 * g) & 0xFFU);
        unsigned built = 0;  // the entries of every subset of these bits are built
        for (unsigned rest = bits; rest != 0; rest &= rest - 1) {
            const auto j = static_cast<unsigned>(std::countr_zero(rest));
            const std::uint64_t row = table[(8 * g + j) * dimCount + k];
            for (unsigned subset = built;; subset = (subset - 1) & built) {
                entry[subset | 1U << j] = entry[subset] ^ row;
                if (subset == 0) {
                    break;
                }
            }
            built |= 1U << j;
        }
    }
}

}  // namespace sobol::internal
