// Point of an index and incremental step: accumulatePoint, stepPoint and pointForIndex against
// the direct point.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol_test::directPoint;
using sobol_test::Guarded;
using sobol_test::kAllLevels;
using sobol_test::randomTable;
using sobol_test::randomWords;
using sobol_test::Words;

constexpr std::uint64_t kTop = ~std::uint64_t{0};
constexpr std::uint64_t kTwo53 = std::uint64_t{1} << 53;
// The bits of a code that select nothing in a capped operation.
constexpr std::uint64_t kAboveCap = ~(kTwo53 - 1);

std::uint64_t codeOf(std::uint64_t index, bool useGray) {
    return useGray ? sobol_test::reflect(index) : index;
}

// Codes spread over the places where the level cap bites: small ones, all-ones runs, around
// 2^53, bits only above the cap, the top of the range and anything at all.
std::uint64_t drawCode(std::mt19937_64& rng) {
    switch (rng() % 8) {
        case 0:
            return rng() % 16;
        case 1:
            return (std::uint64_t{1} << (rng() % 64)) - 1 + rng() % 3;
        case 2:
            return kTwo53 - 8 + rng() % 16;
        case 3:
            return (rng() & kAboveCap) | (rng() % 4);
        case 4:
            return rng() & kAboveCap;
        case 5:
            return kTop - rng() % 4;
        case 6:
            return rng() % kTwo53;
        default:
            return rng();
    }
}

// Rows a capped operation may read for `code`: up to its highest set bit below the cap.
std::uint64_t rowsFor(std::uint64_t code) {
    return static_cast<std::uint64_t>(std::bit_width(code & ~kAboveCap));
}

// The table a trial runs on. Even trials: exactly the rows the code may select, so a read of a
// further row falls outside the allocation (and shows under AddressSanitizer). Odd trials: all
// 64 rows, random ones at levels 53 and above too, so a row applied above the cap changes the
// point in any build.
Words drawTable(std::mt19937_64& rng, int trial, std::uint64_t code, std::uint64_t dimCount) {
    return randomTable(rng, trial % 2 == 0 ? rowsFor(code) : kAllLevels, dimCount);
}

// A strided point of `dimCount` dimensions at the start of a guarded buffer whose every element
// starts random: the ones between the dimensions, and two strides' worth after the last one. A
// kernel that runs past the point then reads random values and writes where a change shows
// (a guard word copied from one buffer's guard into another's would not).
class StridedPoint {
  public:
    StridedPoint(std::mt19937_64& rng, std::uint64_t dimCount, std::uint64_t stride)
        : buffer_(static_cast<std::size_t>((dimCount + 2) * stride)),
          dimCount_(dimCount),
          stride_(stride) {
        for (std::size_t j = 0; j < buffer_.size(); ++j) {
            buffer_[j] = rng();
        }
    }

    std::uint64_t* data() { return buffer_.data(); }
    std::uint64_t stride() const { return stride_; }

    Words point() const {
        Words values(dimCount_);
        for (std::uint64_t k = 0; k < dimCount_; ++k) {
            values[k] = buffer_.data()[k * stride_];
        }
        return values;
    }

    void set(const Words& values) {
        for (std::uint64_t k = 0; k < dimCount_; ++k) {
            buffer_[k * stride_] = values[k];
        }
    }

    // The whole buffer as it must be when the point holds `values` and nothing else changed.
    Words bufferWith(const Words& values) const {
        Words all = buffer_.values();
        for (std::uint64_t k = 0; k < dimCount_; ++k) {
            all[k * stride_] = values[k];
        }
        return all;
    }

    Words buffer() const { return buffer_.values(); }
    bool guardsIntact() const { return buffer_.guardsIntact(); }

  private:
    Guarded buffer_;
    std::uint64_t dimCount_;
    std::uint64_t stride_;
};

std::string trialText(std::uint64_t seed, int trial, std::uint64_t dimCount) {
    return "seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": dimCount " +
           std::to_string(dimCount);
}

