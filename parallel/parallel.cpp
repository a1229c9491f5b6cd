#include "parallel/parallel.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "parallel/scheduler.hpp"

namespace sobol::parallel {

namespace {

// Values per 64-byte line, and the least work that pays for a thread of its own: starting and
// joining one costs some tens of microseconds, the time the kernels take for about 10^5 values.
// (The kernels have their own kLineValues and indexCode in kernels/internal/, which is theirs
// alone; this layer uses only the kernels' public headers, so it states the two again.)
constexpr std::uint64_t kLineValues = 8;
constexpr std::uint64_t kMinValuesPerThread = std::uint64_t{1} << 17;
constexpr std::uint64_t kMinSlotsPerThread = 64;

// The index code of a slot: its Gray code or the index itself.
constexpr std::uint64_t codeOf(std::uint64_t index, bool useGray) noexcept {
    return useGray ? grayCode(index) : index;
}

// The ranges of one call: their cuts, and `dimCount` words of scratch for each range and for
// the run's base point (the starting content or the caller's previous point).
class Split {
  public:
    Split(const std::uint64_t* block, std::uint64_t pointCount, std::uint64_t dimCount,
          unsigned threadCount) noexcept
        : pointCount_(pointCount), dimCount_(dimCount) {
        const std::uint64_t wanted = threadsFor(threadCount);
        // The block exists, so pointCount * dimCount values fit in memory and in 64 bits.
        ranges_ = std::max<std::uint64_t>(
            1, std::min({wanted, pointCount * dimCount / kMinValuesPerThread,
                         pointCount / kMinSlotsPerThread}));
        lineOffset_ =
            (reinterpret_cast<std::uintptr_t>(block) / sizeof(std::uint64_t)) % kLineValues;
        if (ranges_ > 1) {
            scratch_.reset(new (std::nothrow) std::uint64_t[(ranges_ + 1) * dimCount]);
            if (scratch_ == nullptr) {
                ranges_ = 1;  // no room for the ranges' points: one thread does it all
            }
        }
    }

    std::uint64_t ranges() const noexcept { return ranges_; }
    // Values from the 64-byte line that holds the block's first value to that value.
    std::uint64_t lineOffset() const noexcept { return lineOffset_; }

    // Range t is slots [cut(t), cut(t + 1)). Inner cuts lie near t / ranges of the way, on the
    // nearest slot that starts a line of column 0; as the ranges hold at least 64 slots each,
    // the cuts stay in order and every range keeps at least 56.
    std::uint64_t cut(std::uint64_t t) const noexcept {
        if (t == 0 || t >= ranges_) {
            return t == 0 ? 0 : pointCount_;
        }
        const std::uint64_t even =
            t * (pointCount_ / ranges_) + t * (pointCount_ % ranges_) / ranges_;
        const std::uint64_t line =
            (even + lineOffset_ + kLineValues / 2) / kLineValues * kLineValues;
        return line - lineOffset_;
    }

    std::uint64_t* base() const noexcept { return scratch_.get() + ranges_ * dimCount_; }
    std::uint64_t* scratch(std::uint64_t t) const noexcept {
        return scratch_.get() + t * dimCount_;
    }

    // range(t) for every range t, dealt out to the threads by the scheduler (the calling thread
    // among them, so that a range whose thread the system refuses is done by another).
    template <typename Range>
    void run(const Range& range) const noexcept {
        forEachChunk(ranges_, static_cast<unsigned>(ranges_),
                     [&](unsigned /*worker*/, std::uint64_t t) { range(t); });
    }

