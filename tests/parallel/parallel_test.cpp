// The parallel layer writes what one thread writes: for random shapes, thread counts 1..16,
// block addresses and column strides, every call leaves the buffer exactly as the one-thread
// kernel on a compact block leaves it (padding rows and the memory around the block untouched),
// the slots hold the direct points of their indices, and no table row beyond those the one-thread
// kernel may read is read (the table has no more rows; AddressSanitizer sees a read past it).
// The kernels, their slots' codes and the rows they may read come from the registry of
// tests/support/kernel_cases.hpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"
#include "parallel/parallel.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/kernel_cases.hpp"

namespace {

using sobol_test::directPoint;
using sobol_test::Guarded;
using sobol_test::Kernel;
using sobol_test::KernelCase;
using sobol_test::Words;

constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;
// Values the layer gives each thread at the least: a block of T times this many is split T ways.
constexpr std::uint64_t kValuesPerThread = std::uint64_t{1} << 17;

// The calls of the layer: a kernel of the registry, the Owen pass over whatever the block holds,
// or the scrambled fill (the registry's fill, then the Owen pass, in one call).
enum class Call { kKernel, kOwen, kOwenFill };

struct Shape {
    Call call;
    KernelCase c;  // the kernel (for kOwenFill, the fill; unused by kOwen)
    std::uint64_t columnStride;
    std::uint64_t offset;  // words from a 64-byte line to the block
    unsigned threads;

    std::string describe() const {
        const char* what = call == Call::kOwen       ? "owenScramble"
                           : call == Call::kOwenFill ? "owenScrambledFill over "
                                                     : "";
        return what +
               (call == Call::kOwen ? std::string(" pointCount ") + std::to_string(c.pointCount) +
                                          " dimCount " + std::to_string(c.dimCount)
                                    : sobol_test::describe(c)) +
               " stride " + std::to_string(columnStride) + " offset " + std::to_string(offset) +
               " threads " + std::to_string(threads);
    }
    bool scrambled() const { return call != Call::kKernel; }
};

// Every call of the layer once: the kernels that it splits, then the two scrambles.
struct Kind {
    Call call;
    Kernel kernel;
};
constexpr Kind kKinds[] = {
    {Call::kKernel, Kernel::kFillStandardOrder}, {Call::kKernel, Kernel::kFillGrayOrder},
    {Call::kKernel, Kernel::kGrayRun},           {Call::kKernel, Kernel::kGrayRunFrom},
    {Call::kKernel, Kernel::kStridedRun},        {Call::kKernel, Kernel::kStridedRunFrom},
    {Call::kKernel, Kernel::kPointsForIndices},  {Call::kOwen, Kernel::kFillGrayOrder},
    {Call::kOwenFill, Kernel::kFillGrayOrder},
};

Shape drawShape(std::mt19937_64& rng, Kind kind, unsigned threads) {
    Shape s{};
    s.call = kind.call;
    s.c.kernel = kind.kernel;
    s.threads = threads;
    constexpr std::uint64_t kDims[] = {1, 2, 3, 5, 8, 13};
    s.c.dimCount = kDims[rng() % 6];
    // Mostly blocks large enough for every thread asked for, some too small to split at all.
    const std::uint64_t values = rng() % 8 == 0 ? 1 + rng() % 5000
                                                : (threads == 0 ? 16 : threads) * kValuesPerThread +
                                                      rng() % kValuesPerThread;
    s.c.pointCount = values / s.c.dimCount + 1;
    const std::uint64_t pads[] = {0, 0, 1, 7, 8, 1 + rng() % 100};
    s.columnStride = s.c.pointCount + pads[rng() % 6];
    s.offset = rng() % 8;
    s.c.useGray = (rng() & 1U) != 0;
    if (s.call == Call::kOwenFill && !s.c.useGray) {
        s.c.kernel = Kernel::kFillStandardOrder;
    }
    constexpr std::uint64_t kLeaps[] = {0, 1, 2, 3, 6, 1023};
    s.c.leap = kLeaps[rng() % 6];
    if (s.c.kernel == Kernel::kStridedRun || s.c.kernel == Kernel::kStridedRunFrom) {
        s.c.first = rng() % 3 == 0 ? rng() : rng() % kTwo53;  // beyond 2^53 the capped rows count
    } else {
        s.c.first =
            (s.c.kernel == Kernel::kGrayRunFrom ? 1 : 0) + rng() % (kTwo53 - 2 * s.c.pointCount);
    }
    return s;
}

// The listed indices of a shape: runs of consecutive indices of random lengths (some long enough
// for the column walk, some crossing the cuts), between jumps anywhere below 2^53.
Words drawIndices(std::mt19937_64& rng, std::uint64_t count) {
    Words indices;
    std::uint64_t index = rng() % kTwo53;
    std::uint64_t runLeft = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (runLeft == 0) {
            index = rng() % kTwo53;
            runLeft = rng() % 2 == 0 ? 1 + rng() % 8 : 1 + rng() % 5000;
        }
        indices.push_back(index++);
        --runLeft;
    }
    return indices;
}

