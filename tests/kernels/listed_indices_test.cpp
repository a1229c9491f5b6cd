// Points for listed indices: pointsForIndices against the direct point.
//
// Every listed value is made from the index it stands for (an integer turned into a double, which
// is exact for the values drawn here), so the tests never convert a double to an integer and the
// expected index of a value does not depend on the conversion under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

// Every test runs once per instruction path.
class ListedIndices : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(ListedIndices);

using sobol_test::blockMismatch;
using sobol_test::directBlock;
using sobol_test::Guarded;
using sobol_test::kCapped;
using sobol_test::randomTable;
using sobol_test::randomWords;
using sobol_test::reflect;
using sobol_test::setSlot0;
using sobol_test::slotOf;
using sobol_test::Words;

constexpr std::uint64_t kTwo11 = std::uint64_t{1} << 11;
constexpr std::uint64_t kTwo52 = std::uint64_t{1} << 52;
constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;
constexpr std::uint64_t kTwo63 = std::uint64_t{1} << 63;
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
constexpr std::uint64_t kCapMask = kTwo53 - 1;
constexpr double kTwo64 = 18446744073709551616.0;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double exactly(std::uint64_t index) {
    return static_cast<double>(index);  // callers pass only indices that a double holds
}

// A listed value and the index that it must yield.
struct Listed {
    double value;
    std::uint64_t index;
};

// Values with no unsigned 64-bit whole part, with the index that the kernel maps each one to.
const std::vector<Listed>& outOfRange() {
    static const std::vector<Listed> values = {
        {kNaN, 0},
        {-kNaN, 0},
        {-1.0, 0},
        {-1.5, 0},
        {-exactly(kTwo63), 0},
        {-std::numeric_limits<double>::max(), 0},
        {-kInf, 0},
        {kTwo64, kAllOnes},
        {kTwo64 * 2, kAllOnes},
        {std::numeric_limits<double>::max(), kAllOnes},
        {kInf, kAllOnes},
    };
    return values;
}

// One listed value of a random kind: a whole number below 2^53, one with a fraction, one between
// -1 and 0, one of 2^53 or more that a double holds exactly (often 2^63 or more), or one out of
// range.
Listed drawEntry(std::mt19937_64& rng) {
    switch (rng() % 6) {
        case 0: {
            const std::uint64_t index = rng() % 64;
            return {exactly(index), index};
        }
        case 1: {
            const std::uint64_t index = rng() % kTwo53;
            return {exactly(index), index};
        }
        case 2: {
            // Whole part below 2^40 and a fraction in 1/256 steps: the sum is exact.
            const std::uint64_t index = rng() >> (24 + rng() % 40);
            const auto fraction = static_cast<double>(1 + rng() % 255) / 256.0;
            return {exactly(index) + fraction, index};
        }
        case 3: {
            // -0.0 included; also the value closest to -1 from above.
            const std::uint64_t steps = rng() % 257;
            const double value =
                steps == 256 ? std::nextafter(-1.0, 0.0) : -static_cast<double>(steps) / 256.0;
            return {value, 0};
        }
        case 4: {
            // 53 significant bits moved up by 1 to 11 places: 2^53 <= index < 2^64, held exactly.
            const std::uint64_t mantissa = kTwo52 | (rng() & (kTwo52 - 1));
            const std::uint64_t index = mantissa << (1 + rng() % 11);
            return {exactly(index), index};
        }
        default: {
            const auto& values = outOfRange();
            return values[rng() % values.size()];
        }
    }
}

const char* const kListKinds[] = {"consecutive", "ascending", "descending", "repeated", "mixed"};