  private:
    std::uint64_t pointCount_;
    std::uint64_t dimCount_;
    std::uint64_t ranges_ = 1;
    std::uint64_t lineOffset_ = 0;
    std::unique_ptr<std::uint64_t[]> scratch_;
};

// Copies slot 0 of the block into `point`: the starting content, before the first range
// changes it.
void copySlot0(const std::uint64_t* block, std::uint64_t dimCount, std::uint64_t columnStride,
               std::uint64_t* point) noexcept {
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        point[k] = block[k * columnStride];
    }
}

// A strided or Gray-code run split into ranges: slot i holds index first + i * step. The first
// range is head(end). Each later range starts from the point of the index before its first
// slot, made from `base`, the point of code `baseCode`, by the rows in which the two codes
// differ, and goes on by from(index, count, slots, prevPoint).
template <typename Head, typename From>
void splitRun(const Split& split, std::uint64_t first, std::uint64_t step, bool useGray,
              std::uint64_t dimCount, DirectionTable table, PointBlock block,
              const std::uint64_t* base, std::uint64_t baseCode, const Head& head,
              const From& from) noexcept {
    split.run([&](std::uint64_t t) {
        const std::uint64_t begin = split.cut(t);
        const std::uint64_t end = split.cut(t + 1);
        std::uint64_t* point = split.scratch(t);
        if (begin == 0) {
            head(end);
            return;
        }
        const std::uint64_t before = codeOf(first + (begin - 1) * step, useGray);
        stepPoint(table, dimCount, baseCode ^ before, point, 1, base, 1);
        from(first + begin * step, end - begin, block + begin, point);
    });
}

// The strided runs of every entry point below: a fresh run (slot 0 holds the starting content)
// or, with `continued`, one that goes on from `prevPoint`.
void strided(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
             std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
             std::uint64_t columnStride, bool continued, const std::uint64_t* prevPoint,
             unsigned threadCount) noexcept {
    const auto head = [&](std::uint64_t count) {
        if (!continued) {
            sobol::stridedRun(first, leap, count, dimCount, table, useGray, block, columnStride);
        } else {
            sobol::stridedRunFrom(first, leap, count, dimCount, table, useGray, block, columnStride,
                                  prevPoint);
        }
    };
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const Split split(block, pointCount, dimCount, threadCount);
    if (split.ranges() == 1) {
        head(pointCount);
        return;
    }
    const std::uint64_t step = leap + 1;
    const std::uint64_t* base = prevPoint;
    std::uint64_t baseCode = codeOf(first - step, useGray);
    if (!continued) {
        copySlot0(block, dimCount, columnStride, split.base());
        base = split.base();
        baseCode = 0;
    }
    splitRun(
        split, first, step, useGray, dimCount, table, block, base, baseCode, head,
        [&](std::uint64_t index, std::uint64_t count, PointBlock slots, const std::uint64_t* prev) {
            sobol::stridedRunFrom(index, leap, count, dimCount, table, useGray, slots, columnStride,
                                  prev);
        });
}

// The same for Gray-code runs (step 1, Gray codes, no level cap).
void gray(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
          DirectionTable table, PointBlock block, std::uint64_t columnStride, bool continued,
          const std::uint64_t* prevPoint, unsigned threadCount) noexcept {
    const auto head = [&](std::uint64_t count) {
        if (!continued) {
            sobol::grayRun(first, count, dimCount, table, block, columnStride);
        } else {
            sobol::grayRunFrom(first, count, dimCount, table, block, columnStride, prevPoint);
        }
    };
    // Index 0 has no predecessor: a continued run from it reads and writes nothing.
    if (pointCount == 0 || dimCount == 0 || (continued && first == 0)) {
        return;
    }
    const Split split(block, pointCount, dimCount, threadCount);
    if (split.ranges() == 1) {
        head(pointCount);
        return;
    }
    const std::uint64_t* base = prevPoint;
    std::uint64_t baseCode = grayCode(first - 1);
    if (!continued) {
        copySlot0(block, dimCount, columnStride, split.base());
        base = split.base();
        baseCode = 0;
    }
    splitRun(
        split, first, 1, true, dimCount, table, block, base, baseCode, head,
        [&](std::uint64_t index, std::uint64_t count, PointBlock slots, const std::uint64_t* prev) {
            sobol::grayRunFrom(index, count, dimCount, table, slots, columnStride, prev);
        });
}

}  // namespace

