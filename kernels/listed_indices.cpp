#include <algorithm>
#include <bit>
#include <cstring>

#include "kernels/internal/codes.hpp"
#include "kernels/internal/column_walks.hpp"
#include "kernels/internal/listed_chunk.hpp"
#include "kernels/internal/store_policy.hpp"
#include "kernels/internal/vector_paths.hpp"
#include "kernels/point_kernels.hpp"

namespace sobol {

namespace {

using internal::kChunk;
using internal::ListChunk;

// Entries from .. count - 1, one at a time; their bits of `follows` are ORed in.
void convertEach(const double* values, std::uint64_t from, std::uint64_t count,
                 std::uint64_t before, ListChunk& chunk) noexcept {
    for (std::uint64_t j = from; j < count; ++j) {
        const std::uint64_t index = internal::listedIndex(values[j]);
        chunk.index[j] = index;
        const std::uint64_t previous = j == 0 ? before : chunk.index[j - 1];
        chunk.follows[j / 64] |= static_cast<std::uint64_t>(index == previous + 1) << (j % 64);
    }
}

// Entry j of the chunk follows the entry before it (for entry 0, `before`; `hasBefore` false
// clears that bit). The AVX2 path converts four entries at a time, and the last ones, fewer
// than four, go one at a time as on the plain path.
void convert(const double* values, std::uint64_t count, std::uint64_t before, bool hasBefore,
             ListChunk& chunk) noexcept {
    std::memset(chunk.follows, 0, sizeof chunk.follows);
    const std::uint64_t j =
        internal::kConvertList.active()(values, count, before, hasBefore, chunk);
    convertEach(values, j, count, before, chunk);
    if (!hasBefore) {
        chunk.follows[0] &= ~std::uint64_t{1};
    }
}

// The number of entries from 0 on, up to `count`, that hold exactly the doubles next, next + 1,
// ... (next + count <= 2^53, so that each is exact): entries that are their own indices and each
// follow the one before, found without converting them. The AVX2 path compares 16 at a time.
std::uint64_t continuingEntries(const double* values, std::uint64_t count,
                                std::uint64_t next) noexcept {
    std::uint64_t j =
        internal::kConsecutiveValues.active()(values, count, static_cast<double>(next));
    for (auto expected = static_cast<double>(next + j); j < count && values[j] == expected; ++j) {
        expected += 1.0;
    }
    return j;
}

// The number of set bits of `follows` from bit `from` on, up to bit `count`, without a gap.
std::uint64_t followingRun(const std::uint64_t (&follows)[kChunk / 64], std::uint64_t from,
                           std::uint64_t count) noexcept {
    std::uint64_t j = from;
    while (j < count) {
        const std::uint64_t word = follows[j / 64] >> (j % 64);
        const auto ones = static_cast<std::uint64_t>(std::countr_one(word));
        const std::uint64_t inWord = 64 - j % 64;
        if (ones < inWord) {
            j += ones;
            break;
        }
        j += inWord;
    }
    return (j < count ? j : count) - from;
}

// The walk of one call. Slots before `written` are final, and `prevCode` is the code of slot
// written - 1 (0 before slot 0). The slots after them that are not yet written are, in order,
// entries of the current chunk that go point by point, then the current run of consecutive
// indices: slots runStart .. runStart + runLength - 1 hold the indices runIndex, runIndex + 1, ...
// A run long enough for the column walk is written by it (see column_walks.hpp); a shorter one
// joins the entries that go point by point.
class ListWalk {
  public:
    ListWalk(std::uint64_t pointCount, std::uint64_t dimCount, DirectionTable table, bool useGray,
             PointBlock block, std::uint64_t stride) noexcept
        : pointCount_(pointCount),
          stride_(stride),
          dimCount_(dimCount),
          table_(table),
          useGray_(useGray),
          block_(block),
          // The list passes through the cache beside the block, as one column more.
          streaming_(internal::streamsBlock(pointCount, dimCount + 1)) {}

