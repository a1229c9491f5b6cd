// Coordinates as doubles: toUnitInterval in both intervals, on every instruction path, against
// values written out by hand and against exact integer arithmetic; the records of a block and of
// a Gray-code run against it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "kernels/unit_interval.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

using sobol::Interval;

class UnitInterval : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(UnitInterval);

double convert(std::uint64_t v, unsigned bits, Interval interval) {
    double out = 0;
    sobol::toUnitInterval(&v, &out, 1, bits, interval);
    return out;
}

// The edges of the range by hand: 0, the top value, the middle, and the cells of 1 and 53 bits.
TEST_P(UnitInterval, EdgesByHand) {
    constexpr std::uint64_t kTop = ~std::uint64_t{0};
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
    struct Case {
        std::uint64_t value;
        unsigned bits;
        Interval interval;
        double want;
    };
    const Case cases[] = {
        {0, 53, Interval::kHalfOpen, 0.0},
        {kTop, 53, Interval::kHalfOpen, 1.0 - 0x1p-53},
        {kTop, 1, Interval::kHalfOpen, 0.5},
        {kHalf, 1, Interval::kHalfOpen, 0.5},
        {kHalf - 1, 1, Interval::kHalfOpen, 0.0},
        {std::uint64_t{1} << 11, 53, Interval::kHalfOpen, 0x1p-53},
        {(std::uint64_t{1} << 11) - 1, 53, Interval::kHalfOpen, 0.0},
        // Open: the centre of the cell, of width 2^-52 at most.
        {0, 53, Interval::kOpen, 0x1p-53},
        {0, 52, Interval::kOpen, 0x1p-53},
        {kTop, 53, Interval::kOpen, 1.0 - 0x1p-53},
        {kTop, 52, Interval::kOpen, 1.0 - 0x1p-53},
        {0, 1, Interval::kOpen, 0.25},
        {kTop, 1, Interval::kOpen, 0.75},
        {kHalf, 10, Interval::kOpen, 0.5 + 0x1p-11},
        {kHalf - 1, 10, Interval::kOpen, 0.5 - 0x1p-11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(c.value, c.bits, c.interval), c.want)
            << c.value << " bits " << c.bits << (c.interval == Interval::kOpen ? " open" : "");
    }
}

// Random values, every bit count and every length up to 40 (the vector paths' tails), in place
// and out of place, against exact arithmetic: half-open is (v >> (64 - bits)) / 2^bits, open is
// (2 * (v >> (64 - c)) + 1) / 2^(c + 1), c = min(bits, 52). Every half-open value lies in
// [0, 1), every open value in (0, 1).
TEST_P(UnitInterval, MatchesExactArithmetic) {
    std::mt19937_64 rng(0x0417);
    for (unsigned bits = 1; bits <= 53; ++bits) {
        for (const auto interval : {Interval::kHalfOpen, Interval::kOpen}) {
            for (std::uint64_t count = 0; count <= 40; ++count) {
                std::vector<std::uint64_t> values(count + 2);
                for (auto& v : values) {
                    v = rng() >> (rng() % 64);  // small values too, for the bottom cells
                }
                values[0] = 0;
                values[1] = ~std::uint64_t{0};
                std::vector<double> want(count);
                for (std::uint64_t i = 0; i < count; ++i) {
                    const std::uint64_t v = values[i];
                    if (interval == Interval::kHalfOpen) {
                        want[i] = std::ldexp(static_cast<double>(v >> (64 - bits)),
                                             -static_cast<int>(bits));
                    } else {
                        const unsigned c = bits < 52 ? bits : 52;
                        want[i] = std::ldexp(static_cast<double>(2 * (v >> (64 - c)) + 1),
                                             -static_cast<int>(c + 1));
                    }
                }
                std::vector<double> out(count + 1, -1.0);  // one past the end stays -1
                sobol::toUnitInterval(values.data(), out.data(), count, bits, interval);
                // In place: the doubles over the very words they came from.
                std::vector<std::uint64_t> inPlace(
                    values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count));
                auto* same = reinterpret_cast<double*>(inPlace.data());
                sobol::toUnitInterval(inPlace.data(), same, count, bits, interval);
                for (std::uint64_t i = 0; i < count; ++i) {
                    ASSERT_EQ(out[i], want[i]) << "bits " << bits << " value " << values[i];
                    double fromSame = 0;
                    std::memcpy(&fromSame, &inPlace[i], sizeof fromSame);
                    ASSERT_EQ(fromSame, want[i]) << "in place, bits " << bits;
                    ASSERT_LT(out[i], 1.0);
                    if (interval == Interval::kOpen) {
                        ASSERT_GT(out[i], 0.0);
                    } else {
                        ASSERT_GE(out[i], 0.0);
                    }
                }
                ASSERT_EQ(out[count], -1.0);
            }
        }
    }
    sobol::toUnitInterval(nullptr, nullptr, 0, 53, Interval::kOpen);
}