// A fill is the run of indices 0, 1, ... from the seed in slot 0: the standard fill is the
// strided run of leap 0 in standard order, the Gray fill the Gray-code run from index 0. Their
// first point is the seed itself (code 0 selects no row), so slot 0 is read and not written,
// and every index lies below 2^53 (the block could not exist otherwise), where the capped and
// the uncapped rows agree. A block of one thread with no padding goes to the fill kernel itself.
PointBlock fillStandardOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             PointBlock block, std::uint64_t columnStride,
                             unsigned threadCount) noexcept {
    if (pointCount < 2 || dimCount == 0) {
        return block;
    }
    if (columnStride == pointCount &&
        Split(block, pointCount, dimCount, threadCount).ranges() == 1) {
        return sobol::fillStandardOrder(pointCount, dimCount, table, block);
    }
    strided(0, 0, pointCount, dimCount, table, false, block, columnStride, false, nullptr,
            threadCount);
    return block;
}

void fillGrayOrder(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                   PointBlock block, std::uint64_t columnStride, unsigned threadCount) noexcept {
    if (pointCount < 2 || dimCount == 0) {
        return;
    }
    if (columnStride == pointCount &&
        Split(block, pointCount, dimCount, threadCount).ranges() == 1) {
        sobol::fillGrayOrder(pointCount, dimCount, table, block);
        return;
    }
    gray(0, pointCount, dimCount, table, block, columnStride, false, nullptr, threadCount);
}

void grayRun(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
             DirectionTable table, PointBlock block, std::uint64_t columnStride,
             unsigned threadCount) noexcept {
    gray(first, pointCount, dimCount, table, block, columnStride, false, nullptr, threadCount);
}

void grayRunFrom(std::uint64_t first, std::uint64_t pointCount, std::uint64_t dimCount,
                 DirectionTable table, PointBlock block, std::uint64_t columnStride,
                 const std::uint64_t* prevPoint, unsigned threadCount) noexcept {
    gray(first, pointCount, dimCount, table, block, columnStride, true, prevPoint, threadCount);
}

void stridedRun(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                std::uint64_t columnStride, unsigned threadCount) noexcept {
    strided(first, leap, pointCount, dimCount, table, useGray, block, columnStride, false, nullptr,
            threadCount);
}

void stridedRunFrom(std::uint64_t first, std::uint64_t leap, std::uint64_t pointCount,
                    std::uint64_t dimCount, DirectionTable table, bool useGray, PointBlock block,
                    std::uint64_t columnStride, const std::uint64_t* prevPoint,
                    unsigned threadCount) noexcept {
    strided(first, leap, pointCount, dimCount, table, useGray, block, columnStride, true, prevPoint,
            threadCount);
}

// Each range after the first is a listed run of its own, its first slot seeded with the
// starting content.
void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block,
                      std::uint64_t columnStride, unsigned threadCount) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const Split split(block, pointCount, dimCount, threadCount);
    if (split.ranges() == 1) {
        sobol::pointsForIndices(indices, pointCount, dimCount, table, useGray, block, columnStride);
        return;
    }
    const std::uint64_t* start = split.base();
    copySlot0(block, dimCount, columnStride, split.base());
    split.run([&](std::uint64_t t) {
        const std::uint64_t begin = split.cut(t);
        const std::uint64_t end = split.cut(t + 1);
        if (begin != 0) {
            for (std::uint64_t k = 0; k < dimCount; ++k) {
                block[begin + k * columnStride] = start[k];
            }
        }
        sobol::pointsForIndices(indices + begin, end - begin, dimCount, table, useGray,
                                block + begin, columnStride);
    });
}

