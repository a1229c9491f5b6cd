// Differential target over every kernel. The input picks a kernel and its arguments (bounded
// counts, first index, leap, order, strides, starting content, table); the kernel runs on
// buffers fenced by guard words, and everything it writes must equal the direct points of
// tests/support/direct_point.hpp while nothing outside its output changes. Each table holds
// exactly the rows that the kernel's contract lets it read, so reading one row more is a read
// past the table's allocation.
//
// Input: a kernel byte, then the bytes each case takes (see the case functions); a seed word
// drives the instruction path (scalar, SSE2, AVX2: any this machine has), the table and the
// contents, so that short inputs still make full-sized cases.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/byte_reader.hpp"
#include "fuzz/fuzz_check.hpp"
#include "kernels/internal/dispatch.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/kernel_cases.hpp"

namespace {

using sobol_fuzz::ByteReader;
using sobol_fuzz::Context;
using sobol_test::Guarded;
using sobol_test::Kernel;
using sobol_test::KernelCase;
using sobol_test::Words;

constexpr std::uint64_t kCapMask = (std::uint64_t{1} << 53) - 1;
constexpr std::uint64_t kGrayLimit = std::uint64_t{1} << 53;

using sobol_test::codeOf;

std::uint64_t cappedWidth(std::uint64_t code) {
    return static_cast<std::uint64_t>(std::bit_width(code & kCapMask));
}

// What every case draws first: sizes, a generator for contents, and the context to report.
struct Draw {
    ByteReader& in;
    Context context;
    std::mt19937_64 rng;

    explicit Draw(ByteReader& reader) : in(reader), rng(reader.word()) {}

    // Mostly short blocks, sometimes long ones (past the kernels' long-run paths).
    std::uint64_t pointCount() {
        const std::uint8_t b = in.byte();
        const std::uint64_t n = b < 200 ? b % 70 : in.upTo(2100);
        context.note("pointCount", n);
        return n;
    }
    // Mostly up to 10 dimensions, sometimes up to 40 (past the widest group of dimensions).
    std::uint64_t dimCount() {
        const std::uint8_t b = in.byte();
        const std::uint64_t d = b < 220 ? b % 11 : 11 + in.upTo(29);
        context.note("dimCount", d);
        return d;
    }
    std::uint64_t index(const char* name) {
        std::uint64_t value = 0;
        switch (in.byte() % 5) {
            case 0:
                value = in.upTo(1000);
                break;
            case 1:
                value = kGrayLimit - 1100 + in.upTo(2200);
                break;
            case 2:
                value = 0 - in.upTo(3000);
                break;
            case 3:
                value = in.word();
                break;
            default:
                value = (std::uint64_t{1} << (in.byte() % 64)) + in.upTo(40) - 20;
                break;
        }
        context.note(name, value);
        return value;
    }
    std::uint64_t leap() {
        std::uint64_t value = 0;
        switch (in.byte() % 7) {
            case 0:
                value = 0;
                break;
            case 1:
                value = in.upTo(20);
                break;
            case 2:
                value = (std::uint64_t{1} << (in.byte() % 40)) - 1;  // power-of-two steps
                break;
            case 3:
                value = ~std::uint64_t{0};  // step 0
                break;
            case 4:
                value = ~std::uint64_t{0} - 1;  // step 2^64 - 1: downwards
                break;
            case 5: {
                // Steps m 2^K + r of small parts (65537 = 2^16 + 1): the split column walk.
                const std::uint64_t high = 1 + in.upTo(8);
                const unsigned shift = 1 + in.byte() % 40;
                const std::uint64_t low = (1 + in.upTo(8)) << (in.byte() % 4);
                value = (high << shift) + low - 1;
                break;
            }
            default:
                value = in.word();
                break;
        }
        context.note("leap", value);
        return value;
    }
    bool useGray() {
        const bool gray = in.flag();
        context.note("useGray", gray);
        return gray;
    }
    std::uint64_t stride(std::uint64_t least) {
        const std::uint64_t s = least + in.upTo(4);
        context.note("stride", s);
        return s;
    }
    Words words(std::uint64_t count) { return sobol_test::randomWords(rng, count); }
    Words table(std::uint64_t rows, std::uint64_t dimCount) {
        context.note("tableRows", rows);
        return sobol_test::randomTable(rng, rows, dimCount);
    }