std::vector<Listed> drawList(std::mt19937_64& rng, int kind) {
    const std::uint64_t n = rng() % 2 == 0 ? 1 + rng() % 8 : 1 + rng() % 400;
    std::vector<Listed> list;
    if (kind == 0) {
        // Consecutive indices below 2^53, as whole numbers or with fractions.
        const std::uint64_t first = rng() % 2 == 0 ? rng() % 1000 : rng() % (kTwo53 - n);
        const bool fractions = rng() % 2 == 0 && first < (std::uint64_t{1} << 40);
        for (std::uint64_t i = 0; i < n; ++i) {
            const double fraction = fractions ? static_cast<double>(i % 256) / 256.0 : 0.0;
            list.push_back({exactly(first + i) + fraction, first + i});
        }
        return list;
    }
    if (kind == 3) {
        // A few distinct entries, each listed many times.
        std::vector<Listed> distinct(1 + rng() % 3);
        for (auto& entry : distinct) {
            entry = drawEntry(rng);
        }
        for (std::uint64_t i = 0; i < n; ++i) {
            list.push_back(distinct[rng() % distinct.size()]);
        }
        return list;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        list.push_back(drawEntry(rng));
    }
    if (kind == 1 || kind == 2) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Listed& a, const Listed& b) { return a.index < b.index; });
        if (kind == 2) {
            std::reverse(list.begin(), list.end());
        }
    }
    return list;
}

std::vector<double> valuesOf(const std::vector<Listed>& list) {
    std::vector<double> values;
    values.reserve(list.size());
    for (const auto& entry : list) {
        values.push_back(entry.value);
    }
    return values;
}

Words codesOf(const std::vector<Listed>& list, bool useGray) {
    Words codes;
    codes.reserve(list.size());
    for (const auto& entry : list) {
        codes.push_back(useGray ? reflect(entry.index) : entry.index);
    }
    return codes;
}

// The rows that the codes select below the cap, and no more.
std::uint64_t rowsFor(const Words& codes) {
    std::uint64_t rows = 0;
    for (const auto code : codes) {
        rows = std::max<std::uint64_t>(rows, std::bit_width(code & kCapMask));
    }
    return rows;
}

// Whole blocks over seeded random lists of every kind, in both orders, against the direct points
// of the indices that the values stand for. The table holds exactly the rows that the codes select
// below the cap (a read of any further row shows under AddressSanitizer); the block starts with
// random content and is surrounded by guards.
TEST_P(ListedIndices, BlocksMatchDirectPoints) {
    constexpr std::uint64_t kSeed = 0x11573D;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 1000; ++trial) {
        const int kind = trial % 5;
        const bool useGray = (trial / 5) % 2 == 1;
        const std::uint64_t d = rng() % 6;
        const std::vector<Listed> list = drawList(rng, kind);
        const auto n = static_cast<std::uint64_t>(list.size());
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) + ": " +
                     kListKinds[kind] + " list of " + std::to_string(n) + ", dimCount " +
                     std::to_string(d) + (useGray ? ", Gray-code order" : ", standard order"));
        const Words codes = codesOf(list, useGray);
        const Words table = randomTable(rng, rowsFor(codes), d);
        Guarded block(n * d);
        for (std::size_t j = 0; j < block.size(); ++j) {
            block[j] = rng();
        }
        const Words expected = directBlock(table, d, codes, slotOf(block.data(), n, d, 0));

        const std::vector<double> values = valuesOf(list);
        sobol::pointsForIndices(values.data(), n, d, table.data(), useGray, block.data());
        EXPECT_EQ(blockMismatch(block.data(), expected, n, d), "");
        EXPECT_TRUE(block.guardsIntact());
        if (HasFailure()) {
            return;
        }
    }
}