// A call's inputs: the table (exactly the rows the one-thread kernel may read), the starting
// content, the previous point of a continued run, the scramble's seed and dimension numbers.
struct Inputs {
    Words table;
    Words start;
    Words prev;
    std::uint64_t seed = 0;
    Words dimensions;
};

Inputs drawInputs(std::mt19937_64& rng, const Shape& s) {
    Inputs in;
    const std::uint64_t d = s.c.dimCount;
    in.start = sobol_test::randomWords(rng, d);
    in.seed = rng();
    for (std::uint64_t k = 0; k < d; ++k) {
        in.dimensions.push_back(1 + rng() % 21201);
    }
    in.table = sobol_test::randomTable(rng, s.call == Call::kOwen ? 0 : tableRows(s.c), d);
    if (s.c.kernel == Kernel::kStridedRunFrom || s.c.kernel == Kernel::kGrayRunFrom) {
        // The point of the index before the run (whose code is that of slot 2^64 - 1).
        in.prev = directPoint(in.table, d, sobol_test::slotCode(s.c, ~std::uint64_t{0}), in.start,
                              sobol_test::slotLevels(s.c));
    }
    return in;
}

// What one thread writes, on a compact block (column stride = point count).
std::string runOneThread(const Shape& s, const Inputs& in, std::uint64_t* block) {
    const std::uint64_t n = s.c.pointCount;
    const std::uint64_t d = s.c.dimCount;
    if (s.call != Call::kOwen) {
        std::string returned = sobol_test::runKernel(s.c, in.table, in.start, block);
        if (!returned.empty()) {
            return returned;
        }
    }
    if (s.scrambled()) {
        sobol::owenScramble(in.seed, in.dimensions.data(), n, d, block);
    }
    return "";
}