void owenScramble(std::uint64_t seed, const std::uint64_t* dimensions, std::uint64_t pointCount,
                  std::uint64_t dimCount, PointBlock block, std::uint64_t columnStride,
                  unsigned threadCount) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;
    }
    const Split split(block, pointCount, dimCount, threadCount);
    if (split.ranges() == 1) {
        sobol::owenScramble(seed, dimensions, pointCount, dimCount, block, columnStride);
        return;
    }
    split.run([&](std::uint64_t t) {
        const std::uint64_t begin = split.cut(t);
        const std::uint64_t end = split.cut(t + 1);
        sobol::owenScramble(seed, dimensions, end - begin, dimCount, block + begin, columnStride);
    });
}

namespace {

// Slots per chunk of the scrambled fill: about 2 MiB of values, against which each column's
// setup (its keys and the steps of its run) weighs under a percent, and at least 64 slots.
std::uint64_t chunkSlots(std::uint64_t dimCount) noexcept {
    constexpr std::uint64_t kChunkValues = std::uint64_t{1} << 18;
    const std::uint64_t slots = kChunkValues / dimCount / kLineValues * kLineValues;
    return std::max<std::uint64_t>(slots, 64);
}

}  // namespace

// The threads take chunks of slots in turn, each made by owenScrambledRun from the point of its
// first index: the points are scrambled in registers and the block is written once (streamed
// past the cache when it is large), instead of written, read and written again by two passes;
// and as the chunks are dealt out as threads come free, a thread that the system holds back
// delays the call by a chunk at most. Chunks after the first start on 64-byte lines of column 0.
PointBlock owenScrambledFill(std::uint64_t seed, const std::uint64_t* dimensions,
                             std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table,
                             bool useGray, PointBlock block, std::uint64_t columnStride,
                             unsigned threadCount) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return block;
    }
    const Split split(block, pointCount, dimCount, threadCount);
    const bool streaming = streamsOutput(pointCount * dimCount * sizeof(std::uint64_t));
    if (split.ranges() == 1) {
        // Slot 0 holds the starting content, which is the point of index 0.
        std::unique_ptr<std::uint64_t[]> slot0(new (std::nothrow) std::uint64_t[dimCount]);
        if (slot0 == nullptr) {
            // No room for a copy of slot 0: the two passes.
            sobol::stridedRun(0, 0, pointCount, dimCount, table, useGray, block, columnStride);
            sobol::owenScramble(seed, dimensions, pointCount, dimCount, block, columnStride);
            return block;
        }
        copySlot0(block, dimCount, columnStride, slot0.get());
        owenScrambledRun(seed, dimensions, 0, pointCount, dimCount, table, useGray, slot0.get(),
                         block, columnStride, streaming);
        streamingFence();
        return block;
    }
    std::uint64_t* start = split.base();  // (the ranges' scratch exists past one range)
    copySlot0(block, dimCount, columnStride, start);
    const std::uint64_t chunk = chunkSlots(dimCount);
    // Chunk j is slots [j * chunk - lead, (j + 1) * chunk - lead), cut to the block.
    const std::uint64_t lead = split.lineOffset();
    const std::uint64_t chunks = (pointCount + lead + chunk - 1) / chunk;
    const auto threads = static_cast<unsigned>(split.ranges());
    forEachChunk(chunks, threads, [&](unsigned worker, std::uint64_t j) {
        std::uint64_t* point = split.scratch(worker);
        const std::uint64_t begin = j == 0 ? 0 : j * chunk - lead;
        const std::uint64_t count = std::min((j + 1) * chunk - lead, pointCount) - begin;
        std::copy(start, start + dimCount, point);
        pointForIndex(begin, dimCount, table, useGray, point);
        owenScrambledRun(seed, dimensions, begin, count, dimCount, table, useGray, point,
                         block + begin, columnStride, streaming);
        streamingFence();
    });
    return block;
}

}  // namespace sobol::parallel
