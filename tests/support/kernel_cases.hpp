// One registry of the run kernels for the tests and the fuzz targets: for each kernel, the call,
// the code of the point that each slot receives, and the table rows that its contract lets it
// read. A test or a fuzz target draws a case, makes a table of exactly those rows, runs the
// kernel on a guarded block and compares the whole block with the direct points:
//
//   const KernelCase c{Kernel::kStridedRun, first, leap, pointCount, dimCount, useGray};
//   const Words table = randomTable(rng, tableRows(c), c.dimCount);
//   EXPECT_EQ(kernelMismatch(c, table, start, block), "");
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"

namespace sobol_test {

enum class Kernel {
    kStridedRun,
    kStridedRunFrom,
    kExtendStridedRun,
    kGrayRun,
    kGrayRunFrom,
    kExtendGrayRun,
    kPointsForIndices,
    kFillStandardOrder,
    kFillGrayOrder,
};

inline const char* kernelName(Kernel kernel) {
    switch (kernel) {
        case Kernel::kStridedRun:
            return "stridedRun";
        case Kernel::kStridedRunFrom:
            return "stridedRunFrom";
        case Kernel::kExtendStridedRun:
            return "extendStridedRun";
        case Kernel::kGrayRun:
            return "grayRun";
        case Kernel::kGrayRunFrom:
            return "grayRunFrom";
        case Kernel::kExtendGrayRun:
            return "extendGrayRun";
        case Kernel::kPointsForIndices:
            return "pointsForIndices";
        case Kernel::kFillStandardOrder:
            return "fillStandardOrder";
        case Kernel::kFillGrayOrder:
            return "fillGrayOrder";
    }
    return "?";
}

// One call. `first` is the run's first index (for the extend kernels, the index of slot 1; for
// the fills, unused); `leap` and `useGray` belong to the strided kernels (`useGray` also to the
// listed indices); `prevCode` is the code of slot 0 for extendStridedRun; `indices` is the list
// of pointsForIndices, whole numbers that a double holds exactly (pointCount is its length).
struct KernelCase {
    Kernel kernel;
    std::uint64_t first = 0;
    std::uint64_t leap = 0;
    std::uint64_t pointCount = 0;
    std::uint64_t dimCount = 0;
    bool useGray = false;
    std::uint64_t prevCode = 0;
    Words indices = {};
};

inline std::string describe(const KernelCase& c) {
    std::string text = std::string(kernelName(c.kernel)) + ": pointCount " +
                       std::to_string(c.pointCount) + " dimCount " + std::to_string(c.dimCount);
    if (c.kernel != Kernel::kFillStandardOrder && c.kernel != Kernel::kFillGrayOrder &&
        c.kernel != Kernel::kPointsForIndices) {
        text += " first " + std::to_string(c.first);
    }
    if (c.kernel == Kernel::kStridedRun || c.kernel == Kernel::kStridedRunFrom ||
        c.kernel == Kernel::kExtendStridedRun) {
        text += " leap " + std::to_string(c.leap);
    }
    if (c.kernel == Kernel::kExtendStridedRun) {
        text += " prevCode " + std::to_string(c.prevCode);
    }
    if (c.kernel == Kernel::kStridedRun || c.kernel == Kernel::kStridedRunFrom ||
        c.kernel == Kernel::kExtendStridedRun || c.kernel == Kernel::kPointsForIndices) {
        text += c.useGray ? " gray" : " standard";
    }
    return text;
}

inline std::uint64_t codeOf(std::uint64_t index, bool useGray) {
    return useGray ? reflect(index) : index;
}

inline bool isCapped(Kernel kernel) {
    return kernel == Kernel::kStridedRun || kernel == Kernel::kStridedRunFrom ||
           kernel == Kernel::kExtendStridedRun || kernel == Kernel::kPointsForIndices;
}

// The levels of a code that select rows for the kernel: the capped ones or all 64.
inline unsigned slotLevels(const KernelCase& c) {
    return isCapped(c.kernel) ? kCapped : kAllLevels;
}

// The code of the point that slot i receives, which carries the starting content; for the
// extend kernels, the code by which slot i differs from slot 0. (A strided run's i may be
// 2^64 - 1: the code of the index before the run.)
inline std::uint64_t slotCode(const KernelCase& c, std::uint64_t i) {
    const std::uint64_t step = c.leap + 1;
    switch (c.kernel) {
        case Kernel::kStridedRun:
        case Kernel::kStridedRunFrom:
            return codeOf(c.first + i * step, c.useGray);
        case Kernel::kExtendStridedRun:
            return i == 0 ? 0 : codeOf(c.first + (i - 1) * step, c.useGray) ^ c.prevCode;
        case Kernel::kGrayRun:
        case Kernel::kGrayRunFrom:
            return reflect(c.first + i);
        case Kernel::kExtendGrayRun:
            return reflect(c.first + i - 1) ^ reflect(c.first - 1);
        case Kernel::kPointsForIndices:
            return codeOf(c.indices[i], c.useGray);
        case Kernel::kFillStandardOrder:
            return i;
        case Kernel::kFillGrayOrder:
            return reflect(i);
    }
    return 0;
}

inline Words slotCodes(const KernelCase& c) {
    Words codes(c.pointCount);
    for (std::uint64_t i = 0; i < c.pointCount; ++i) {
        codes[i] = slotCode(c, i);
    }
    return codes;
}

// Whether the call reads and writes nothing: no points or no dimensions, or (grayRunFrom from
// index 0, extendGrayRun for index 0) no index before the block.
inline bool touchesNothing(const KernelCase& c) {
    return c.pointCount == 0 || c.dimCount == 0 ||
           (c.first == 0 &&
            (c.kernel == Kernel::kGrayRunFrom || c.kernel == Kernel::kExtendGrayRun));
}

// The rows that the kernel's contract lets it read, and no more.
inline std::uint64_t tableRows(const KernelCase& c) {
    const auto width = [](std::uint64_t value) {
        return static_cast<std::uint64_t>(std::bit_width(value));
    };
    const auto cappedWidth = [&](std::uint64_t code) {
        return width(code & ((std::uint64_t{1} << kCapped) - 1));
    };
    if (touchesNothing(c)) {
        return 0;
    }
    const std::uint64_t n = c.pointCount;
    const std::uint64_t step = c.leap + 1;
    std::uint64_t rows = 0;
    switch (c.kernel) {
        case Kernel::kStridedRun:
        case Kernel::kStridedRunFrom: {
            // min(53, bitLength(L)), L the largest index visited (the one before, for From).
            std::uint64_t largest = c.kernel == Kernel::kStridedRunFrom ? c.first - step : 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                largest = std::max(largest, c.first + i * step);
            }
            return std::min<std::uint64_t>(kCapped, width(largest));
        }
        case Kernel::kExtendStridedRun:
            // The rows of the code differences between neighbouring slots.
            for (std::uint64_t i = 1; i < n; ++i) {
                rows = std::max(rows, cappedWidth(slotCode(c, i) ^ slotCode(c, i - 1)));
            }
            return rows;
        case Kernel::kGrayRun:
        case Kernel::kGrayRunFrom:
            return width(c.first + n - 1);
        case Kernel::kExtendGrayRun:
            return n < 2 ? 0 : width(c.first + n - 2);
        case Kernel::kPointsForIndices:
            for (std::uint64_t i = 0; i < n; ++i) {
                rows = std::max(rows, cappedWidth(slotCode(c, i)));
            }
            return rows;
        case Kernel::kFillStandardOrder:
        case Kernel::kFillGrayOrder:
            return n < 2 ? 0 : width(n - 1);
    }
    return rows;
}

