// Bit primitives: bitLength, grayCode, unpackBits, xorFill, xorStrided and xorColumns.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol_test::Guarded;
using sobol_test::Words;

// All 64 bits set: the largest index, the one value here whose successor wraps to 0, and as a mask
// it flips every bit of a word.
constexpr std::uint64_t kTop = ~std::uint64_t{0};
constexpr std::uint64_t kBit63 = std::uint64_t{1} << 63;

// `b` must be below 64, since shifting a 64-bit word by 64 or more is undefined. The callers in
// this file keep to 0..63.
std::uint64_t pow2(unsigned b) {
    return std::uint64_t{1} << b;
}

// A value of random bit length 0..64 whose lower bits are random too.
std::uint64_t drawValue(std::mt19937_64& rng) {
    // Drawing the width first gives each bit length 0..64 about the same share of trials. A plain
    // rng() would have bit 63 set half the time and would hardly ever yield a short value.
    const auto width = static_cast<unsigned>(rng() % 65);
    // Width 0 has to leave here, because `width - 1` would wrap around and give pow2 an invalid
    // shift.
    if (width == 0) {
        return 0;
    }
    // The top bit fixes the length and `top - 1` masks the random bits below it. For width 4, top
    // is 8 and the mask 7, so the result lies in 8..15.
    const std::uint64_t top = pow2(width - 1);
    return top | (rng() & (top - 1));
}

// Shifts right by one place until nothing is left: bitLength by its definition.
int shiftsToZero(std::uint64_t value) {
    // For 5 the value runs 5, 2, 1, 0, which is three shifts; 0 never enters the loop and has
    // length 0.
    int shifts = 0;
    for (; value != 0; value >>= 1) {
        ++shifts;
    }
    return shifts;
}

TEST(BitLength, HandWorkedValues) {
    struct Case {
        std::uint64_t value;
        int length;
    };
    // The pairs on either side of 2^53 and 2^63 catch lengths that are off by one. A length taken
    // through a double would also fail on kBit63 - 1, which rounds up to 2^63 and would give 64.
    const Case cases[] = {{0, 0},         {1, 1},           {2, 2},         {3, 2},
                          {4, 3},         {5, 3},           {pow2(52), 53}, {pow2(53) - 1, 53},
                          {pow2(53), 54}, {kBit63 - 1, 63}, {kBit63, 64},   {kTop, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(sobol::bitLength(c.value), c.length) << "value " << c.value;
    }
    // Compiles only if bitLength can be evaluated in a constant expression.
    static_assert(sobol::bitLength(kTop) == 64 && sobol::bitLength(0) == 0);
}

TEST(BitLength, EveryPowerOfTwoAndRandomValues) {
    for (unsigned b = 0; b < 64; ++b) {
        EXPECT_EQ(sobol::bitLength(pow2(b)), static_cast<int>(b) + 1) << "2^" << b;
        // One below 2^b has every lower bit set and is one bit shorter; at b = 0 the value is 0,
        // with length 0.
        EXPECT_EQ(sobol::bitLength(pow2(b) - 1), static_cast<int>(b)) << "2^" << b << " - 1";
    }
    constexpr std::uint64_t kSeed = 0xB17;
    // The output of mt19937_64 is fixed by the standard and is reduced with plain `%`, so a seed
    // and trial number from a failure message reproduce the same values on any platform.
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 2000; ++trial) {
        const std::uint64_t value = drawValue(rng);
        ASSERT_EQ(sobol::bitLength(value), shiftsToZero(value))
            << "seed " << kSeed << " trial " << trial << " value " << value;
    }
}

TEST(GrayCode, HandWorkedValues) {
    // Each entry is i ^ (i >> 1): for 6, 110 ^ 011 = 101, which is 5.
    const std::uint64_t firstEight[] = {0, 1, 3, 2, 6, 7, 5, 4};
    for (std::uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(sobol::grayCode(i), firstEight[i]) << "index " << i;
    }
    // With all bits set, each bit cancels against its upper neighbour except bit 63, which has
    // none.
    EXPECT_EQ(sobol::grayCode(kTop), kBit63);
    EXPECT_EQ(sobol::grayCode(kBit63), kBit63 + pow2(62));
    EXPECT_EQ(sobol::grayCode(pow2(53)), pow2(53) + pow2(52));
    static_assert(sobol::grayCode(7) == 4);
}