TEST(AccumulatePoint, MatchesDirectPoint) {
    constexpr std::uint64_t kSeed = 0xACC;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 1500; ++trial) {
        const std::uint64_t dimCount = rng() % 7;
        const std::uint64_t stride = 1 + rng() % 5;
        const std::uint64_t code = drawCode(rng);
        SCOPED_TRACE(trialText(kSeed, trial, dimCount) + " stride " + std::to_string(stride) +
                     " code " + std::to_string(code));
        const Words table = drawTable(rng, trial, code, dimCount);
        StridedPoint point(rng, dimCount, stride);
        const Words want = point.bufferWith(directPoint(table, dimCount, code, point.point()));
        sobol::accumulatePoint(table.data(), dimCount, code, point.data(), stride);
        ASSERT_EQ(point.buffer(), want);
        ASSERT_TRUE(point.guardsIntact());
    }
}

TEST(PointForIndex, MatchesDirectPointInBothOrders) {
    constexpr std::uint64_t kSeed = 0x901;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 1500; ++trial) {
        const std::uint64_t dimCount = rng() % 7;
        const std::uint64_t index = drawCode(rng);
        const bool useGray = rng() % 2 == 0;
        SCOPED_TRACE(trialText(kSeed, trial, dimCount) + " index " + std::to_string(index) +
                     (useGray ? " gray" : " standard"));
        const std::uint64_t code = codeOf(index, useGray);
        const Words table = drawTable(rng, trial, code, dimCount);
        StridedPoint vector(rng, dimCount, 1);
        const Words want = vector.bufferWith(directPoint(table, dimCount, code, vector.point()));
        sobol::pointForIndex(index, dimCount, table.data(), useGray, vector.data());
        ASSERT_EQ(vector.buffer(), want);
        ASSERT_TRUE(vector.guardsIntact());
    }
}

// Any source point and any difference, between distinct points of independent strides (the
// destination starts random, so whatever it held must not leak through) and in place.
TEST(StepPoint, MatchesDirectPoint) {
    constexpr std::uint64_t kSeed = 0x57E9;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 1500; ++trial) {
        const std::uint64_t dimCount = rng() % 7;
        const std::uint64_t dstStride = 1 + rng() % 5;
        const std::uint64_t srcStride = 1 + rng() % 5;
        const std::uint64_t codeDiff = drawCode(rng);
        const bool inPlace = trial % 4 == 1;
        SCOPED_TRACE(trialText(kSeed, trial, dimCount) + " dstStride " + std::to_string(dstStride) +
                     " srcStride " + std::to_string(srcStride) + " codeDiff " +
                     std::to_string(codeDiff) + (inPlace ? " in place" : ""));
        const Words table = drawTable(rng, trial, codeDiff, dimCount);
        StridedPoint dst(rng, dimCount, dstStride);
        if (inPlace) {
            const Words want = dst.bufferWith(directPoint(table, dimCount, codeDiff, dst.point()));
            sobol::stepPoint(table.data(), dimCount, codeDiff, dst.data(), dstStride, dst.data(),
                             dstStride);
            ASSERT_EQ(dst.buffer(), want);
        } else {
            StridedPoint src(rng, dimCount, srcStride);
            const Words srcBefore = src.buffer();
            const Words want = dst.bufferWith(directPoint(table, dimCount, codeDiff, src.point()));
            sobol::stepPoint(table.data(), dimCount, codeDiff, dst.data(), dstStride, src.data(),
                             srcStride);
            ASSERT_EQ(dst.buffer(), want);
            ASSERT_EQ(src.buffer(), srcBefore);
            ASSERT_TRUE(src.guardsIntact());
        }
        ASSERT_TRUE(dst.guardsIntact());
    }
}