// The point that slot i must hold: `base` (the starting content, or for the extend kernels
// what slot 0 held) XOR the rows of its code.
inline Words slotPoint(const KernelCase& c, const Words& table, const Words& base,
                       std::uint64_t i) {
    return directPoint(table, c.dimCount, slotCode(c, i), base, slotLevels(c));
}

// The kernel on `block` (pointCount x dimCount, column-major). Slot 0 receives the starting
// content `start` where the kernel reads it from there (the runs, the listed indices and the
// fills); the From kernels get the saved point of the index before the run, made from `start`;
// the extend kernels take slot 0 as it is. Returns "" or what the call returned wrongly.
inline std::string runKernel(const KernelCase& c, const Words& table, const Words& start,
                             std::uint64_t* block) {
    const std::uint64_t n = c.pointCount;
    const std::uint64_t d = c.dimCount;
    const bool seedsSlot0 =
        c.kernel != Kernel::kStridedRunFrom && c.kernel != Kernel::kGrayRunFrom &&
        c.kernel != Kernel::kExtendStridedRun && c.kernel != Kernel::kExtendGrayRun;
    if (seedsSlot0 && n > 0) {
        setSlot0(block, n, start);
    }
    // The point of the index before the run, whose code is that of slot 2^64 - 1; a call that
    // touches nothing gets none (an empty vector's null data()), nor a table row to make it.
    const auto previous = [&] {
        return touchesNothing(c)
                   ? Words{}
                   : directPoint(table, d, slotCode(c, ~std::uint64_t{0}), start, slotLevels(c));
    };
    switch (c.kernel) {
        case Kernel::kStridedRun:
            sobol::stridedRun(c.first, c.leap, n, d, table.data(), c.useGray, block);
            break;
        case Kernel::kStridedRunFrom:
            sobol::stridedRunFrom(c.first, c.leap, n, d, table.data(), c.useGray, block,
                                  previous().data());
            break;
        case Kernel::kExtendStridedRun:
            if (n > 0) {
                sobol::extendStridedRun(c.first, c.leap + 1, n, d, table.data(), c.useGray,
                                        block + 1, c.prevCode);
            }
            break;
        case Kernel::kGrayRun:
            sobol::grayRun(c.first, n, d, table.data(), block);
            break;
        case Kernel::kGrayRunFrom:
            sobol::grayRunFrom(c.first, n, d, table.data(), block, previous().data());
            break;
        case Kernel::kExtendGrayRun:
            if (n > 0) {
                sobol::extendGrayRun(c.first, n, d, table.data(), block + 1);
            }
            break;
        case Kernel::kPointsForIndices: {
            std::vector<double> values(c.indices.size());
            std::transform(c.indices.begin(), c.indices.end(), values.begin(),
                           [](std::uint64_t index) { return static_cast<double>(index); });
            sobol::pointsForIndices(values.data(), n, d, table.data(), c.useGray, block);
            break;
        }
        case Kernel::kFillStandardOrder:
            if (sobol::fillStandardOrder(n, d, table.data(), block) != block) {
                return "fillStandardOrder did not return the block";
            }
            break;
        case Kernel::kFillGrayOrder:
            sobol::fillGrayOrder(n, d, table.data(), block);
            break;
    }
    return "";
}