// Lists with structure that random lists seldom have, against the direct points: windows of a
// few consecutive indices that overlap their neighbours (entry j follows entry j - 1 inside a
// window, never across), which the list's chunks and the vector conversion's groups of four cut
// at every phase; repeats and restarts at the edges of the 256-entry chunks; and runs that go on
// across those edges. Whole blocks, both orders.
TEST_P(ListedIndices, StructuredListsMatchDirectPoints) {
    // Windows `first + g * shift .. + width - 1` for g = 0 .. count - 1, in order (or reversed).
    const auto windows = [](std::uint64_t first, std::uint64_t width, std::uint64_t shift,
                            std::uint64_t count, bool reversed = false) {
        Words list;
        for (std::uint64_t g = 0; g < count; ++g) {
            for (std::uint64_t k = 0; k < width; ++k) {
                list.push_back(first + g * shift + k);
            }
        }
        if (reversed) {
            std::reverse(list.begin(), list.end());
        }
        return list;
    };
    const auto run = [](std::uint64_t first, std::uint64_t length) {
        Words list(length);
        std::iota(list.begin(), list.end(), first);
        return list;
    };
    // A run of 1024 whose entries at the chunk edges 256, 512 and 768 repeat the one before.
    Words repeatsAtEdges = run(40, 1024);
    for (const std::uint64_t edge : {std::uint64_t{256}, std::uint64_t{512}, std::uint64_t{768}}) {
        repeatsAtEdges[edge] = repeatsAtEdges[edge - 1];
    }
    // Every index twice: 7, 7, 8, 8, ...
    Words doubled;
    for (std::uint64_t i = 0; i < 300; ++i) {
        doubled.insert(doubled.end(), 2, 7 + i);
    }
    // Each chunk a run of its own from the same index.
    Words restarts;
    for (std::uint64_t c = 0; c < 4; ++c) {
        const Words chunk = run(5000, 256);
        restarts.insert(restarts.end(), chunk.begin(), chunk.end());
    }
    // Runs of 60 (short of the column walk) and 70 (long enough) that end and start at edges.
    Words edgeRuns = windows(900, 60, 1000, 4);
    const Words longer = run(std::uint64_t{1} << 20, 70);
    edgeRuns.insert(edgeRuns.begin() + 196, longer.begin(), longer.end());

    struct Case {
        const char* what;
        Words indices;
        std::uint64_t dimCount;
    };
    const std::vector<Case> cases = {
        {"windows of 4 sliding by 1: g + 1000 .. g + 1003", windows(1000, 4, 1, 200), 5},
        {"windows of 3 sliding by 1", windows(0, 3, 1, 300), 3},
        {"windows of 5 sliding by 2", windows(77, 5, 2, 150), 4},
        {"windows of 8 sliding by 4 below 2^52", windows(kTwo52 - 600, 8, 4, 100), 2},
        {"windows of 4 sliding by 1, reversed", windows(1000, 4, 1, 200, true), 5},
        {"windows of 2 sliding by 1", windows(3, 2, 1, 400), 1},
        {"1, 2, 3, 4 repeated 32 times: no group of four follows the one before",
         windows(1, 4, 0, 32), 3},
        {"a run with repeats at the chunk edges", repeatsAtEdges, 3},
        {"every index twice", doubled, 6},
        {"every chunk the same run", restarts, 2},
        {"runs ending and starting at chunk edges", edgeRuns, 7},
    };
    std::mt19937_64 rng(0x57A7);
    for (const Case& c : cases) {
        for (const bool useGray : {true, false}) {
            SCOPED_TRACE(std::string(c.what) +
                         (useGray ? ", Gray-code order" : ", standard order"));
            const auto n = static_cast<std::uint64_t>(c.indices.size());
            const std::uint64_t d = c.dimCount;
            Words codes;
            std::vector<double> values;
            for (const std::uint64_t index : c.indices) {
                codes.push_back(useGray ? reflect(index) : index);
                values.push_back(exactly(index));
            }
            const Words table = randomTable(rng, kCapped, d);
            Guarded block(n * d);
            for (std::size_t j = 0; j < block.size(); ++j) {
                block[j] = rng();
            }
            const Words expected = directBlock(table, d, codes, slotOf(block.data(), n, d, 0));
            sobol::pointsForIndices(values.data(), n, d, table.data(), useGray, block.data());
            EXPECT_EQ(blockMismatch(block.data(), expected, n, d), "");
            EXPECT_TRUE(block.guardsIntact());
        }
    }
}

