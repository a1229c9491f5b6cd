// The parallel layer writes what one thread writes: for random shapes, thread counts 1..16,
// block addresses and column strides, every call leaves the buffer exactly as the one-thread
// kernel on a compact block leaves it (padding rows and the memory around the block untouched),
// the slots hold the direct points of their indices, and no table row beyond those the one-thread
// kernel may read is read (the table has no more rows; AddressSanitizer sees a read past it).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"
#include "parallel/parallel.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol_test::directPoint;
using sobol_test::Guarded;
using sobol_test::reflect;
using sobol_test::Words;

constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;
// Values the layer gives each thread at the least: a block of T times this many is split T ways.
constexpr std::uint64_t kValuesPerThread = std::uint64_t{1} << 17;

enum class Kind {
    kFillStandard,
    kFillGray,
    kGrayRun,
    kGrayRunFrom,
    kStrided,
    kStridedFrom,
    kListed,
    kOwen,
    kOwenFill
};
constexpr Kind kKinds[] = {Kind::kFillStandard, Kind::kFillGray, Kind::kGrayRun,
                           Kind::kGrayRunFrom,  Kind::kStrided,  Kind::kStridedFrom,
                           Kind::kListed,       Kind::kOwen,     Kind::kOwenFill};
const char* const kKindNames[] = {"fillStandardOrder", "fillGrayOrder", "grayRun",
                                  "grayRunFrom",       "stridedRun",    "stridedRunFrom",
                                  "pointsForIndices",  "owenScramble",  "owenScrambledFill"};

struct Shape {
    Kind kind;
    std::uint64_t pointCount;
    std::uint64_t dimCount;
    std::uint64_t columnStride;
    std::uint64_t offset;  // words from a 64-byte line to the block
    std::uint64_t first;
    std::uint64_t leap;
    bool useGray;
    unsigned threads;

    std::string describe() const {
        return std::string(kKindNames[static_cast<int>(kind)]) + " n " +
               std::to_string(pointCount) + " d " + std::to_string(dimCount) + " stride " +
               std::to_string(columnStride) + " offset " + std::to_string(offset) + " first " +
               std::to_string(first) + " leap " + std::to_string(leap) + " useGray " +
               std::to_string(useGray) + " threads " + std::to_string(threads);
    }
    bool fresh() const { return kind != Kind::kGrayRunFrom && kind != Kind::kStridedFrom; }
    bool capped() const {
        return kind == Kind::kStrided || kind == Kind::kStridedFrom || kind == Kind::kListed;
    }
    std::uint64_t step() const {
        switch (kind) {
            case Kind::kStrided:
            case Kind::kStridedFrom:
                return leap + 1;
            default:
                return 1;
        }
    }
    bool gray() const {
        return kind == Kind::kFillGray || kind == Kind::kGrayRun || kind == Kind::kGrayRunFrom ||
               (capped() && useGray);
    }
    std::uint64_t runFirst() const {
        return kind == Kind::kFillStandard || kind == Kind::kFillGray ? 0 : first;
    }
    std::uint64_t codeOf(std::uint64_t index) const { return gray() ? reflect(index) : index; }
};

// A run's inputs: the table, the starting content, the list or the previous point, the
// scramble's seed and dimension numbers.
struct Inputs {
    Words table;
    std::uint64_t seed = 0;
    Words dimensions;
    Words start;
    Words prev;
    std::vector<double> listed;
    Words listedIndex;
};

// The index of slot i.
std::uint64_t indexAt(const Shape& s, const Inputs& in, std::uint64_t i) {
    return s.kind == Kind::kListed ? in.listedIndex[i] : s.runFirst() + i * s.step();
}

Shape drawShape(std::mt19937_64& rng, Kind kind, unsigned threads) {
    Shape s{};
    s.kind = kind;
    s.threads = threads;
    constexpr std::uint64_t kDims[] = {1, 2, 3, 5, 8, 13};
    s.dimCount = kDims[rng() % 6];
    // Mostly blocks large enough for every thread asked for, some too small to split at all.
    const std::uint64_t values = rng() % 8 == 0 ? 1 + rng() % 5000
                                                : (threads == 0 ? 16 : threads) * kValuesPerThread +
                                                      rng() % kValuesPerThread;
    s.pointCount = values / s.dimCount + 1;
    const std::uint64_t pads[] = {0, 0, 1, 7, 8, 1 + rng() % 100};
    s.columnStride = s.pointCount + pads[rng() % 6];
    s.offset = rng() % 8;
    s.useGray = (rng() & 1U) != 0;
    constexpr std::uint64_t kLeaps[] = {0, 1, 2, 3, 6, 1023};
    s.leap = kLeaps[rng() % 6];
    if (kind == Kind::kStrided || kind == Kind::kStridedFrom) {
        s.first = rng() % 3 == 0 ? rng() : rng() % kTwo53;  // beyond 2^53 the capped rows count
    } else {
        s.first = (kind == Kind::kGrayRunFrom ? 1 : 0) + rng() % (kTwo53 - 2 * s.pointCount);
    }
    return s;
}

