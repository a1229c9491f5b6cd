// pointsForIndices over listed values of any bit pattern: NaN payloads, infinities, subnormals,
// negative zero, and the neighbourhoods of 2^53, 2^63 and 2^64. Each listed value is turned into
// an index here by decoding its sign, exponent and fraction fields, with no floating-point
// conversion, and the whole block must equal the direct points of those indices. The table holds
// exactly the rows that the decoded codes select, so a kernel that converts a value differently
// and reaches a higher row reads past the table.
//
// Input: one byte of flags (order, dimensions, count), a seed word for the table and starting
// content, then one entry per listed value: a selector byte and the bytes that it consumes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "fuzz/byte_reader.hpp"
#include "fuzz/fuzz_check.hpp"
#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol_fuzz::ByteReader;
using sobol_test::Words;

constexpr std::uint64_t kMaxWord = ~std::uint64_t{0};

// Bit patterns around which the interesting conversions lie.
constexpr std::uint64_t kLandmarks[] = {
    0x0000000000000000,  // +0
    0x8000000000000000,  // -0
    0x0000000000000001,  // smallest subnormal
    0x800FFFFFFFFFFFFF,  // largest negative subnormal
    0x3FE8000000000000,  // 0.75
    0xBFE0000000000000,  // -0.5
    0xBFF0000000000000,  // -1
    0x3FF0000000000000,  // 1
    0x4014000000000000,  // 5
    0x4330000000000000,  // 2^52
    0x4340000000000000,  // 2^53
    0x43E0000000000000,  // 2^63
    0x43E0000000000001,  // 2^63 + 2^11
    0x43EFFFFFFFFFFFFF,  // 2^64 - 2^11, the largest double below 2^64
    0x43F0000000000000,  // 2^64
    0xC3E0000000000000,  // -2^63
    0x7FEFFFFFFFFFFFFF,  // largest finite
    0x7FF0000000000000,  // +infinity
    0xFFF0000000000000,  // -infinity
    0x7FF8000000000000,  // quiet NaN
    0x7FF4DEADBEEF0BAD,  // signalling NaN with a payload
    0xFFFFFFFFFFFFFFFF,  // negative NaN, every payload bit set
};

// The listed index of a value: its whole part for values in (-1, 2^64), 0 for NaN, for -1 and
// below and for -infinity, and 2^64 - 1 for 2^64 and above and for +infinity.
std::uint64_t decodeIndex(std::uint64_t bits) {
    const bool negative = (bits >> 63) != 0;
    const auto exponentField = static_cast<unsigned>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (exponentField == 0x7FF) {
        return fraction != 0 || negative ? 0 : kMaxWord;
    }
    if (negative) {
        return 0;  // whole part 0 above -1; 0 by choice at -1 and below
    }
    const int exponent = static_cast<int>(exponentField) - 1023;
    if (exponent < 0) {
        return 0;  // zero, subnormals and everything below 1
    }
    if (exponent >= 64) {
        return kMaxWord;
    }
    const std::uint64_t mantissa = fraction | (std::uint64_t{1} << 52);
    return exponent >= 52 ? mantissa << (exponent - 52) : mantissa >> (52 - exponent);
}

std::uint64_t nextEntryBits(ByteReader& in) {
    const std::uint8_t selector = in.byte();
    switch (selector % 4) {
        case 0:
            return in.word();
        case 1: {
            // A landmark moved by a few units in the last place, either way.
            const std::uint64_t base = kLandmarks[(selector >> 2) % std::size(kLandmarks)];
            const auto offset = static_cast<std::int8_t>(in.byte());
            return base + static_cast<std::uint64_t>(static_cast<std::int64_t>(offset));
        }
        default: {
            // A whole number of any size plus a fraction, of either sign.
            const std::uint64_t whole = in.word() >> (in.byte() % 64);
            double value = static_cast<double>(whole) + static_cast<double>(in.byte()) / 256.0;
            if (selector % 4 == 3) {
                value = -value;
            }
            return std::bit_cast<std::uint64_t>(value);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteReader in(data, size);
    const std::uint8_t flags = in.byte();
    const bool useGray = (flags & 1U) != 0;
    const std::uint64_t dimCount = (flags >> 1) % 4;  // 0 to 3
    std::mt19937_64 rng(in.word());

    std::vector<double> indices;
    Words codes;
    while (in.remaining() > 0 && indices.size() < 64) {
        const std::uint64_t bits = nextEntryBits(in);
        indices.push_back(std::bit_cast<double>(bits));
        const std::uint64_t index = decodeIndex(bits);
        codes.push_back(useGray ? sobol_test::reflect(index) : index);
    }
    const std::uint64_t pointCount = indices.size();

    sobol_fuzz::Context context;
    context.note("useGray", useGray);
    context.note("dimCount", dimCount);
    context.note("pointCount", pointCount);
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        context.note("bits", std::bit_cast<std::uint64_t>(indices[i]));
    }

    // Exactly the rows that some code selects below the cap.
    std::uint64_t rows = 0;
    for (const auto code : codes) {
        rows = std::max<std::uint64_t>(rows, std::bit_width(code & ((std::uint64_t{1} << 53) - 1)));
    }
    const Words table = sobol_test::randomTable(rng, rows, dimCount);
    const Words start = sobol_test::randomWords(rng, dimCount);

    sobol_test::Guarded block(pointCount * dimCount, rng());
    for (std::uint64_t k = 0; k < dimCount && pointCount > 0; ++k) {
        block[k * pointCount] = start[k];
    }
    sobol::pointsForIndices(indices.data(), pointCount, dimCount, table.data(), useGray,
                            block.data());

    context.require(block.guardsIntact(), "a write outside the block");
    Words expected(pointCount * dimCount);
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        const Words point = sobol_test::directPoint(table, dimCount, codes[i], start);
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            expected[i + k * pointCount] = point[k];
        }
    }
    const std::string mismatch =
        sobol_test::blockMismatch(block.data(), expected, pointCount, dimCount);
    context.require(mismatch.empty(), mismatch);
    return 0;
}