// The use the runs make of it: from the point of j, the difference of the codes of j and i
// gives the point of i, with the starting content of the source. The table has exactly
// kMaxLevels rows, so any read at level 53 or above falls outside it.
TEST(StepPoint, FromPointOfOneIndexToAnother) {
    constexpr std::uint64_t kSeed = 0x1706;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 1000; ++trial) {
        const std::uint64_t dimCount = 1 + rng() % 6;
        const std::uint64_t j = drawCode(rng);
        // Neighbours, indices that differ only at bits 53 and above, and unrelated indices.
        const std::uint64_t i = trial % 3 == 0   ? j + 1 + rng() % 3
                                : trial % 3 == 1 ? j ^ (rng() & kAboveCap)
                                                 : drawCode(rng);
        const bool useGray = rng() % 2 == 0;
        SCOPED_TRACE(trialText(kSeed, trial, dimCount) + " from " + std::to_string(j) + " to " +
                     std::to_string(i) + (useGray ? " gray" : " standard"));
        const Words table = randomTable(rng, sobol::kMaxLevels, dimCount);
        const Words start = randomWords(rng, dimCount);
        StridedPoint src(rng, dimCount, 1);
        src.set(directPoint(table, dimCount, codeOf(j, useGray), start));
        StridedPoint dst(rng, dimCount, 1 + rng() % 4);
        const Words want = dst.bufferWith(directPoint(table, dimCount, codeOf(i, useGray), start));
        sobol::stepPoint(table.data(), dimCount, codeOf(j, useGray) ^ codeOf(i, useGray),
                         dst.data(), dst.stride(), src.data(), 1);
        ASSERT_EQ(dst.buffer(), want);
        ASSERT_TRUE(dst.guardsIntact());
    }
}

// One dimension, row b holding 2^b for all 64 rows: a point spells out the low 53 bits of its
// code, and a row read at level 53 or above would show as a high bit.
class PowerTable : public ::testing::Test {
  protected:
    const Words table_ = sobol_test::powerTable(1, kAllLevels);
};

TEST_F(PowerTable, AccumulatePointKeepsTheLow53BitsOfTheCode) {
    struct Case {
        std::uint64_t code;
        std::uint64_t point;
    };
    const Case cases[] = {
        {0, 0},
        {5, 5},
        {kTwo53, 0},
        {kTwo53 + 5, 5},
        {(std::uint64_t{1} << 60) + 6, 6},
        {std::uint64_t{1} << 63, 0},
        {kTwo53 - 1, kTwo53 - 1},
        {kTop, kTwo53 - 1},
    };
    for (const Case& c : cases) {
        Guarded point(1, 0);
        sobol::accumulatePoint(table_.data(), 1, c.code, point.data(), 1);
        EXPECT_EQ(point[0], c.point) << "code " << c.code;
        EXPECT_TRUE(point.guardsIntact()) << "code " << c.code;
        // The same code again gives the point back as it was.
        sobol::accumulatePoint(table_.data(), 1, c.code, point.data(), 1);
        EXPECT_EQ(point[0], 0U) << "code " << c.code << " twice";
    }
}

TEST_F(PowerTable, PointForIndexInBothOrders) {
    struct Case {
        std::uint64_t index;
        bool useGray;
        std::uint64_t point;
    };
    const Case cases[] = {
        {0, false, 0},
        {0, true, 0},
        {3, false, 3},
        {3, true, 2},
        {4, true, 6},
        {6, true, 5},
        {kTop, false, kTwo53 - 1},
        {kTop, true, 0},                         // grayCode is 2^63
        {kTwo53, true, std::uint64_t{1} << 52},  // grayCode is 2^53 + 2^52
    };
    for (const Case& c : cases) {
        Guarded vector(1, 0);
        sobol::pointForIndex(c.index, 1, table_.data(), c.useGray, vector.data());
        EXPECT_EQ(vector[0], c.point) << "index " << c.index << (c.useGray ? " gray" : "");
        EXPECT_TRUE(vector.guardsIntact());
    }
}

// The vector is not cleared: its content on entry is carried by the result.
TEST_F(PowerTable, PointForIndexKeepsTheStartingContent) {
    const std::uint64_t start = 0xABCD'0000'0000'0000ULL | 0x30;
    Guarded vector(1, start);
    sobol::pointForIndex(6, 1, table_.data(), true, vector.data());
    EXPECT_EQ(vector[0], start ^ 5);
    EXPECT_TRUE(vector.guardsIntact());
}