// The block that runKernel must leave, given slot 0 as it stood before the call.
inline Words expectedBlock(const KernelCase& c, const Words& table, const Words& start,
                           const Words& slot0Before) {
    const bool extends =
        c.kernel == Kernel::kExtendStridedRun || c.kernel == Kernel::kExtendGrayRun;
    return directBlock(table, c.dimCount, slotCodes(c), extends ? slot0Before : start,
                       slotLevels(c));
}

// Runs the case on `block`, whose content on entry is anything (slot 0 of the extend kernels:
// the point that they extend), and returns "" when the block is what the contract says and
// nothing outside it was written (a call that touches nothing leaves the block as it was);
// otherwise what went wrong.
inline std::string kernelMismatch(const KernelCase& c, const Words& table, const Words& start,
                                  Guarded& block) {
    const Words before = block.values();
    const Words slot0 =
        c.pointCount == 0 ? Words{} : slotOf(before.data(), c.pointCount, c.dimCount, 0);
    std::string returned = runKernel(c, table, start, block.data());
    if (!returned.empty()) {
        return returned;
    }
    if (!block.guardsIntact()) {
        return "a write outside the block";
    }
    if (touchesNothing(c)) {
        return block.values() == before ? "" : "a call with nothing to do wrote";
    }
    return blockMismatch(block.data(), expectedBlock(c, table, start, slot0), c.pointCount,
                         c.dimCount);
}

}  // namespace sobol_test