    void walk(const double* indices) noexcept {
        ListChunk& chunk = chunk_;
        std::uint64_t before = 0;  // the index of the entry before the chunk
        for (std::uint64_t start = 0; start < pointCount_;) {
            if (start != 0 && runWritten_ != 0 && before < internal::kTwoTo53 - 2) {
                // A run that the walk continues (writeDuePiece) goes on over the entries that
                // hold its next indices exactly, each checked as its slots are written.
                if (runLength_ > runWritten_) {
                    internal::continueByColumns(run(), runWritten_, runLength_, window_, dimCount_,
                                                table_, block_ + runStart_, stride_, streaming_);
                }
                const std::uint64_t limit =
                    std::min(pointCount_ - start, internal::kTwoTo53 - 2 - before);
                const std::uint64_t end = internal::continueListedByColumns(
                    run(), runLength_, runLength_ + limit, window_, indices + start, dimCount_,
                    table_, block_ + runStart_, stride_, streaming_);
                const std::uint64_t more = end - runLength_;
                runLength_ = end;
                runWritten_ = end;
                start += more;
                before += more;
                carriedStart_ = runStart_;
                carriedIndex_ = runIndex_;
                chunkStart_ = start;
                if (more == limit) {
                    continue;
                }
            } else if (start != 0) {
                // The run that the entry before ends goes on over the entries that hold its
                // next indices exactly, up to its next piece: they need no chunk.
                const std::uint64_t limit = std::min(pointCount_ - start, nextPiece() - runLength_);
                if (before < internal::kTwoTo53 - 1 - limit) {
                    const std::uint64_t more =
                        continuingEntries(indices + start, limit, before + 1);
                    runLength_ += more;
                    start += more;
                    before += more;
                    // Every unwritten slot before `start` is now one of the run's.
                    carriedStart_ = runStart_;
                    carriedIndex_ = runIndex_;
                    chunkStart_ = start;
                    writeDuePiece();
                    if (more == limit) {
                        continue;
                    }
                }
            }
            const std::uint64_t count = pointCount_ - start < kChunk ? pointCount_ - start : kChunk;
            convert(indices + start, count, before, start != 0, chunk);
            before = chunk.index[count - 1];
            // The run as it stood before this chunk: its slots lie before `start`.
            carriedStart_ = runStart_;
            carriedIndex_ = runIndex_;
            chunkStart_ = start;
            std::uint64_t j = 0;
            if ((chunk.follows[0] | chunk.follows[1] | chunk.follows[2] | chunk.follows[3]) == 0) {
                // No entry follows the one before it: each starts a run of its own, and only
                // the last one's run can still grow.
                endRun();
                j = count - 1;
            }
            while (j < count) {
                if ((chunk.follows[j / 64] >> (j % 64) & 1U) != 0) {
                    const std::uint64_t ones = followingRun(chunk.follows, j, count);
                    runLength_ += ones;
                    j += ones;
                    continue;
                }
                endRun();
                runStart_ = start + j;
                runIndex_ = chunk.index[j];
                runLength_ = 1;
                ++j;
            }
            // The entries before the run need this chunk: write them before it is replaced.
            writePointByPoint(runStart_);
            writeDuePiece();
            start += count;
        }
        endRun();
        writePointByPoint(pointCount_);
        if (streaming_) {
            streamingFence();  // for the continued pieces of runs (continueByColumns)
        }
    }

    // The chunk's storage, for a caller that reads the list before the walk.
    ListChunk& chunk() noexcept { return chunk_; }

  private:
    std::uint64_t codeOf(std::uint64_t index) const noexcept {
        return internal::cappedCode(index, useGray_);
    }

    internal::StepRun run() const noexcept {
        return {runIndex_, 1, useGray_, internal::kCappedLevels};
    }