// The reflected code: consecutive indices differ in the one bit that the carry stops at, the map
// is undone by a prefix XOR, and the bit length is kept.
TEST(GrayCode, ReflectedCodeProperties) {
    constexpr std::uint64_t kSeed = 0x6A7;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 2000; ++trial) {
        // The first 64 trials take the largest indices, from kTop down to kTop - 63, which random
        // draws would practically never reach.
        const std::uint64_t index =
            trial < 64 ? kTop - static_cast<std::uint64_t>(trial) : drawValue(rng);
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                     " index " + std::to_string(index));
        const std::uint64_t code = sobol::grayCode(index);
        std::uint64_t back = 0;
        // XORs together the code and all its right shifts, so each bit becomes the parity of the
        // code bits at and above it. For code 7 this is 7 ^ 3 ^ 1 = 5, and 5 is the index whose
        // code is 7.
        for (std::uint64_t rest = code; rest != 0; rest >>= 1) {
            back ^= rest;
        }
        ASSERT_EQ(back, index);
        ASSERT_EQ(sobol::bitLength(code), sobol::bitLength(index));
        // Index 0 has no predecessor: `index - 1` would wrap, and countr_zero(0) is 64, too large
        // for pow2.
        if (index != 0) {
            const std::uint64_t change = sobol::grayCode(index - 1) ^ code;
            // For index 4 the codes of 3 and 4 are 2 and 6; they differ by 4 = 2^2, and 4 has two
            // trailing zeros.
            ASSERT_EQ(change, pow2(static_cast<unsigned>(std::countr_zero(index))));
        }
    }
}

// Neither 0 nor 1, so a byte that was never written cannot pass for an unpacked bit.
constexpr std::uint8_t kGuardByte = 0xA5;
constexpr std::size_t kGuardBytes = 16;

// `length` bytes preset to a marker, followed by guard bytes, for unpackBits to write into.
struct ByteBuffer {
    // A negative length is clamped to 0 before the cast, which would otherwise turn it into an
    // enormous size.
    explicit ByteBuffer(std::int32_t length)
        : bytes(static_cast<std::size_t>(length > 0 ? length : 0) + kGuardBytes, kGuardByte) {}
    std::vector<std::uint8_t> bytes;
};

// Every byte that unpackBits must leave: bit j of `value` in byte j below `length`, and the
// guard bytes after.
std::vector<std::uint8_t> expectedBytes(std::uint64_t value, std::int32_t length) {
    const std::size_t written = static_cast<std::size_t>(length > 0 ? length : 0);
    std::vector<std::uint8_t> bytes(written + kGuardBytes, kGuardByte);
    for (std::size_t j = 0; j < written; ++j) {
        // Positions from 64 on are settled before the shift, which would be undefined there; they
        // are expected to be 0.
        bytes[j] = static_cast<std::uint8_t>(j < 64 ? (value >> j) & 1U : 0U);
    }
    return bytes;
}

TEST(UnpackBits, HandWorkedValuesWithGuardBytes) {
    struct Case {
        std::uint64_t value;
        std::int32_t length;
        // The bit length of `value`, capped at `length`; it does not count the ones.
        std::int32_t result;
        std::vector<std::uint8_t> bytes;  // the first `length` bytes written
    };
    // Six entries more than a word has bits: 64..69 stay 0 and check the padding past the end of
    // the word.
    std::vector<std::uint8_t> highBits(70, 0);
    for (std::size_t j = 0; j < 64; ++j) {
        highBits[j] = static_cast<std::uint8_t>((j % 3 == 0) ? 1 : 0);
    }
    highBits[63] = 1;
    std::uint64_t highValue = 0;
    for (std::size_t j = 0; j < 64; ++j) {
        highValue |= std::uint64_t{highBits[j]} << j;
    }
    // 11 is 1011 in binary, so the bytes read 1, 1, 0, 1 from the lowest bit up, then two zeros,
    // and the result is 4. kBit63 with length 2 returns 2 although both bytes are 0, because its
    // length of 64 is capped.
    const Case cases[] = {
        {0, 5, 0, {0, 0, 0, 0, 0}},
        {11, 6, 4, {1, 1, 0, 1, 0, 0}},
        {255, 3, 3, {1, 1, 1}},
        {highValue, 70, 64, highBits},
        {kBit63, 2, 2, {0, 0}},
        {1, 1, 1, {1}},
        {6, 1, 1, {0}},
        {kTop, 0, 0, {}},
        {0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value " + std::to_string(c.value) + " length " + std::to_string(c.length));
        ByteBuffer out(c.length);
        EXPECT_EQ(sobol::unpackBits(c.value, out.bytes.data(), c.length), c.result);
        std::vector<std::uint8_t> want = c.bytes;
        // With the guards appended to the expected bytes, one comparison checks both the bits and
        // that nothing past them was written.
        want.resize(want.size() + kGuardBytes, kGuardByte);
        EXPECT_EQ(out.bytes, want);
    }
}

// A negative length lies outside the contract; it writes nothing and returns 0.
TEST(UnpackBits, NegativeLengthWritesNothing) {
    // The minimum is included because it has no positive counterpart: negating it overflows.
    for (const std::int32_t length : {-1, -64, std::numeric_limits<std::int32_t>::min()}) {
        std::vector<std::uint8_t> out(kGuardBytes, kGuardByte);
        EXPECT_EQ(sobol::unpackBits(kTop, out.data(), length), 0) << "length " << length;
        EXPECT_EQ(out, std::vector<std::uint8_t>(kGuardBytes, kGuardByte)) << "length " << length;
    }
}

TEST(UnpackBits, RandomValuesAndLengths) {
    constexpr std::uint64_t kSeed = 0x0B175;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 3000; ++trial) {
        const std::uint64_t value = drawValue(rng);
        // Lengths run from 0 to 79, so some reach past the 64 bits of the word.
        const auto length = static_cast<std::int32_t>(rng() % 80);
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                     " value " + std::to_string(value) + " length " + std::to_string(length));
        ByteBuffer out(length);
        const std::int32_t result = sobol::unpackBits(value, out.bytes.data(), length);
        ASSERT_EQ(result, std::min(sobol::bitLength(value), length));
        ASSERT_EQ(out.bytes, expectedBytes(value, length));
    }
}