    void check(bool ok, const std::string& what) const { context.require(ok, what); }
};

// A block of `pointCount` x `dimCount` words, slot 0 holding `start`, the rest `junk`.
Guarded seededBlock(std::uint64_t pointCount, std::uint64_t dimCount, const Words& start,
                    std::uint64_t junk) {
    Guarded block(pointCount * dimCount, junk);
    for (std::uint64_t k = 0; k < dimCount && pointCount > 0; ++k) {
        block[k * pointCount] = start[k];
    }
    return block;
}

// The strided elements of a point of `dimCount` values in `buffer`, which must hold
// (dimCount - 1) * stride + 1 of them.
Words stridedValues(const std::uint64_t* buffer, std::uint64_t dimCount, std::uint64_t stride) {
    Words values(dimCount);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        values[k] = buffer[k * stride];
    }
    return values;
}

std::uint64_t stridedSize(std::uint64_t dimCount, std::uint64_t stride) {
    return dimCount == 0 ? 0 : (dimCount - 1) * stride + 1;
}

// Every element of `after` but the strided ones equals `before`; those equal `point`.
bool onlyStridedChanged(const Words& before, const Words& after, const Words& point,
                        std::uint64_t stride) {
    Words expected = before;
    for (std::uint64_t k = 0; k < point.size(); ++k) {
        expected[k * stride] = point[k];
    }
    return expected == after;
}

// ---------------------------------------------------------------------------------------------
// Bit primitives

void unpackBitsCase(Draw& draw) {
    const std::uint64_t value = draw.index("value");
    const auto length = static_cast<std::int32_t>(draw.in.upTo(90)) - 10;
    draw.context.note("length", static_cast<std::uint64_t>(static_cast<std::int64_t>(length)));
    constexpr std::uint8_t kGuard = 0xA5;
    const std::size_t room = length > 0 ? static_cast<std::size_t>(length) : 0;
    std::vector<std::uint8_t> bytes(room + 16, kGuard);
    const std::int32_t result = sobol::unpackBits(value, bytes.data() + 8, length);
    std::int32_t taken = 0;
    for (std::size_t j = 0; j < room; ++j) {
        const auto bit = j < 64 ? static_cast<std::uint8_t>((value >> j) & 1U) : std::uint8_t{0};
        draw.check(bytes[8 + j] == bit, "byte " + std::to_string(j) + " is not bit " +
                                            std::to_string(j) + " of the value");
        if (j < 64 && (value >> j) != 0) {
            taken = static_cast<std::int32_t>(j) + 1;
        }
    }
    for (std::size_t j = 0; j < 8; ++j) {
        draw.check(bytes[j] == kGuard && bytes[8 + room + j] == kGuard,
                   "a byte written outside the output");
    }
    draw.check(result == taken,
               "result " + std::to_string(result) + ", want " + std::to_string(taken));
    int width = 0;
    for (std::uint64_t v = value; v != 0; v >>= 1) {
        ++width;
    }
    draw.check(sobol::bitLength(value) == width, "bitLength");
    draw.check(sobol::grayCode(value) == (value ^ (value >> 1)), "grayCode");
}

void xorFillCase(Draw& draw) {
    const std::uint64_t length = draw.pointCount();
    const std::uint64_t mask = draw.rng();
    const Words before = draw.words(length);
    Guarded target(length);
    std::copy(before.begin(), before.end(), target.data());
    sobol::xorFill(target.data(), mask, length);
    Words expected = before;
    for (auto& w : expected) {
        w ^= mask;
    }
    draw.check(target.guardsIntact(), "a write outside the target");
    draw.check(target.values() == expected, "xorFill values");
}

void xorStridedCase(Draw& draw) {
    const std::uint64_t length = draw.dimCount();
    const bool inPlace = draw.in.flag();
    const std::uint64_t dstStride = draw.stride(1);
    const std::uint64_t srcStride = inPlace ? dstStride : draw.stride(1);
    draw.context.note("inPlace", inPlace);
    const Words row = draw.words(length);
    const Words srcBefore = draw.words(stridedSize(length, srcStride));
    const Words dstBefore = draw.words(stridedSize(length, dstStride));
    Guarded dst(dstBefore.size());
    std::copy(dstBefore.begin(), dstBefore.end(), dst.data());
    Words point = stridedValues(inPlace ? dstBefore.data() : srcBefore.data(), length, srcStride);
    for (std::uint64_t k = 0; k < length; ++k) {
        point[k] ^= row[k];
    }
    if (inPlace) {
        sobol::xorStrided(dst.data(), dst.data(), row.data(), length, dstStride, dstStride);
    } else {
        sobol::xorStrided(dst.data(), srcBefore.data(), row.data(), length, dstStride, srcStride);
    }
    draw.check(dst.guardsIntact(), "a write outside the destination");
    draw.check(onlyStridedChanged(dstBefore, dst.values(), point, dstStride),
               "xorStrided destination");
}