    // The first slot of the run from the slot before it, then the column walk of its first
    // runLength slots.
    void startRun() noexcept {
        writePointByPoint(runStart_);
        const std::uint64_t code = codeOf(runIndex_);
        stepPoint(table_, dimCount_, code ^ prevCode_, block_ + runStart_, stride_,
                  block_ + (runStart_ == 0 ? 0 : runStart_ - 1), stride_);
        internal::extendByColumns(run(), runLength_, dimCount_, table_, block_ + runStart_, stride_,
                                  streaming_);
    }

    void endRun() noexcept {
        if (runWritten_ != 0) {
            internal::continueByColumns(run(), runWritten_, runLength_, window_, dimCount_, table_,
                                        block_ + runStart_, stride_, streaming_);
            runWritten_ = 0;
        } else if (runLength_ < 2 || !internal::columnWalkFits(1, runLength_)) {
            return;  // a short run goes point by point with the entries before it
        } else {
            startRun();
        }
        written_ = runStart_ + runLength_;
        prevCode_ = codeOf(runIndex_ + runLength_ - 1);
        runLength_ = 0;
    }

    // A long run is written a piece at a time while the list goes on, so that its slots are
    // written soon after their entries are read: its first kRunPiece slots by the column walk,
    // then by the walk's continuation, from the window of the first piece, where the windows of
    // all dimensions stay in cache (kContinuedWindows slots at most): as its entries are checked
    // (continueListedByColumns in walk), or every kContinuedPiece more entries that the chunks
    // find; otherwise each kRunPiece slots as a run that starts after the ones before.
    static constexpr std::uint64_t kRunPiece = std::uint64_t{1} << 14;
    static constexpr std::uint64_t kContinuedPiece = std::uint64_t{1} << 11;
    static constexpr std::uint64_t kContinuedWindows = std::uint64_t{1} << 15;

    // The run length at which the next piece is written.
    std::uint64_t nextPiece() const noexcept {
        return runWritten_ == 0 ? kRunPiece : runWritten_ + kContinuedPiece;
    }

    void writeDuePiece() noexcept {
        if (runLength_ < nextPiece()) {
            return;
        }
        if (runWritten_ != 0) {
            internal::continueByColumns(run(), runWritten_, runLength_, window_, dimCount_, table_,
                                        block_ + runStart_, stride_, streaming_);
            runWritten_ = runLength_;
            return;
        }
        window_ = internal::columnWindow(run(), runLength_, streaming_);
        if (dimCount_ * window_ <= kContinuedWindows) {
            startRun();
            runWritten_ = runLength_;
            return;
        }
        const std::uint64_t length = runLength_;
        endRun();
        runStart_ += length;
        runIndex_ += length;
    }

    // Slots written .. end - 1, point by point.
    void writePointByPoint(std::uint64_t end) noexcept {
        if (end <= written_) {
            return;
        }
        // The index of an unwritten slot i comes from the chunk, or (before it) from the run
        // carried into the chunk. The values are copied so that no store to the block makes the
        // compiler read them again.
        const std::uint64_t* chunkIndex = chunk_.index;
        const std::uint64_t chunkStart = chunkStart_;
        const std::uint64_t carriedFrom = carriedIndex_ - carriedStart_;
        const bool useGray = useGray_;
        const auto codeAt = [=](std::uint64_t i) {
            const std::uint64_t index =
                i >= chunkStart ? chunkIndex[i - chunkStart] : carriedFrom + i;
            return internal::cappedCode(index, useGray);
        };
        internal::walkByGroups(codeAt, prevCode_, written_, end, dimCount_, table_, block_,
                               stride_);
        prevCode_ = codeAt(end - 1);
        written_ = end;
    }

