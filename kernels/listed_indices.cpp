#include <cstring>

#include "kernels/internal/codes.hpp"
#include "kernels/internal/column_walks.hpp"
#include "kernels/point_kernels.hpp"

#if (defined(__SSE2__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define SOBOL_HAVE_AVX2_DISPATCH 1
#endif

namespace sobol {

namespace {

constexpr double kTwoTo64 = 18446744073709551616.0;

// Truncation toward zero; in (-1, 2^64) the cast is exact and defined, outside it the mapping
// is the one documented at pointsForIndices.
constexpr std::uint64_t listedIndex(double value) noexcept {
    if (!(value > -1.0)) {  // NaN, -infinity and everything at or below -1
        return 0;
    }
    if (value >= kTwoTo64) {
        return ~std::uint64_t{0};
    }
    return static_cast<std::uint64_t>(value);
}

// The list is taken a chunk of entries at a time: each entry is converted once into `index`,
// and bit j of `follows` records whether entry j's index is one more (modulo 2^64) than the
// index before it (for entry 0, `before`; `hasBefore` false clears that bit).
constexpr std::uint64_t kChunk = internal::kTileSlots;

struct Chunk {
    std::uint64_t index[kChunk];
    std::uint64_t follows[kChunk / 64];
};

// Entries from .. count - 1, one at a time; their bits of `follows` are ORed in.
void convertEach(const double* values, std::uint64_t from, std::uint64_t count,
                 std::uint64_t before, Chunk& chunk) noexcept {
    for (std::uint64_t j = from; j < count; ++j) {
        const std::uint64_t index = listedIndex(values[j]);
        chunk.index[j] = index;
        const std::uint64_t previous = j == 0 ? before : chunk.index[j - 1];
        chunk.follows[j / 64] |= static_cast<std::uint64_t>(index == previous + 1) << (j % 64);
    }
}

void convertPlain(const double* values, std::uint64_t count, std::uint64_t before,
                  Chunk& chunk) noexcept {
    std::memset(chunk.follows, 0, sizeof chunk.follows);
    convertEach(values, 0, count, before, chunk);
}

#if defined(SOBOL_HAVE_AVX2_DISPATCH)
constexpr double kTwoTo52 = 4503599627370496.0;
constexpr std::uint64_t kTwoTo53 = std::uint64_t{1} << 53;

// Four entries at a time. While the chunk goes on with the run of consecutive indices that ends
// at `before`, entry j continues it exactly when its value lies in [before + 1 + j,
// before + 2 + j), bounds that doubles hold exactly below 2^53; such entries need no conversion.
// Past the run, values in [0, 2^52) are truncated and read off the mantissa of t + 2^52, which is
// exact there, and a group of four with any other value goes through listedIndex lane by lane,
// so the mapping of every value stays the one above. Each value is loaded once.
__attribute__((target("avx2"))) void convertAvx2(const double* values, std::uint64_t count,
                                                 std::uint64_t before, bool hasBefore,
                                                 Chunk& chunk) noexcept {
    std::memset(chunk.follows, 0, sizeof chunk.follows);
    const __m256i one = _mm256_set1_epi64x(1);
    std::uint64_t j = 0;
    __m256d value = _mm256_setzero_pd();
    bool loaded = false;  // whether `value` holds the group at j, loaded by the run's loop
    if (hasBefore && before < kTwoTo53 - 2 * kChunk) {
        const std::uint64_t next = before + 1;
        __m256i expected = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(next)),
                                            _mm256_set_epi64x(3, 2, 1, 0));
        const auto low0 = static_cast<double>(next);
        __m256d low = _mm256_add_pd(_mm256_set1_pd(low0), _mm256_set_pd(3.0, 2.0, 1.0, 0.0));
        const __m256d oneD = _mm256_set1_pd(1.0);
        const __m256d fourD = _mm256_set1_pd(4.0);
        const __m256i four = _mm256_set1_epi64x(4);
        for (; j + 4 <= count; j += 4) {
            value = _mm256_loadu_pd(values + j);
            const __m256d inside =
                _mm256_and_pd(_mm256_cmp_pd(value, low, _CMP_GE_OQ),
                              _mm256_cmp_pd(value, _mm256_add_pd(low, oneD), _CMP_LT_OQ));
            if (_mm256_movemask_pd(inside) != 0xF) {
                loaded = true;
                break;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.index + j), expected);
            expected = _mm256_add_epi64(expected, four);
            low = _mm256_add_pd(low, fourD);
        }
        for (std::uint64_t w = 0; w < j / 64; ++w) {
            chunk.follows[w] = ~std::uint64_t{0};
        }
        before += j;
    }
    const __m256d zero = _mm256_setzero_pd();
    const __m256d magic = _mm256_set1_pd(kTwoTo52);
    const __m256i magicBits = _mm256_castpd_si256(magic);
    // The index before each lane of the next group sits in lane 3 of `last`.
    __m256i last = _mm256_set1_epi64x(static_cast<long long>(before));
    // The bits of follows[j / 64], kept out of memory until the word is full; those of the
    // run's entries before j are set.
    std::uint64_t flags = (std::uint64_t{1} << (j % 64)) - 1;
    for (; j + 4 <= count; j += 4) {
        if (!loaded) {
            value = _mm256_loadu_pd(values + j);
        }
        loaded = false;
        const __m256d inRange = _mm256_and_pd(_mm256_cmp_pd(value, zero, _CMP_GE_OQ),
                                              _mm256_cmp_pd(value, magic, _CMP_LT_OQ));
        __m256i index;
        if (_mm256_movemask_pd(inRange) == 0xF) {
            const __m256d whole = _mm256_round_pd(value, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            index = _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(whole, magic)), magicBits);
        } else {
            alignas(32) double lanes[4];
            alignas(32) std::uint64_t converted[4];
            _mm256_store_pd(lanes, value);
            for (int l = 0; l < 4; ++l) {
                converted[l] = listedIndex(lanes[l]);
            }
            index = _mm256_load_si256(reinterpret_cast<const __m256i*>(converted));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.index + j), index);
        // [last[3], index[0], index[1], index[2]]
        const __m256i previous = _mm256_blend_epi32(_mm256_permute4x64_epi64(index, 0x90),
                                                    _mm256_permute4x64_epi64(last, 0xFF), 0x03);
        const auto bits = static_cast<unsigned>(_mm256_movemask_pd(
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(index, _mm256_add_epi64(previous, one)))));
        flags |= static_cast<std::uint64_t>(bits) << (j % 64);
        if (j % 64 == 60) {
            chunk.follows[j / 64] = flags;
            flags = 0;
        }
        last = index;
    }
    if (j % 64 != 0) {
        chunk.follows[j / 64] = flags;
    }
    convertEach(values, j, count, before, chunk);  // the last entries, fewer than four
}