void xorColumnsCase(Draw& draw) {
    const std::uint64_t rowCount = draw.pointCount();
    const std::uint64_t colCount = draw.dimCount();
    const Words masks = draw.words(colCount);
    const Words before = draw.words(rowCount * colCount);
    Guarded block(before.size());
    std::copy(before.begin(), before.end(), block.data());
    sobol::xorColumns(block.data(), masks.data(), rowCount, colCount);
    Words expected = before;
    for (std::uint64_t j = 0; j < colCount; ++j) {
        for (std::uint64_t i = 0; i < rowCount; ++i) {
            expected[i + j * rowCount] ^= masks[j];
        }
    }
    draw.check(block.guardsIntact(), "a write outside the block");
    draw.check(block.values() == expected, "xorColumns values");
}

// ---------------------------------------------------------------------------------------------
// Point of an index and incremental step (capped)

void accumulatePointCase(Draw& draw) {
    const std::uint64_t dimCount = draw.dimCount();
    const std::uint64_t code = draw.index("code");
    const std::uint64_t stride = draw.stride(1);
    const Words table = draw.table(cappedWidth(code), dimCount);
    const Words before = draw.words(stridedSize(dimCount, stride));
    Guarded point(before.size());
    std::copy(before.begin(), before.end(), point.data());
    sobol::accumulatePoint(table.data(), dimCount, code, point.data(), stride);
    const Words want = sobol_test::directPoint(table, dimCount, code,
                                               stridedValues(before.data(), dimCount, stride));
    draw.check(point.guardsIntact(), "a write outside the point");
    draw.check(onlyStridedChanged(before, point.values(), want, stride), "accumulatePoint");
}

void stepPointCase(Draw& draw) {
    const std::uint64_t dimCount = draw.dimCount();
    const std::uint64_t codeDiff = draw.index("codeDiff");
    const bool inPlace = draw.in.flag();
    draw.context.note("inPlace", inPlace);
    const std::uint64_t dstStride = draw.stride(1);
    const std::uint64_t srcStride = inPlace ? dstStride : draw.stride(1);
    const Words table = draw.table(cappedWidth(codeDiff), dimCount);
    const Words srcBefore = draw.words(stridedSize(dimCount, srcStride));
    const Words dstBefore = draw.words(stridedSize(dimCount, dstStride));
    Guarded dst(dstBefore.size());
    std::copy(dstBefore.begin(), dstBefore.end(), dst.data());
    const Words from =
        stridedValues(inPlace ? dstBefore.data() : srcBefore.data(), dimCount, srcStride);
    const Words want = sobol_test::directPoint(table, dimCount, codeDiff, from);
    if (inPlace) {
        sobol::stepPoint(table.data(), dimCount, codeDiff, dst.data(), dstStride, dst.data(),
                         dstStride);
    } else {
        sobol::stepPoint(table.data(), dimCount, codeDiff, dst.data(), dstStride, srcBefore.data(),
                         srcStride);
    }
    draw.check(dst.guardsIntact(), "a write outside the destination");
    draw.check(onlyStridedChanged(dstBefore, dst.values(), want, dstStride), "stepPoint");
}

void pointForIndexCase(Draw& draw) {
    const std::uint64_t dimCount = draw.dimCount();
    const std::uint64_t index = draw.index("index");
    const bool useGray = draw.useGray();
    const std::uint64_t code = codeOf(index, useGray);
    const Words table = draw.table(cappedWidth(code), dimCount);
    const Words start = draw.words(dimCount);
    Guarded point(dimCount);
    std::copy(start.begin(), start.end(), point.data());
    sobol::pointForIndex(index, dimCount, table.data(), useGray, point.data());
    draw.check(point.guardsIntact(), "a write outside the point vector");
    draw.check(point.values() == sobol_test::directPoint(table, dimCount, code, start),
               "pointForIndex");
}