    std::uint64_t pointCount_;
    std::uint64_t stride_;
    std::uint64_t dimCount_;
    DirectionTable table_;
    bool useGray_;
    PointBlock block_;
    bool streaming_;
    std::uint64_t written_ = 0;
    std::uint64_t prevCode_ = 0;
    std::uint64_t runStart_ = 0;
    std::uint64_t runIndex_ = 0;
    std::uint64_t runLength_ = 0;
    // The slots of the run written so far (0 if none), from the window of window_ slots.
    std::uint64_t runWritten_ = 0;
    std::uint64_t window_ = 0;
    std::uint64_t carriedStart_ = 0;
    std::uint64_t carriedIndex_ = 0;
    std::uint64_t chunkStart_ = 0;
    ListChunk chunk_;
};

// Lists shorter than this go by differences: the tables of a column cost up to 7 * 256 XORs.
constexpr std::uint64_t kMinDirectList = 2048;

// Lists whose entries mostly do not follow one another (shuffled or scattered indices) go by
// direct points instead of differences (see column_walks.hpp): a point costs a few loads from
// tables in the first-level cache and no branch, where a difference walk costs a branch and a
// few dependent XORs. The list is read once more per column, and once before to find the levels
// that its codes use.
//
// Whether the list goes by direct points, and the OR of its codes if so. A list whose first
// chunk mostly follows on goes by differences without a further look; any other is read once,
// and goes by direct points unless most of its entries follow on.
bool scatteredList(const double* indices, std::uint64_t pointCount, bool useGray, ListChunk& chunk,
                   std::uint64_t& used) noexcept {
    if (pointCount < kMinDirectList) {
        return false;
    }
    std::uint64_t following = 0;
    std::uint64_t before = 0;
    used = 0;
    for (std::uint64_t start = 0; start < pointCount; start += kChunk) {
        const std::uint64_t count = pointCount - start < kChunk ? pointCount - start : kChunk;
        convert(indices + start, count, before, start != 0, chunk);
        for (const std::uint64_t word : chunk.follows) {
            following += static_cast<std::uint64_t>(std::popcount(word));
        }
        if (start == 0 && 2 * following >= count) {
            return false;
        }
        for (std::uint64_t j = 0; j < count; ++j) {
            used |= internal::cappedCode(chunk.index[j], useGray);
        }
        before = chunk.index[count - 1];
    }
    return 2 * following < pointCount;
}

// Every slot from its own code, a column at a time (columns `stride` apart); slot 0's entry
// content is the starting content of its column.
void writeByTables(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                   DirectionTable table, bool useGray, PointBlock block, std::uint64_t stride,
                   std::uint64_t used, ListChunk& chunk) noexcept {
    internal::ByteTables tables;
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        std::uint64_t* column = block + k * stride;
        const std::uint64_t start = column[0];
        internal::buildByteTables(table, k, dimCount, used, tables);
        for (std::uint64_t first = 0; first < pointCount; first += kChunk) {
            const std::uint64_t count = pointCount - first < kChunk ? pointCount - first : kChunk;
            convert(indices + first, count, 0, false, chunk);
            const auto codeAt = [&chunk, useGray](std::uint64_t j) {
                return internal::cappedCode(chunk.index[j], useGray);
            };
            internal::writeDirect(codeAt, count, tables, start, column + first);
        }
    }
}

}  // namespace

// Point by point in list order, 256 entries at a time and within them a few dimensions at a time
// (see column_walks.hpp): each slot is the slot before it (slot 0: its starting content) XOR the
// rows in which the two codes differ. Runs of consecutive indices long enough for it go down the
// block's dimensions one by one instead; past the first chunk a run's entries are compared as
// doubles with the indices they must hold, without converting them, and past its first piece
// as its first column is written. The list is read a chunk at a time: once for a list that
// starts with such runs, and otherwise once to choose, then by differences once more or by
// direct points once per column (scatteredList).
void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block,
                      std::uint64_t columnStride) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;  // a block of no elements, which may be null: nothing to derive a slot from
    }
    ListWalk walk(pointCount, dimCount, table, useGray, block, columnStride);
    std::uint64_t used = 0;
    if (scatteredList(indices, pointCount, useGray, walk.chunk(), used)) {
        writeByTables(indices, pointCount, dimCount, table, useGray, block, columnStride, used,
                      walk.chunk());
        return;
    }
    walk.walk(indices);
}

void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block) noexcept {
    pointsForIndices(indices, pointCount, dimCount, table, useGray, block, pointCount);
}

}  // namespace sobol