bool haveAvx2() noexcept {
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

void convert(const double* values, std::uint64_t count, std::uint64_t before, bool hasBefore,
             Chunk& chunk) noexcept {
#if defined(SOBOL_HAVE_AVX2_DISPATCH)
    if (haveAvx2()) {
        convertAvx2(values, count, before, hasBefore, chunk);
    } else {
        convertPlain(values, count, before, chunk);
    }
#else
    convertPlain(values, count, before, chunk);
#endif
    if (!hasBefore) {
        chunk.follows[0] &= ~std::uint64_t{1};
    }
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
          block_(block) {}

    void walk(const double* indices) noexcept {
        Chunk& chunk = chunk_;
        for (std::uint64_t start = 0; start < pointCount_; start += kChunk) {
            const std::uint64_t count = pointCount_ - start < kChunk ? pointCount_ - start : kChunk;
            convert(indices + start, count, runIndex_ + runLength_ - 1, runLength_ != 0, chunk);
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
        }
        endRun();
        writePointByPoint(pointCount_);
    }

  private:
    std::uint64_t codeOf(std::uint64_t index) const noexcept {
        return internal::cappedCode(index, useGray_);
    }

    void endRun() noexcept {
        if (runLength_ < 2 || !internal::columnWalkFits(1, runLength_)) {
            return;  // a short run goes point by point with the entries before it
        }
        writePointByPoint(runStart_);
        const std::uint64_t code = codeOf(runIndex_);
        stepPoint(table_, dimCount_, code ^ prevCode_, block_ + runStart_, stride_,
                  block_ + (runStart_ == 0 ? 0 : runStart_ - 1), stride_);
        internal::extendByColumns({runIndex_, 0, useGray_, internal::kCappedLevels}, runLength_,
                                  dimCount_, table_, block_ + runStart_, stride_);
        written_ = runStart_ + runLength_;
        prevCode_ = codeOf(runIndex_ + runLength_ - 1);
        runLength_ = 0;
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
    std::uint64_t written_ = 0;
    std::uint64_t prevCode_ = 0;
    std::uint64_t runStart_ = 0;
    std::uint64_t runIndex_ = 0;
    std::uint64_t runLength_ = 0;
    std::uint64_t carriedStart_ = 0;
    std::uint64_t carriedIndex_ = 0;
    std::uint64_t chunkStart_ = 0;
    Chunk chunk_;
};

}  // namespace

// Point by point in list order, 256 entries at a time and within them a few dimensions at a time
// (see column_walks.hpp): each slot is the slot before it (slot 0: its starting content) XOR the
// rows in which the two codes differ. Runs of consecutive indices long enough for it go down the
// block's dimensions one by one instead. The list is read once, a chunk at a time.
void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block,
                      std::uint64_t columnStride) noexcept {
    if (pointCount == 0 || dimCount == 0) {
        return;  // a block of no elements, which may be null: nothing to derive a slot from
    }
    ListWalk(pointCount, dimCount, table, useGray, block, columnStride).walk(indices);
}

void pointsForIndices(const double* indices, std::uint64_t pointCount, std::uint64_t dimCount,
                      DirectionTable table, bool useGray, PointBlock block) noexcept {
    pointsForIndices(indices, pointCount, dimCount, table, useGray, block, pointCount);
}

}  // namespace sobol