// ---------------------------------------------------------------------------------------------
// Strided runs

// The run kernels through the registry of tests/support/kernel_cases.hpp: `c` on a block of
// junk whose slot 0 holds random content (the point that the extend kernels extend; the others
// seed or overwrite it), over a table of exactly the rows that the case may read.
void checkCase(Draw& draw, const KernelCase& c) {
    const Words table = draw.table(sobol_test::tableRows(c), c.dimCount);
    const Words start = draw.words(c.dimCount);
    Guarded block = seededBlock(c.pointCount, c.dimCount, draw.words(c.dimCount), draw.rng());
    const std::string mismatch = sobol_test::kernelMismatch(c, table, start, block);
    draw.check(mismatch.empty(), mismatch);
}

// ---------------------------------------------------------------------------------------------
// Strided runs

void stridedRunCase(Draw& draw, Kernel kernel) {
    KernelCase c{kernel};
    c.pointCount = draw.pointCount();
    c.dimCount = draw.dimCount();
    c.first = draw.index(kernel == Kernel::kExtendStridedRun ? "index" : "first");
    c.leap = draw.leap();
    c.useGray = draw.useGray();
    if (kernel == Kernel::kExtendStridedRun) {
        // Slot 0 holds the point of prevCode, whatever code that is: any content will do.
        c.prevCode = draw.in.flag() ? draw.rng() : codeOf(c.first - (c.leap + 1), c.useGray);
        draw.context.note("prevCode", c.prevCode);
    }
    checkCase(draw, c);
}

// ---------------------------------------------------------------------------------------------
// Gray-code runs (uncapped rows; the caller keeps the last index below 2^53)

// A first index for a run of `pointCount` whose last index stays below 2^53.
std::uint64_t grayFirst(std::uint64_t first, std::uint64_t pointCount) {
    const std::uint64_t room = kGrayLimit - pointCount;
    return first <= room ? first : first % room;
}

void grayRunCase(Draw& draw, Kernel kernel) {
    KernelCase c{kernel};
    c.pointCount = draw.pointCount();
    c.dimCount = draw.dimCount();
    c.first = grayFirst(draw.index("index"), c.pointCount);
    // grayRunFrom from index 0 has no point before it: nothing is read or written.
    if (kernel == Kernel::kGrayRunFrom && c.first == 0 && draw.in.flag()) {
        c.first = 1;
    }
    draw.context.note("first", c.first);
    checkCase(draw, c);
}

// ---------------------------------------------------------------------------------------------
// Listed indices (whole numbers; listed_indices_fuzz.cpp covers every bit pattern)

void pointsForIndicesCase(Draw& draw) {
    KernelCase c{Kernel::kPointsForIndices};
    c.pointCount = draw.pointCount();
    c.dimCount = draw.dimCount();
    c.useGray = draw.useGray();
    // Entries anywhere, near their neighbours (as a caller's lists mostly are), or all alike.
    const unsigned spread = draw.in.byte() % 3;
    draw.context.note("spread", spread);
    std::uint64_t index = draw.index("first") & kCapMask;
    for (std::uint64_t i = 0; i < c.pointCount; ++i) {
        if (i > 0 && spread == 0) {
            index = draw.rng() & kCapMask;
        } else if (i > 0 && spread == 1) {
            index = (index + (draw.rng() % 9) - 4) & kCapMask;
        }
        c.indices.push_back(index);
    }
    checkCase(draw, c);
}

// ---------------------------------------------------------------------------------------------
// Whole-block fills (uncapped: rows 0 .. bitLength(pointCount - 1) - 1)

void fillCase(Draw& draw, Kernel kernel) {
    KernelCase c{kernel};
    c.pointCount = draw.pointCount();
    c.dimCount = draw.dimCount();
    checkCase(draw, c);
}

// ---------------------------------------------------------------------------------------------
// Owen-scrambled runs in one pass, against the direct point of every index scrambled by the
// pass, over a table of exactly the rows that the run's codes select, on and off cache lines