// The rows that the one-thread kernel may read, from the largest index it visits: a table of
// exactly these rows makes any read beyond them (by a split that asks for more) a fault under
// AddressSanitizer.
std::uint64_t rowsRead(const Shape& s, const Inputs& in) {
    std::uint64_t largest = 0;
    switch (s.kind) {
        case Kind::kOwen:
            return 0;
        case Kind::kListed:
            for (const std::uint64_t index : in.listedIndex) {
                largest = std::max(largest, index);
            }
            break;
        default:
            for (std::uint64_t i = 0; i < s.pointCount; ++i) {
                largest = std::max(largest, indexAt(s, in, i));
            }
            if (!s.fresh()) {
                largest = std::max(largest, s.first - s.step());
            }
            break;
    }
    const auto rows = static_cast<std::uint64_t>(std::bit_width(largest));
    return s.capped() ? std::min<std::uint64_t>(rows, sobol_test::kCapped) : rows;
}

Inputs drawInputs(std::mt19937_64& rng, const Shape& s) {
    Inputs in;
    in.start = sobol_test::randomWords(rng, s.dimCount);
    in.seed = rng();
    for (std::uint64_t k = 0; k < s.dimCount; ++k) {
        in.dimensions.push_back(1 + rng() % 21201);
    }
    if (s.kind == Kind::kListed) {
        // Runs of consecutive indices of random lengths (some long enough for the column walk,
        // some crossing the cuts), between jumps anywhere below 2^53.
        std::uint64_t index = rng() % kTwo53;
        std::uint64_t runLeft = 0;
        for (std::uint64_t i = 0; i < s.pointCount; ++i) {
            if (runLeft == 0) {
                index = rng() % kTwo53;
                runLeft = rng() % 2 == 0 ? 1 + rng() % 8 : 1 + rng() % 5000;
            }
            in.listedIndex.push_back(index);
            in.listed.push_back(static_cast<double>(index));
            ++index;
            --runLeft;
        }
    }
    in.table = sobol_test::randomTable(rng, rowsRead(s, in), s.dimCount);
    if (!s.fresh()) {
        in.prev = directPoint(in.table, s.dimCount, s.codeOf(s.first - s.step()), in.start,
                              s.capped() ? sobol_test::kCapped : sobol_test::kAllLevels);
    }
    return in;
}

// The one-thread kernel of the shape's kind on a compact block (column stride = point count).
void runKernel(const Shape& s, const Inputs& in, std::uint64_t* block) {
    const std::uint64_t n = s.pointCount;
    const std::uint64_t d = s.dimCount;
    const std::uint64_t* table = in.table.data();
    switch (s.kind) {
        case Kind::kFillStandard:
            sobol::fillStandardOrder(n, d, table, block);
            break;
        case Kind::kFillGray:
            sobol::fillGrayOrder(n, d, table, block);
            break;
        case Kind::kGrayRun:
            sobol::grayRun(s.first, n, d, table, block);
            break;
        case Kind::kGrayRunFrom:
            sobol::grayRunFrom(s.first, n, d, table, block, in.prev.data());
            break;
        case Kind::kStrided:
            sobol::stridedRun(s.first, s.leap, n, d, table, s.useGray, block);
            break;
        case Kind::kStridedFrom:
            sobol::stridedRunFrom(s.first, s.leap, n, d, table, s.useGray, block, in.prev.data());
            break;
        case Kind::kListed:
            sobol::pointsForIndices(in.listed.data(), n, d, table, s.useGray, block);
            break;
        case Kind::kOwen:
            sobol::owenScramble(in.seed, in.dimensions.data(), n, d, block);
            break;
        case Kind::kOwenFill:
            if (s.useGray) {
                sobol::fillGrayOrder(n, d, table, block);
            } else {
                sobol::fillStandardOrder(n, d, table, block);
            }
            sobol::owenScramble(in.seed, in.dimensions.data(), n, d, block);
            break;
    }
}