// Records from a column-major block: every element equals toUnitInterval of its value, for
// shapes around the vector path's tiles (four rows by four dimensions, eight rows a pass), with
// the rows between columns past rowCount never read into the records.
TEST_P(UnitInterval, RowsAreTheConvertedBlockTransposed) {
    std::mt19937_64 rng(0x0418);
    for (const auto interval : {Interval::kHalfOpen, Interval::kOpen}) {
        for (std::uint64_t dims = 1; dims <= 9; ++dims) {
            for (std::uint64_t rows = 0; rows <= 19; ++rows) {
                const std::uint64_t stride = rows + 3;
                std::vector<std::uint64_t> block(stride * dims);
                for (auto& v : block) {
                    v = rng();
                }
                std::vector<double> out(rows * dims + 1, -1.0);  // one past the end stays -1
                sobol::toUnitIntervalRows(block.data(), stride, dims, rows, out.data(), 53,
                                          interval);
                for (std::uint64_t i = 0; i < rows; ++i) {
                    for (std::uint64_t k = 0; k < dims; ++k) {
                        ASSERT_EQ(out[i * dims + k], convert(block[i + k * stride], 53, interval))
                            << "row " << i << " of " << rows << ", dimension " << k << " of "
                            << dims;
                    }
                }
                ASSERT_EQ(out[rows * dims], -1.0);
            }
        }
    }
    sobol::toUnitIntervalRows(nullptr, 0, 3, 0, nullptr, 53, Interval::kOpen);
    sobol::toUnitIntervalRows(nullptr, 4, 0, 4, nullptr, 53, Interval::kOpen);
}

// The records of a Gray-code run made as doubles in one pass: element k of record i is the
// conversion of dimension k of the direct point of index first + i, and `point` ends as the last
// point, for dimension counts around the vector path's four (and 100), bit counts of each way
// of the conversion, runs from 0, across powers of two and far out, and a random starting
// content; the table has exactly bitLength(last index) rows and nothing past the records is
// written.
TEST_P(UnitInterval, GrayRunRecordsAreTheRunConverted) {
    std::mt19937_64 rng(0x0419);
    const std::uint64_t firsts[] = {0, 1, 5, (std::uint64_t{1} << 20) - 3, std::uint64_t{1} << 52};
    for (const auto interval : {Interval::kHalfOpen, Interval::kOpen}) {
        for (const unsigned bits : {53U, 52U, 30U, 1U}) {
            for (const std::uint64_t dims : {1U, 3U, 4U, 5U, 8U, 9U, 14U, 100U}) {
                for (const std::uint64_t first : firsts) {
                    const std::uint64_t n = 1 + rng() % 40;
                    const auto rows = static_cast<std::uint64_t>(sobol::bitLength(first + n - 1));
                    const auto table = sobol_test::randomTable(rng, rows, dims);
                    const auto start = sobol_test::randomWords(rng, dims);
                    auto point = start;
                    std::vector<double> out(n * dims + 1, -1.0);  // one past the end stays -1
                    sobol::grayRunToUnitInterval(first, n, dims, table.data(), point.data(),
                                                 out.data(), bits, interval);
                    for (std::uint64_t i = 0; i < n; ++i) {
                        const auto want =
                            sobol_test::directPoint(table, dims, sobol_test::reflect(first + i),
                                                    start, sobol_test::kAllLevels);
                        for (std::uint64_t k = 0; k < dims; ++k) {
                            ASSERT_EQ(out[i * dims + k], convert(want[k], bits, interval))
                                << "bits " << bits << " dims " << dims << " first " << first
                                << " record " << i << " dimension " << k;
                        }
                        if (i + 1 == n) {
                            ASSERT_EQ(point, want) << "the last point";
                        }
                    }
                    ASSERT_EQ(out[n * dims], -1.0);
                }
            }
        }
    }
    sobol::grayRunToUnitInterval(7, 0, 3, nullptr, nullptr, nullptr, 53, Interval::kOpen);
    sobol::grayRunToUnitInterval(7, 5, 0, nullptr, nullptr, nullptr, 53, Interval::kOpen);
}

}  // namespace