// Guarded values filled with random words.
Guarded randomGuarded(std::mt19937_64& rng, std::size_t size) {
    Guarded words(size);
    for (std::size_t j = 0; j < size; ++j) {
        words[j] = rng();
    }
    return words;
}

TEST(XorFill, RandomRunsTouchOnlyTheirValues) {
    constexpr std::uint64_t kSeed = 0xF111;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 300; ++trial) {
        // The first four trials fix the lengths 0 to 3, so the empty run and the shortest ones are
        // covered whatever the seed draws.
        const std::uint64_t length = trial < 4 ? static_cast<std::uint64_t>(trial) : rng() % 70;
        const std::uint64_t mask = trial % 5 == 0 ? kTop : rng();
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                     " length " + std::to_string(length));
        Guarded target = randomGuarded(rng, length);
        Words want = target.values();
        for (auto& w : want) {
            w ^= mask;
        }
        sobol::xorFill(target.data(), mask, length);
        ASSERT_EQ(target.values(), want);
        ASSERT_TRUE(target.guardsIntact());
    }
}

TEST(XorStrided, InPlaceXorsTheRowIntoThePoint) {
    // dimCount 3 in slot 1 of a block of 4 points: elements 1, 5 and 9.
    Guarded block(12);
    for (std::size_t j = 0; j < 12; ++j) {
        block[j] = 100 + j;
    }
    const Words row = {0xF0, 0xF00, kTop};
    // Destination and source are the same pointer with the same stride of 4, so element k is read
    // and written at 1 + 4k. The other nine values of the block must survive.
    sobol::xorStrided(block.data() + 1, block.data() + 1, row.data(), 3, 4, 4);
    Words want(12);
    for (std::size_t j = 0; j < 12; ++j) {
        want[j] = 100 + j;
    }
    want[1] ^= 0xF0;
    want[5] ^= 0xF00;
    want[9] ^= kTop;
    EXPECT_EQ(block.values(), want);
    EXPECT_TRUE(block.guardsIntact());
    EXPECT_EQ(row, (Words{0xF0, 0xF00, kTop}));
}

TEST(XorStrided, ReadsConsecutiveWritesEveryThird) {
    const Words src = {1, 2, 4, 8};
    const Words row = {16, 32, 64, 128};
    // The preset 7 shows that the destination is overwritten and not XORed into: element 0 becomes
    // 1 ^ 16 = 17, without the old 7. Ten values are just enough, as the last write goes to 3 * 3
    // = 9.
    Guarded dst(10, 7);
    sobol::xorStrided(dst.data(), src.data(), row.data(), 4, 3, 1);
    EXPECT_EQ(dst.values(), (Words{17, 7, 7, 34, 7, 7, 68, 7, 7, 136}));
    EXPECT_TRUE(dst.guardsIntact());
    EXPECT_EQ(src, (Words{1, 2, 4, 8}));
}

// Strides count 64-bit values, not bytes. A source stride of 0 is allowed and reads the same
// element each time; the destination stride is at least 1.
struct StridedShape {
    std::uint64_t length;
    std::uint64_t dstStride;
    std::uint64_t srcStride;
    bool inPlace;
};

std::string describe(std::uint64_t seed, int trial, const StridedShape& s) {
    return "seed " + std::to_string(seed) + " trial " + std::to_string(trial) + ": length " +
           std::to_string(s.length) + " dstStride " + std::to_string(s.dstStride) + " srcStride " +
           std::to_string(s.srcStride) + (s.inPlace ? " in place" : "");
}