// The parallel layer's call of the shape's kind on a block of the shape's column stride.
void runParallel(const Shape& s, const Inputs& in, std::uint64_t* block) {
    namespace par = sobol::parallel;
    const std::uint64_t n = s.pointCount;
    const std::uint64_t d = s.dimCount;
    const std::uint64_t ld = s.columnStride;
    const std::uint64_t* table = in.table.data();
    switch (s.kind) {
        case Kind::kFillStandard:
            EXPECT_EQ(par::fillStandardOrder(n, d, table, block, ld, s.threads), block);
            break;
        case Kind::kFillGray:
            par::fillGrayOrder(n, d, table, block, ld, s.threads);
            break;
        case Kind::kGrayRun:
            par::grayRun(s.first, n, d, table, block, ld, s.threads);
            break;
        case Kind::kGrayRunFrom:
            par::grayRunFrom(s.first, n, d, table, block, ld, in.prev.data(), s.threads);
            break;
        case Kind::kStrided:
            par::stridedRun(s.first, s.leap, n, d, table, s.useGray, block, ld, s.threads);
            break;
        case Kind::kStridedFrom:
            par::stridedRunFrom(s.first, s.leap, n, d, table, s.useGray, block, ld, in.prev.data(),
                                s.threads);
            break;
        case Kind::kListed:
            par::pointsForIndices(in.listed.data(), n, d, table, s.useGray, block, ld, s.threads);
            break;
        case Kind::kOwen:
            par::owenScramble(in.seed, in.dimensions.data(), n, d, block, ld, s.threads);
            break;
        case Kind::kOwenFill:
            EXPECT_EQ(par::owenScrambledFill(in.seed, in.dimensions.data(), n, d, table, s.useGray,
                                             block, ld, s.threads),
                      block);
            break;
    }
}

// Slots to check against the direct point: the ends, every slot near the places where a split
// into 2..16 ranges cuts, and some anywhere.
std::set<std::uint64_t> slotsToCheck(std::mt19937_64& rng, std::uint64_t n) {
    std::set<std::uint64_t> slots = {0, n / 2, n - 1};
    for (std::uint64_t parts = 2; parts <= 16; ++parts) {
        for (std::uint64_t t = 1; t < parts; ++t) {
            const std::uint64_t near = t * n / parts;
            for (std::uint64_t j = near < 12 ? 0 : near - 12; j < near + 12 && j < n; ++j) {
                slots.insert(j);
            }
        }
    }
    for (int r = 0; r < 256; ++r) {
        slots.insert(rng() % n);
    }
    return slots;
}

// "" when the parallel call on shape `s` matches; otherwise what differs.
std::string checkShape(std::mt19937_64& rng, const Shape& s) {
    const Inputs in = drawInputs(rng, s);
    const std::uint64_t n = s.pointCount;
    const std::uint64_t d = s.dimCount;
    const std::uint64_t ld = s.columnStride;
    // The buffer: `offset` words, then d columns of ld values (the last without padding), all
    // random, slot 0 the starting content.
    const std::uint64_t size = s.offset + ld * (d - 1) + n;
    Guarded buffer(size + 8);
    // Start the block `offset` words past a 64-byte line.
    const auto misalign =
        (reinterpret_cast<std::uintptr_t>(buffer.data()) / sizeof(std::uint64_t)) % 8;
    const std::uint64_t lead = (8 - misalign + s.offset) % 8;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = rng();
    }
    std::uint64_t* block = buffer.data() + lead;
    for (std::uint64_t k = 0; k < d; ++k) {
        block[k * ld] = in.start[k];
    }
    // What one thread writes: the kernel on a compact copy of the slots, put back in place.
    Words expected = buffer.values();
    Words compact(n * d);
    for (std::uint64_t k = 0; k < d; ++k) {
        for (std::uint64_t i = 0; i < n; ++i) {
            compact[i + k * n] = block[i + k * ld];
        }
    }
    runKernel(s, in, compact.data());
    for (std::uint64_t k = 0; k < d; ++k) {
        for (std::uint64_t i = 0; i < n; ++i) {
            expected[lead + i + k * ld] = compact[i + k * n];
        }
    }

    runParallel(s, in, block);

    if (!buffer.guardsIntact()) {
        return "a write outside the buffer";
    }
    const Words got = buffer.values();
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            const std::uint64_t at = i - lead;
            const bool inBlock = i >= lead && at % ld < n && at / ld < d;
            return std::string(inBlock
                                   ? "slot " + std::to_string(at % ld) + " dimension " +
                                         std::to_string(at / ld)
                                   : "an element outside the slots (" + std::to_string(i) + ")") +
                   " differs from one thread";
        }
    }
    if (s.kind == Kind::kOwen || s.kind == Kind::kOwenFill) {
        return "";  // scrambled: the one-thread kernels are the reference
    }
    const unsigned levels = s.capped() ? sobol_test::kCapped : sobol_test::kAllLevels;
    for (const std::uint64_t i : slotsToCheck(rng, n)) {
        const Words want = directPoint(in.table, d, s.codeOf(indexAt(s, in, i)), in.start, levels);
        for (std::uint64_t k = 0; k < d; ++k) {
            if (block[i + k * ld] != want[k]) {
                return "slot " + std::to_string(i) + " is not the direct point";
            }
        }
    }
    return "";
}