// Long runs, which the walk follows on the doubles themselves past the first chunk, sixteen at a
// time on the AVX2 path, and writes a piece at a time (the first 2^14 entries, then the rest
// checked a line of slots at a time, or 2^11 more at a time): one entry replaced by another value
// at every phase of a group of sixteen after the first chunk, at the first pieces' edges and at
// every phase of a line after them; a run from index 0, whose first
// entries are -0.0 and -0.5; and runs that end at 2^53, the last index that a double holds with
// its neighbour, one of them then going on with a value that follows only as an index. Against
// the direct points, whole blocks, both orders.
TEST_P(ListedIndices, LongRunsBrokenAtEveryEdgeMatchDirectPoints) {
    constexpr std::uint64_t kLength = (std::uint64_t{1} << 14) + 3 * (std::uint64_t{1} << 11) + 5;
    constexpr std::uint64_t kFirst = 1000;
    const auto run = [](std::uint64_t first, std::uint64_t length) {
        std::vector<Listed> list;
        for (std::uint64_t i = 0; i < length; ++i) {
            list.push_back({exactly(first + i), first + i});
        }
        return list;
    };
    struct Case {
        std::string what;
        std::vector<Listed> list;
    };
    std::vector<Case> cases;
    // What replaces the entry of index x: values that stop the comparison with x, and of them
    // x + 0.5 still follows the entry before.
    const auto replacements = [](std::uint64_t x) {
        return std::vector<Listed>{{kNaN, 0},
                                   {-1.0, 0},
                                   {exactly(x) + 0.5, x},
                                   {exactly(x + 1), x + 1},
                                   {exactly(x - 1), x - 1},
                                   {kTwo64, kAllOnes},
                                   {kInf, kAllOnes}};
    };
    std::vector<std::uint64_t> positions;
    for (std::uint64_t p = 256; p < 256 + 17; ++p) {
        positions.push_back(p);  // every phase of the first groups after the first chunk
    }
    for (const std::uint64_t p : {(std::uint64_t{1} << 14) - 1, std::uint64_t{1} << 14}) {
        positions.push_back(p);  // the edge of the first piece
    }
    for (std::uint64_t p = (std::uint64_t{1} << 14) + 2047; p < (std::uint64_t{1} << 14) + 2065;
         ++p) {
        positions.push_back(p);  // the edge of the next, and every phase of a line of slots
    }
    // Each position with one kind of value, the kinds taken in turn.
    for (std::size_t q = 0; q < positions.size(); ++q) {
        const std::uint64_t p = positions[q];
        const std::vector<Listed> others = replacements(kFirst + p);
        const std::size_t r = q % others.size();
        std::vector<Listed> list = run(kFirst, kLength);
        list[p] = others[r];
        cases.push_back(
            {"entry " + std::to_string(p) + " replaced by value kind " + std::to_string(r),
             std::move(list)});
    }
    std::vector<Listed> fromZero = run(0, kLength);
    fromZero[0] = {-0.0, 0};
    cases.push_back({"from index 0 (-0.0 first)", fromZero});
    fromZero[0] = {-0.5, 0};
    cases.push_back({"from index 0 (-0.5 first)", fromZero});
    cases.push_back({"up to 2^53", run(kTwo53 - kLength + 1, kLength)});
    std::vector<Listed> past = run(kTwo53 - kLength + 1, kLength);
    past.push_back({exactly(kTwo53) + 2.0, kTwo53 + 2});
    cases.push_back({"up to 2^53, then 2^53 + 2", past});

    std::mt19937_64 rng(0x10C0);
    for (const Case& c : cases) {
        for (const bool useGray : {false, true}) {
            const std::uint64_t d = useGray ? 3 : 1;
            SCOPED_TRACE(c.what + (useGray ? ", Gray-code order" : ", standard order"));
            const auto n = static_cast<std::uint64_t>(c.list.size());
            const Words codes = codesOf(c.list, useGray);
            const Words table = randomTable(rng, kCapped, d);
            Guarded block(n * d);
            for (std::size_t j = 0; j < block.size(); ++j) {
                block[j] = rng();
            }
            const Words expected = directBlock(table, d, codes, slotOf(block.data(), n, d, 0));
            const std::vector<double> values = valuesOf(c.list);
            sobol::pointsForIndices(values.data(), n, d, table.data(), useGray, block.data());
            ASSERT_EQ(blockMismatch(block.data(), expected, n, d), "");
            ASSERT_TRUE(block.guardsIntact());
        }
    }
}