// Extent of a strided point of `length` elements.
std::size_t extent(std::uint64_t length, std::uint64_t stride) {
    // Four elements at stride 3 end at index 9, so the extent is 10. Length 0 is handled apart
    // because `length - 1` would wrap.
    return length == 0 ? 0 : static_cast<std::size_t>((length - 1) * stride + 1);
}

// Random strides and lengths, between distinct buffers and in place. Every element of the
// destination buffer is checked, so the elements between the strided ones must keep their
// values; source and row must come back unchanged.
TEST(XorStrided, RandomStridesMatchTheDefinition) {
    constexpr std::uint64_t kSeed = 0x57D;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 600; ++trial) {
        // Braces evaluate their initializers from left to right, so the order of the rng draws,
        // and with it each trial, is fixed.
        StridedShape s{rng() % 9, 1 + rng() % 5, rng() % 6, trial % 3 == 0};
        // In place the strides must agree; otherwise a write could change an element that is still
        // to be read.
        if (s.inPlace) {
            s.srcStride = s.dstStride;
        }
        SCOPED_TRACE(describe(kSeed, trial, s));
        const Words row = sobol_test::randomWords(rng, s.length);
        Guarded dst = randomGuarded(rng, extent(s.length, s.dstStride));
        Guarded src = randomGuarded(rng, extent(s.length, s.srcStride));
        const Words srcBefore = src.values();
        Words want = dst.values();
        // In place, `from` refers to `want` itself. That is sound because each step reads the very
        // element it then overwrites.
        const Words& from = s.inPlace ? want : srcBefore;
        for (std::uint64_t k = 0; k < s.length; ++k) {
            want[k * s.dstStride] = from[k * s.srcStride] ^ row[k];
        }
        const std::uint64_t* source = s.inPlace ? dst.data() : src.data();
        sobol::xorStrided(dst.data(), source, row.data(), s.length, s.dstStride, s.srcStride);
        ASSERT_EQ(dst.values(), want);
        ASSERT_EQ(src.values(), srcBefore);
        ASSERT_TRUE(dst.guardsIntact());
        ASSERT_TRUE(src.guardsIntact());
    }
}

TEST(XorColumns, TwoRowsThreeColumns) {
    const std::uint64_t a0 = 0x11, a1 = 0x22, b0 = 0x33, b1 = 0x44, c0 = 0x55, c1 = 0x66;
    const Words masks = {0x100, 0x2000, kTop};
    Guarded block(6);
    const Words start = {a0, a1, b0, b1, c0, c1};
    for (std::size_t j = 0; j < 6; ++j) {
        block[j] = start[j];
    }
    // The block is stored column by column: values 0 and 1 take masks[0], 2 and 3 take masks[1], 4
    // and 5 take masks[2].
    sobol::xorColumns(block.data(), masks.data(), 2, 3);
    EXPECT_EQ(block.values(), (Words{a0 ^ masks[0], a1 ^ masks[0], b0 ^ masks[1], b1 ^ masks[1],
                                     c0 ^ masks[2], c1 ^ masks[2]}));
    EXPECT_TRUE(block.guardsIntact());
}

TEST(XorColumns, RandomBlocksIncludingEmptyOnes) {
    constexpr std::uint64_t kSeed = 0xC01;
    std::mt19937_64 rng(kSeed);
    for (int trial = 0; trial < 300; ++trial) {
        // Both counts run from 0 to 6 independently, so there are blocks without rows, without
        // columns and without either.
        const std::uint64_t rowCount = rng() % 7;
        const std::uint64_t colCount = rng() % 7;
        SCOPED_TRACE("seed " + std::to_string(kSeed) + " trial " + std::to_string(trial) +
                     " rowCount " + std::to_string(rowCount) + " colCount " +
                     std::to_string(colCount));
        Guarded block = randomGuarded(rng, rowCount * colCount);
        Guarded masks = randomGuarded(rng, colCount);
        const Words masksBefore = masks.values();
        Words want = block.values();
        for (std::uint64_t j = 0; j < colCount; ++j) {
            for (std::uint64_t i = 0; i < rowCount; ++i) {
                // Column j starts at j * rowCount: with 4 rows, row 1 of column 2 is value 9.
                want[i + j * rowCount] ^= masksBefore[j];
            }
        }
        sobol::xorColumns(block.data(), masks.data(), rowCount, colCount);
        ASSERT_EQ(block.values(), want);
        ASSERT_EQ(masks.values(), masksBefore);
        ASSERT_TRUE(block.guardsIntact());
    }
}

}  // namespace