TEST(Parallel, EveryCallWritesWhatOneThreadWrites) {
    const std::uint64_t seed = 0x9A7A11E1;
    std::mt19937_64 rng(seed);
    std::vector<unsigned> threadCounts = {0};  // 0: the hardware's
    for (unsigned t = 1; t <= 16; ++t) {
        threadCounts.push_back(t);
    }
    for (const unsigned threads : threadCounts) {
        for (const Kind kind : kKinds) {
            const Shape s = drawShape(rng, kind, threads);
            SCOPED_TRACE(s.describe());
            EXPECT_EQ(checkShape(rng, s), "");
        }
    }
}

// The scrambled fill cuts its chunks at the lines of column 0: a 4 x 16384 block that starts 3
// values past a 64-byte line takes a third, short chunk, whose slots must be written too.
TEST(Parallel, ScrambledFillOfABlockOffFromALineWritesEverySlot) {
    constexpr std::uint64_t kN = 16384;
    constexpr std::uint64_t kD = 4;
    std::mt19937_64 rng(0x0FF5E7);
    const Words table = sobol_test::randomTable(rng, 14, kD);
    const Words dims = {1, 2, 3, 4};
    std::vector<std::uint64_t> storage(kN * kD + 16, 0);
    std::uint64_t* lined = storage.data();
    while (reinterpret_cast<std::uintptr_t>(lined) % 64 != 0) {
        ++lined;
    }
    std::uint64_t* block = lined + 3;
    // Slot 0 zero, the rest a value that the fill must overwrite.
    Words expected(kN * kD, 0x5E17E1ULL);
    for (std::uint64_t k = 0; k < kD; ++k) {
        expected[k * kN] = 0;
    }
    for (const unsigned threads : {1U, 3U}) {
        std::copy(expected.begin(), expected.end(), block);
        sobol::parallel::owenScrambledFill(77, dims.data(), kN, kD, table.data(), false, block, kN,
                                           threads);
        Words want = expected;
        sobol::fillStandardOrder(kN, kD, table.data(), want.data());
        sobol::owenScramble(77, dims.data(), kN, kD, want.data());
        const auto at = static_cast<std::uint64_t>(
            std::mismatch(want.begin(), want.end(), block).first - want.begin());
        EXPECT_EQ(at, kN * kD) << threads << " threads: slot " << at % kN << " of column "
                               << at / kN;
    }
}

// Edge shapes: no points, one point, no dimensions (null pointers), a block just large enough to
// split with every range a few lines long.
TEST(Parallel, EmptyAndTinyBlocksReadAndWriteWhatOneThreadDoes) {
    namespace par = sobol::parallel;
    // No elements: nothing is read, so null pointers are fine.
    par::fillStandardOrder(0, 3, nullptr, nullptr, 0, 4);
    par::fillGrayOrder(5, 0, nullptr, nullptr, 5, 4);
    par::grayRun(3, 0, 2, nullptr, nullptr, 0, 4);
    par::grayRunFrom(3, 7, 0, nullptr, nullptr, 7, nullptr, 4);
    par::stridedRun(3, 2, 0, 2, nullptr, true, nullptr, 0, 4);
    par::stridedRunFrom(3, 2, 9, 0, nullptr, true, nullptr, 9, nullptr, 4);
    par::pointsForIndices(nullptr, 0, 2, nullptr, false, nullptr, 0, 4);
    par::owenScramble(1, nullptr, 0, 2, nullptr, 0, 4);
    par::owenScramble(1, nullptr, 5, 0, nullptr, 5, 4);
    par::owenScrambledFill(1, nullptr, 0, 2, nullptr, true, nullptr, 0, 4);
    // A continued Gray run from index 0 has no predecessor: nothing is written.
    Words block = {1, 2, 3, 4};
    par::grayRunFrom(0, 2, 2, nullptr, block.data(), 2, nullptr, 4);
    EXPECT_EQ(block, (Words{1, 2, 3, 4}));

    std::mt19937_64 rng(0x71E5);
    for (const Kind kind : kKinds) {
        for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{64},
                                      std::uint64_t{2} * kValuesPerThread + 3}) {
            Shape s = drawShape(rng, kind, 16);
            s.pointCount = n;
            s.dimCount = 1;
            s.columnStride = n + 3;
            SCOPED_TRACE(s.describe());
            EXPECT_EQ(checkShape(rng, s), "");
        }
    }
}

}  // namespace