void owenScrambledRunCase(Draw& draw) {
    const std::uint64_t pointCount = draw.pointCount();
    const std::uint64_t dimCount = draw.dimCount();
    const bool useGray = draw.useGray();
    std::uint64_t first = draw.index("first");
    if (pointCount > 0 && first > ~std::uint64_t{0} - (pointCount - 1)) {
        first = ~std::uint64_t{0} - (pointCount - 1);  // the run ends at 2^64 - 1 at most
    }
    const std::uint64_t stride = draw.stride(pointCount);
    const bool streaming = draw.in.flag();
    const std::uint64_t offset = draw.in.byte() % 8;
    draw.context.note("first", first);
    draw.context.note("streaming", streaming);
    draw.context.note("offset", offset);
    std::uint64_t rows = 0;
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        rows = std::max(rows, cappedWidth(codeOf(first + i, useGray)));
    }
    const Words table = draw.table(rows, dimCount);
    const Words start = draw.words(dimCount);
    const Words dims = draw.words(dimCount);
    const std::uint64_t seed = draw.rng();
    Words want(stride * dimCount, 0x5A5A5A5A5A5A5A5AULL);
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        const Words point =
            sobol_test::directPoint(table, dimCount, codeOf(first + i, useGray), start);
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            want[i + k * stride] = point[k];
        }
    }
    sobol::owenScramble(seed, dims.data(), pointCount, dimCount, want.data(), stride);
    const Words firstPoint =
        pointCount == 0 ? start
                        : sobol_test::directPoint(table, dimCount, codeOf(first, useGray), start);
    Guarded block(want.size() + 8, 0x5A5A5A5A5A5A5A5AULL);
    // The block `offset` values past a 64-byte line.
    const auto at = reinterpret_cast<std::uintptr_t>(block.data()) / 8 % 8;
    std::uint64_t* run = block.data() + (8 - at + offset) % 8;
    sobol::owenScrambledRun(seed, dims.data(), first, pointCount, dimCount, table.data(), useGray,
                            firstPoint.data(), run, stride, streaming);
    sobol::streamingFence();
    draw.check(block.guardsIntact(), "a write outside the block");
    draw.check(Words(run, run + want.size()) == want, "owenScrambledRun");
}

// The kernel byte picks an entry of this table (the byte modulo its length). make_seeds.py
// reads the names from here, in this order, to spell its seeds.
struct FuzzedKernel {
    const char* name;
    void (*run)(Draw&);
};
constexpr FuzzedKernel kKernels[] = {
    {"unpackBits", unpackBitsCase},
    {"xorFill", xorFillCase},
    {"xorStrided", xorStridedCase},
    {"xorColumns", xorColumnsCase},
    {"accumulatePoint", accumulatePointCase},
    {"stepPoint", stepPointCase},
    {"pointForIndex", pointForIndexCase},
    {"stridedRun", [](Draw& draw) { stridedRunCase(draw, Kernel::kStridedRun); }},
    {"stridedRunFrom", [](Draw& draw) { stridedRunCase(draw, Kernel::kStridedRunFrom); }},
    {"extendStridedRun", [](Draw& draw) { stridedRunCase(draw, Kernel::kExtendStridedRun); }},
    {"grayRun", [](Draw& draw) { grayRunCase(draw, Kernel::kGrayRun); }},
    {"grayRunFrom", [](Draw& draw) { grayRunCase(draw, Kernel::kGrayRunFrom); }},
    {"extendGrayRun", [](Draw& draw) { grayRunCase(draw, Kernel::kExtendGrayRun); }},
    {"pointsForIndices", pointsForIndicesCase},
    {"fillStandardOrder", [](Draw& draw) { fillCase(draw, Kernel::kFillStandardOrder); }},
    {"fillGrayOrder", [](Draw& draw) { fillCase(draw, Kernel::kFillGrayOrder); }},
    {"owenScrambledRun", owenScrambledRunCase},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const std::uint8_t kernel = in.byte();
    Draw draw(in);
    const FuzzedKernel& fuzzed = kKernels[kernel % std::size(kKernels)];
    draw.context.note("kernel", fuzzed.name);
    // Any of the instruction paths, drawn from the seed word.
    const auto paths = sobol::internal::supportedIsas();
    const sobol::internal::Isa path = paths[draw.rng() % paths.size()];
    draw.context.note("path", sobol::internal::isaName(path));
    const sobol::internal::Isa previous = sobol::internal::capIsa(path);
    fuzzed.run(draw);
    sobol::internal::capIsa(previous);
    return 0;
}