// Each slot depends only on its own entry: listing the same values in another order gives the
// same points in that order.
TEST_P(ListedIndices, PermutingTheListPermutesThePoints) {
    constexpr std::uint64_t kSeed = 0x9E3A;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 200; ++trial) {
        const bool useGray = trial % 2 == 1;
        const std::uint64_t d = 1 + rng() % 4;
        const std::vector<double> values = valuesOf(drawList(rng, 1 + trial % 4));
        const auto n = static_cast<std::uint64_t>(values.size());
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                     ": pointCount " + std::to_string(n) + ", dimCount " + std::to_string(d) +
                     (useGray ? ", Gray-code order" : ", standard order"));
        const Words table = randomTable(rng, kCapped, d);
        const Words start = randomWords(rng, d);

        std::vector<std::uint64_t> order(n);
        std::iota(order.begin(), order.end(), std::uint64_t{0});
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<double> permuted;
        permuted.reserve(n);
        for (const auto i : order) {
            permuted.push_back(values[i]);
        }

        Words block = randomWords(rng, n * d);
        Words permutedBlock = randomWords(rng, n * d);
        setSlot0(block.data(), n, start);
        setSlot0(permutedBlock.data(), n, start);
        sobol::pointsForIndices(values.data(), n, d, table.data(), useGray, block.data());
        sobol::pointsForIndices(permuted.data(), n, d, table.data(), useGray, permutedBlock.data());
        for (std::uint64_t j = 0; j < n; ++j) {
            ASSERT_EQ(slotOf(permutedBlock.data(), n, d, j), slotOf(block.data(), n, d, order[j]))
                << "slot " << j << " of the permuted list, slot " << order[j] << " of the list";
        }
    }
}

// The starting content is consumed: a second call on the same block starts from the point that
// the first call left in slot 0. When the first entry's code is 0 (in either order, or cut to 0
// by the cap) that point is the starting content itself and the block comes out unchanged.
TEST_P(ListedIndices, SecondCallStartsFromTheFirstPoint) {
    constexpr std::uint64_t kSeed = 0x2DCA11;
    std::mt19937_64 rng(kSeed);
    const std::vector<Listed> zeroCodeFirsts = {
        {0.0, 0}, {0.5, 0}, {-0.5, 0}, {exactly(kTwo63), kTwo63}, {kNaN, 0}, {-kInf, 0}};
    for (int trial = 0; trial < 200; ++trial) {
        const bool useGray = trial % 2 == 1;
        const bool zeroFirst = trial % 4 >= 2;
        const std::uint64_t d = 1 + rng() % 4;
        std::vector<Listed> list = drawList(rng, trial % 5);
        if (zeroFirst) {
            list[0] = zeroCodeFirsts[rng() % zeroCodeFirsts.size()];
        }
        const auto n = static_cast<std::uint64_t>(list.size());
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                     ": pointCount " + std::to_string(n) + ", dimCount " + std::to_string(d) +
                     (useGray ? ", Gray-code order" : ", standard order") +
                     (zeroFirst ? ", first code 0" : ""));
        const Words codes = codesOf(list, useGray);
        const Words table = randomTable(rng, kCapped, d);
        const std::vector<double> values = valuesOf(list);

        Words block = randomWords(rng, n * d);
        sobol::pointsForIndices(values.data(), n, d, table.data(), useGray, block.data());
        const Words first = block;
        sobol::pointsForIndices(values.data(), n, d, table.data(), useGray, block.data());
        const Words expected = directBlock(table, d, codes, slotOf(first.data(), n, d, 0));
        ASSERT_EQ(blockMismatch(block.data(), expected, n, d), "");
        if (zeroFirst) {
            ASSERT_EQ(block, first);
        }
    }
}