TEST_F(PowerTable, StepPointFromFiveByThreeWritesSix) {
    const Words src = {5};
    Guarded dst(1, 0xFFFF);
    sobol::stepPoint(table_.data(), 1, 3, dst.data(), 1, src.data(), 1);
    EXPECT_EQ(dst[0], 6U);
    EXPECT_EQ(src[0], 5U);
    EXPECT_TRUE(dst.guardsIntact());
}

// A code with no set bit below the cap selects no row, so the table is never read: it may be
// null. accumulatePoint and pointForIndex then leave the point as it was; stepPoint copies it.
TEST(NoRowSelected, TableIsNotRead) {
    const std::uint64_t codes[] = {0, kTwo53, std::uint64_t{1} << 63, kAboveCap};
    for (const std::uint64_t code : codes) {
        SCOPED_TRACE("code " + std::to_string(code));
        Guarded point(3, 0);
        point[0] = 11;
        point[1] = 22;
        point[2] = 33;
        sobol::accumulatePoint(nullptr, 3, code, point.data(), 1);
        EXPECT_EQ(point.values(), (Words{11, 22, 33}));
        EXPECT_TRUE(point.guardsIntact());

        Guarded copy(3, 0);
        sobol::stepPoint(nullptr, 3, code, copy.data(), 1, point.data(), 1);
        EXPECT_EQ(copy.values(), (Words{11, 22, 33}));
        EXPECT_TRUE(copy.guardsIntact());
    }
    // Indices whose code in the given order has no set bit below the cap.
    const std::pair<std::uint64_t, bool> indices[] = {
        {0, false}, {0, true}, {kTwo53, false}, {std::uint64_t{1} << 54, true}};
    for (const auto& [index, useGray] : indices) {
        Guarded vector(2, 9);
        sobol::pointForIndex(index, 2, nullptr, useGray, vector.data());
        EXPECT_EQ(vector.values(), (Words{9, 9})) << "index " << index << (useGray ? " gray" : "");
    }
}

// stepPoint with no row selected moves a point between layouts: a point vector into slot 1 of a
// block of 4 points (stride 4), touching elements 1 and 5 only, and the slot back into a vector.
TEST(StepPoint, CopyBetweenVectorAndSlotTouchesOnlyTheNamedElements) {
    const Words table = sobol_test::powerTable(2, kAllLevels);
    for (const std::uint64_t codeDiff : {std::uint64_t{0}, kTwo53, kAboveCap}) {
        SCOPED_TRACE("codeDiff " + std::to_string(codeDiff));
        const Words vector = {0x1111, 0x2222};
        Guarded block(8);
        for (std::size_t j = 0; j < 8; ++j) {
            block[j] = 0xB0 + j;
        }
        sobol::stepPoint(table.data(), 2, codeDiff, block.data() + 1, 4, vector.data(), 1);
        EXPECT_EQ(block.values(), (Words{0xB0, 0x1111, 0xB2, 0xB3, 0xB4, 0x2222, 0xB6, 0xB7}));
        EXPECT_TRUE(block.guardsIntact());

        block[2] = 0x3333;
        block[6] = 0x4444;
        Guarded back(2, 0);
        sobol::stepPoint(table.data(), 2, codeDiff, back.data(), 1, block.data() + 2, 4);
        EXPECT_EQ(back.values(), (Words{0x3333, 0x4444}));
        EXPECT_TRUE(back.guardsIntact());
    }
}

// A point of no dimensions holds no element: nothing is read or written whatever the code, so
// the table and the points may be null (as an empty vector's data()).
TEST(NoDimensions, NothingIsReadOrWritten) {
    for (const std::uint64_t code : {std::uint64_t{0}, std::uint64_t{5}, kTwo53 - 1, kTop}) {
        sobol::accumulatePoint(nullptr, 0, code, nullptr, 1);
        sobol::stepPoint(nullptr, 0, code, nullptr, 4, nullptr, 1);
        sobol::pointForIndex(code, 0, nullptr, true, nullptr);
        sobol::pointForIndex(code, 0, nullptr, false, nullptr);
    }
    SUCCEED();
}

}  // namespace