// The parallel layer's call on a block of the shape's column stride.
void runParallel(const Shape& s, const Inputs& in, std::uint64_t* block) {
    namespace par = sobol::parallel;
    const KernelCase& c = s.c;
    const std::uint64_t n = c.pointCount;
    const std::uint64_t d = c.dimCount;
    const std::uint64_t ld = s.columnStride;
    const std::uint64_t* table = in.table.data();
    if (s.call == Call::kOwen) {
        par::owenScramble(in.seed, in.dimensions.data(), n, d, block, ld, s.threads);
        return;
    }
    if (s.call == Call::kOwenFill) {
        EXPECT_EQ(par::owenScrambledFill(in.seed, in.dimensions.data(), n, d, table,
                                         c.kernel == Kernel::kFillGrayOrder, block, ld, s.threads),
                  block);
        return;
    }
    switch (c.kernel) {
        case Kernel::kFillStandardOrder:
            EXPECT_EQ(par::fillStandardOrder(n, d, table, block, ld, s.threads), block);
            break;
        case Kernel::kFillGrayOrder:
            par::fillGrayOrder(n, d, table, block, ld, s.threads);
            break;
        case Kernel::kGrayRun:
            par::grayRun(c.first, n, d, table, block, ld, s.threads);
            break;
        case Kernel::kGrayRunFrom:
            par::grayRunFrom(c.first, n, d, table, block, ld, in.prev.data(), s.threads);
            break;
        case Kernel::kStridedRun:
            par::stridedRun(c.first, c.leap, n, d, table, c.useGray, block, ld, s.threads);
            break;
        case Kernel::kStridedRunFrom:
            par::stridedRunFrom(c.first, c.leap, n, d, table, c.useGray, block, ld, in.prev.data(),
                                s.threads);
            break;
        case Kernel::kPointsForIndices: {
            const std::vector<double> listed(c.indices.begin(), c.indices.end());
            par::pointsForIndices(listed.data(), n, d, table, c.useGray, block, ld, s.threads);
            break;
        }
        default:
            ADD_FAILURE() << "the layer has no " << sobol_test::kernelName(c.kernel);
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
std::string checkShape(std::mt19937_64& rng, Shape s) {
    if (s.c.kernel == Kernel::kPointsForIndices) {
        s.c.indices = drawIndices(rng, s.c.pointCount);
    }
    const Inputs in = drawInputs(rng, s);
    const std::uint64_t n = s.c.pointCount;
    const std::uint64_t d = s.c.dimCount;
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
    std::string returned = runOneThread(s, in, compact.data());
    if (!returned.empty()) {
        return returned;
    }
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
    if (s.scrambled()) {
        return "";  // scrambled: the one-thread kernels are the reference
    }
    for (const std::uint64_t i : slotsToCheck(rng, n)) {
        const Words want = directPoint(in.table, d, sobol_test::slotCode(s.c, i), in.start,
                                       sobol_test::slotLevels(s.c));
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
        for (const Kind& kind : kKinds) {
            const Shape s = drawShape(rng, kind, threads);
            SCOPED_TRACE(s.describe());
            EXPECT_EQ(checkShape(rng, s), "");
        }
    }
}

// The scrambled fill cuts its chunks at the lines of column 0, so a block that starts `offset`
// values past a 64-byte line has a first chunk `offset` slots short and may need one chunk more
// than the slots alone would: for every offset 1..7 and counts about k whole chunks (a chunk is
// 2^18 values, 2^16 slots of 4 dimensions), on 2 and 5 threads, every slot holds the point that
// the fill and the Owen pass on one thread give.
TEST(Parallel, ScrambledFillOfABlockOffFromALineWritesEverySlot) {
    constexpr std::uint64_t kD = 4;
    constexpr std::uint64_t kChunk = (std::uint64_t{1} << 18) / kD;
    constexpr std::uint64_t kMost = 3 * kChunk + 1;
    std::mt19937_64 rng(0x0FF5E7);
    const Words table = sobol_test::randomTable(rng, 18, kD);
    const Words dims = {1, 2, 3, 4};
    // The first kMost points on one thread; a fill of fewer is their first rows.
    Words whole(kMost * kD, 0);
    sobol::fillStandardOrder(kMost, kD, table.data(), whole.data());
    sobol::owenScramble(77, dims.data(), kMost, kD, whole.data());
    std::vector<std::uint64_t> storage(kMost * kD + 16);
    std::uint64_t* lined = storage.data();
    while (reinterpret_cast<std::uintptr_t>(lined) % 64 != 0) {
        ++lined;
    }
    for (std::uint64_t offset = 1; offset < 8; ++offset) {
        std::uint64_t* block = lined + offset;
        for (const std::uint64_t k : {1U, 2U, 3U}) {
            for (const std::uint64_t n : {k * kChunk - 1, k * kChunk, k * kChunk + 1}) {
                for (const unsigned threads : {2U, 5U}) {
                    // Slot 0 zero (the point of index 0), the rest a value to overwrite.
                    std::fill(block, block + n * kD, 0x5E17E1ULL);
                    for (std::uint64_t c = 0; c < kD; ++c) {
                        block[c * n] = 0;
                    }
                    sobol::parallel::owenScrambledFill(77, dims.data(), n, kD, table.data(), false,
                                                       block, n, threads);
                    std::uint64_t wrong = 0;
                    std::uint64_t first = n * kD;
                    for (std::uint64_t c = 0; c < kD; ++c) {
                        for (std::uint64_t i = 0; i < n; ++i) {
                            if (block[c * n + i] != whole[c * kMost + i]) {
                                first = std::min(first, c * n + i);
                                ++wrong;
                            }
                        }
                    }
                    EXPECT_EQ(wrong, 0U)
                        << "offset " << offset << ", " << n << " points, " << threads
                        << " threads: first at slot " << first % n << " of column " << first / n;
                }
            }
        }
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
    for (const Kind& kind : kKinds) {
        for (const std::uint64_t n : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{64},
                                      std::uint64_t{2} * kValuesPerThread + 3}) {
            Shape s = drawShape(rng, kind, 16);
            s.c.pointCount = n;
            s.c.dimCount = 1;
            s.columnStride = n + 3;
            SCOPED_TRACE(s.describe());
            EXPECT_EQ(checkShape(rng, s), "");
        }
    }
}

}  // namespace