// The conventions pinned by hand. With one dimension, a zero starting content and row b of the
// table holding 2^b, slot i spells out the low 53 bits of the code of entry i. The table has all
// 64 rows, so a row at level 53 or above that reached a point would show as a high bit. Slots 1
// and above start with junk that must be overwritten.
TEST_P(ListedIndices, HandWorkedLists) {
    struct Case {
        const char* what;
        bool useGray;
        std::vector<double> values;
        Words expected;
    };
    Case outOfRangeStandard{"out of range, standard order", false, {}, {}};
    Case outOfRangeGray{
        "out of range, Gray-code order (2^64 - 1 has Gray code 2^63)", true, {}, {}};
    for (const auto& entry : outOfRange()) {
        outOfRangeStandard.values.push_back(entry.value);
        outOfRangeStandard.expected.push_back(entry.index & kCapMask);
        outOfRangeGray.values.push_back(entry.value);
        outOfRangeGray.expected.push_back(0);
    }
    const std::vector<Case> cases = {
        {"5, 5, 6", false, {5, 5, 6}, {5, 5, 6}},
        {"6, 5 is 5, 6 reversed", false, {6, 5}, {6, 5}},
        {"truncation toward zero",
         false,
         {5.0, 5.5, 5.9, 0.75, -0.5, -0.0, std::nextafter(-1.0, 0.0), std::nextafter(1.0, 0.0)},
         {5, 5, 5, 0, 0, 0, 0, 0}},
        {"Gray codes of 3, 4, 0, 7", true, {3, 4, 0, 7}, {2, 6, 0, 4}},
        {"standard order keeps the low 53 bits of the index",
         false,
         {exactly(kTwo63 + kTwo11), exactly(kTwo53 + 4), exactly(kTwo63), exactly(kTwo53 - 1),
          exactly(kTwo53 + 2), std::nextafter(kTwo64, 0.0)},
         {kTwo11, 4, 0, kTwo53 - 1, 2, kTwo53 - kTwo11}},
        {"Gray-code order keeps the low 53 bits of the code",
         true,
         {exactly(kTwo53 + 4), exactly(kTwo63 + kTwo11), exactly(kTwo63)},
         {kTwo52 + 6, 3 * (kTwo11 / 2), 0}},
        outOfRangeStandard,
        outOfRangeGray,
    };
    const Words powers = sobol_test::powerTable(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto n = static_cast<std::uint64_t>(c.values.size());
        Guarded block(n, 0xBAD0BAD0BAD0BAD0);
        block[0] = 0;
        sobol::pointsForIndices(c.values.data(), n, 1, powers.data(), c.useGray, block.data());
        EXPECT_EQ(block.values(), c.expected);
        EXPECT_TRUE(block.guardsIntact());
    }
}

// Calls that select no row never touch the table, which is null here (any read crashes): no
// points, no dimensions (the block, too, is then null or left as it was), and lists whose every
// code is 0 below the cap, after which every slot holds the starting content.
TEST_P(ListedIndices, CallsThatSelectNoRow) {
    constexpr std::uint64_t kDims = 3;
    const std::vector<double> list = {1, 2, 3, 4, 5};
    constexpr std::uint64_t kPoints = 5;

    sobol::pointsForIndices(nullptr, 0, kDims, nullptr, false, nullptr);
    sobol::pointsForIndices(list.data(), kPoints, 0, nullptr, true, nullptr);
    for (const std::uint64_t d : {kDims, std::uint64_t{0}}) {
        SCOPED_TRACE(d == 0 ? "dimCount 0" : "pointCount 0");
        Guarded block(kPoints * kDims, 0x1234);
        sobol::pointsForIndices(list.data(), d == 0 ? kPoints : 0, d, nullptr, false, block.data());
        EXPECT_EQ(block.values(), Words(kPoints * kDims, 0x1234));
        EXPECT_TRUE(block.guardsIntact());
    }

    struct Case {
        const char* what;
        bool useGray;
        std::vector<double> values;
    };
    const std::vector<Case> cases = {
        {"a single 0", false, {0}},
        {"a single 0, Gray-code order", true, {0}},
        {"values whose index is 0", false, {0.75, -0.5, -0.0, kNaN, -1.0, -kInf}},
        {"multiples of 2^53", false, {exactly(kTwo63), exactly(kTwo53), exactly(3 * kTwo53), 0}},
        {"Gray codes that are multiples of 2^53",
         true,
         {exactly(kTwo63), kInf, kTwo64, exactly(kTwo63 + kTwo63 / 2), 0.5}},
        {"a long list of zeros, which goes by direct points", false, std::vector<double>(4096)},
    };
    std::mt19937_64 rng(0xC0DE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto n = static_cast<std::uint64_t>(c.values.size());
        Guarded block(n * kDims);
        for (std::size_t j = 0; j < block.size(); ++j) {
            block[j] = rng();
        }
        const Words start = slotOf(block.data(), n, kDims, 0);
        sobol::pointsForIndices(c.values.data(), n, kDims, nullptr, c.useGray, block.data());
        for (std::uint64_t i = 0; i < n; ++i) {
            EXPECT_EQ(slotOf(block.data(), n, kDims, i), start) << "slot " << i;
        }
        EXPECT_TRUE(block.guardsIntact());
    }
}

}  // namespace
