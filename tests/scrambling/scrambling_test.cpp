// Randomized points: seeded shifts, linear matrix scrambling (LMS) and nested uniform (Owen)
// scrambling. The properties checked hold whatever the construction: the net property, exact
// nesting, uniformity over seeds, the convergence rate of a smooth integral, and the same points
// however a run is made. The statistical checks run on the library's Owen scramble and on an
// exact one made here (one hash of the digit prefix per digit), so that the two can be compared;
// all of them use fixed seeds and fixed bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/internal/dispatch.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/randomization.hpp"
#include "kernels/scrambling.hpp"
#include "tests/support/direct_point.hpp"
#include "tests/support/instruction_paths.hpp"

namespace {

using sobol_test::Words;

using sobol::Scramble;

std::string nameOf(Scramble s) {
    return std::string(sobol::scrambleKind(s).name);
}

Words dimensionRange(std::uint64_t first, std::uint64_t count) {
    Words dims(count);
    std::iota(dims.begin(), dims.end(), first);
    return dims;
}

// The inputs of a scrambled run: its direction table (scrambled for lms) and starting content.
struct Randomized {
    Words table;
    Words start;
};

Randomized randomized(Scramble s, std::uint64_t seed, const Words& dims, std::uint32_t levels) {
    Randomized r{sobol::DirectionNumbers::embedded().table(dims, levels), Words(dims.size(), 1)};
    sobol::prepareScramble(s, seed, dims.data(), dims.size(), levels, r.table.data(),
                           r.start.data());
    return r;
}

// Points 0..n-1 (standard order, n a power of two) of the given dimensions, scrambled.
Words scrambledPoints(Scramble s, std::uint64_t seed, const Words& dims, std::uint64_t n) {
    const auto levels = static_cast<std::uint32_t>(std::max(1, std::countr_zero(n)));
    const Randomized r = randomized(s, seed, dims, levels);
    Words block(n * dims.size());
    sobol_test::setSlot0(block.data(), n, r.start);
    sobol::fillStandardOrder(n, dims.size(), r.table.data(), block.data());
    sobol::finishScramble(s, seed, dims.data(), n, dims.size(), block.data(), n);
    return block;
}

// The library's Owen scramble of one value.
std::uint64_t libraryOwen(std::uint64_t seed, std::uint64_t dim, std::uint64_t v) {
    sobol::owenScramble(seed, &dim, 1, 1, &v);
    return v;
}

// The exact nested uniform scramble: digit i of v is flipped by the top bit of a hash of
// (seed, dimension, i, digits 1..i-1). Sixty-four hashes per value; the reference for the
// statistics of the library's construction.
std::uint64_t exactOwen(std::uint64_t seed, std::uint64_t dim, std::uint64_t v) {
    const std::uint64_t key = sobol::mix64(seed ^ sobol::mix64(dim + 0x5EED));
    std::uint64_t out = v;
    for (unsigned i = 1; i <= 64; ++i) {
        const unsigned bit = 64 - i;
        const std::uint64_t prefix = i == 1 ? 0 : v >> (bit + 1);
        const std::uint64_t level = sobol::mix64(key + i * sobol::kGoldenGamma);
        out ^= (sobol::mix64(level ^ prefix) >> 63U) << bit;
    }
    return out;
}

using ValueScramble = std::function<std::uint64_t(std::uint64_t, std::uint64_t, std::uint64_t)>;

struct OwenVariant {
    const char* name;
    ValueScramble scramble;
};

const std::array<OwenVariant, 2> kOwenVariants = {{{"library", libraryOwen}, {"exact", exactOwen}}};

// Pearson's statistic of `counts` against equal expected counts.
double chiSquare(const std::vector<std::uint64_t>& counts) {
    const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
    const double expected = total / static_cast<double>(counts.size());
    double sum = 0;
    for (const auto c : counts) {
        sum += (static_cast<double>(c) - expected) * (static_cast<double>(c) - expected);
    }
    return sum / expected;
}

// ---------------------------------------------------------------------------------------------
// Net property: the first 2^m points of every scramble keep one point in every elementary
// interval: each of the first 64 dimensions alone, and every box of dimensions 1 and 2.
// ---------------------------------------------------------------------------------------------

TEST(Scrambling, KeepsTheNetProperty) {
    const Words dims = dimensionRange(1, 64);
    for (const auto s : {Scramble::kShift, Scramble::kLms, Scramble::kLmsShift, Scramble::kOwen}) {
        for (const std::uint64_t seed : {1ULL, 2ULL, 0xDEADBEEFCAFEULL}) {
            for (const unsigned m : {1U, 7U, 16U}) {
                SCOPED_TRACE(std::string(nameOf(s)) + " seed " + std::to_string(seed) + " m " +
                             std::to_string(m));
                const std::uint64_t n = std::uint64_t{1} << m;
                const Words block = scrambledPoints(s, seed, dims, n);
                for (std::uint64_t k = 0; k < dims.size(); ++k) {
                    std::vector<bool> seen(n, false);
                    for (std::uint64_t i = 0; i < n; ++i) {
                        seen[block[i + k * n] >> (64 - m)] = true;
                    }
                    ASSERT_EQ(std::count(seen.begin(), seen.end(), true), n) << "dimension " << k;
                }
                for (unsigned bits1 = 0; bits1 <= m; ++bits1) {
                    const unsigned bits2 = m - bits1;
                    std::vector<bool> seen(n, false);
                    for (std::uint64_t i = 0; i < n; ++i) {
                        const std::uint64_t a = bits1 == 0 ? 0 : block[i] >> (64 - bits1);
                        const std::uint64_t b = bits2 == 0 ? 0 : block[i + n] >> (64 - bits2);
                        seen[(a << bits2) | b] = true;
                    }
                    ASSERT_EQ(std::count(seen.begin(), seen.end(), true), n)
                        << "boxes 2^-" << bits1 << " x 2^-" << bits2;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Owen: exact nesting, for every seed, on every instruction path. Two values that share exactly
// their first j digits give values that share exactly their first j digits (j = 0..63).
// ---------------------------------------------------------------------------------------------

class OwenPaths : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(OwenPaths);

TEST_P(OwenPaths, KeepsExactlyTheSharedLeadingDigits) {
    std::mt19937_64 rng(0x0E57);
    for (unsigned j = 0; j < 64; ++j) {
        Words values(64);
        for (std::uint64_t p = 0; p < values.size(); p += 2) {
            values[p] = rng();
            // Same digits 1..j, digit j + 1 flipped, later digits drawn anew.
            const std::uint64_t later = j == 63 ? 0 : (~std::uint64_t{0} >> (j + 1));
            values[p + 1] =
                ((values[p] ^ (std::uint64_t{1} << (63 - j))) & ~later) | (rng() & later);
        }
        const std::uint64_t dims[] = {1, 2, 21201, 0xFFFFFFFFFFFFFFFFULL};
        for (const auto dim : dims) {
            Words out = values;
            sobol::owenScramble(rng(), &dim, out.size(), 1, out.data());
            for (std::uint64_t p = 0; p < values.size(); p += 2) {
                const int shared = std::countl_zero(out[p] ^ out[p + 1]);
                ASSERT_EQ(shared, static_cast<int>(j)) << "dimension " << dim;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Uniformity over seeds: for fixed inputs, the top 8 bits of the scrambled value over 4096
// seeds. LMS alone is left out: it keeps a value's leading digit up to its first 1 (unit
// diagonal), so only with a shift is it uniform.
// ---------------------------------------------------------------------------------------------

TEST(Scrambling, TopBitsAreUniformOverSeeds) {
    constexpr std::uint64_t kSeeds = 4096;
    constexpr double kBound = 340;  // chi-square, 255 degrees of freedom: p about 3e-4
    // Sobol points of dimensions 1, 2 and 300 at a few indices, and two hand-picked values.
    const Words dims = {1, 2, 300};
    const std::uint64_t indices[] = {0, 1, 2, 77, 1000};

    const auto pointOf = [&](const Randomized& r, std::uint64_t index, std::uint64_t k) {
        Words point = r.start;
        sobol::pointForIndex(index, dims.size(), r.table.data(), false, point.data());
        return point[k];
    };
    for (const auto s : {Scramble::kShift, Scramble::kLmsShift}) {
        for (std::uint64_t k = 0; k < dims.size(); ++k) {
            for (const auto index : indices) {
                std::vector<std::uint64_t> counts(256, 0);
                for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
                    ++counts[pointOf(randomized(s, seed, dims, 16), index, k) >> 56U];
                }
                EXPECT_LT(chiSquare(counts), kBound)
                    << nameOf(s) << " dimension " << dims[k] << " index " << index;
            }
        }
    }
    for (const auto& variant : kOwenVariants) {
        for (const std::uint64_t v : {0ULL, 1ULL << 63, 0x0123456789ABCDEFULL, ~0ULL}) {
            for (const std::uint64_t dim : {1ULL, 300ULL}) {
                std::vector<std::uint64_t> counts(256, 0);
                for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
                    ++counts[variant.scramble(seed, dim, v) >> 56U];
                }
                EXPECT_LT(chiSquare(counts), kBound)
                    << "owen " << variant.name << " value " << v << " dimension " << dim;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Owen, pairs: two values that share exactly their first j digits; over 4096 seeds, the pair of
// their digits t (t = j + 2 and later) takes each of the four outcomes equally often (a
// dependent scramble would tie the two digits together).
// ---------------------------------------------------------------------------------------------

TEST(OwenScramble, LaterDigitsOfValuesThatPartAreIndependent) {
    constexpr std::uint64_t kSeeds = 4096;
    constexpr double kBound = 21;  // chi-square, 3 degrees of freedom: p about 1e-4
    std::mt19937_64 rng(0x9A125);
    for (const auto& variant : kOwenVariants) {
        for (const unsigned j : {1U, 3U, 8U, 20U, 31U, 32U, 40U}) {
            for (int pair = 0; pair < 4; ++pair) {
                const std::uint64_t x = rng();
                const std::uint64_t later = ~std::uint64_t{0} >> (j + 1);
                const std::uint64_t y =
                    ((x ^ (std::uint64_t{1} << (63 - j))) & ~later) | (rng() & later);
                for (const unsigned t : {j + 2, j + 3, j + 9}) {
                    std::vector<std::uint64_t> counts(4, 0);
                    for (std::uint64_t seed = 0; seed < kSeeds; ++seed) {
                        const std::uint64_t a = variant.scramble(seed, 5, x) >> (64 - t) & 1U;
                        const std::uint64_t b = variant.scramble(seed, 5, y) >> (64 - t) & 1U;
                        ++counts[2 * a + b];
                    }
                    EXPECT_LT(chiSquare(counts), kBound)
                        << variant.name << " j " << j << " digit " << t << " pair " << pair;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Convergence: over 32 seeds, the median absolute error of the mean of
// f(x) = prod_k (1 + (x_k - 1/2) / k), d = 8 (integral 1), falls from n = 2^6 to n = 2^14 at
// least as fast as n^-1.2 with Owen and with LMS+shift (a shift alone gives about n^-1).
// ---------------------------------------------------------------------------------------------

double integrand(const Words& block, std::uint64_t n, std::uint64_t count) {
    double sum = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        double f = 1;
        for (std::uint64_t k = 0; k < 8; ++k) {
            const double x = std::ldexp(static_cast<double>(block[i + k * n] >> 11U), -53);
            f *= 1 + (x - 0.5) / static_cast<double>(k + 1);
        }
        sum += f;
    }
    return sum / static_cast<double>(count);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

TEST(Scrambling, ErrorFallsFasterThanWithAShift) {
    constexpr std::uint64_t kSmall = 64;
    constexpr std::uint64_t kLarge = 16384;
    const double bound = std::pow(static_cast<double>(kLarge) / static_cast<double>(kSmall), -1.2);
    const Words dims = dimensionRange(1, 8);
    struct Case {
        const char* name;
        Scramble scramble;
        bool exact;  // Owen by exactOwen over the plain points
        bool checked;
    };
    const Case cases[] = {{"owen", Scramble::kOwen, false, true},
                          {"owen exact", Scramble::kNone, true, true},
                          {"lms+shift", Scramble::kLmsShift, false, true},
                          {"shift (not checked)", Scramble::kShift, false, false}};
    for (const auto& c : cases) {
        std::vector<double> small;
        std::vector<double> large;
        for (std::uint64_t seed = 1; seed <= 32; ++seed) {
            Words block = scrambledPoints(c.scramble, seed, dims, kLarge);
            if (c.exact) {
                for (std::uint64_t k = 0; k < dims.size(); ++k) {
                    for (std::uint64_t i = 0; i < kLarge; ++i) {
                        block[i + k * kLarge] = exactOwen(seed, dims[k], block[i + k * kLarge]);
                    }
                }
            }
            small.push_back(std::abs(integrand(block, kLarge, kSmall) - 1));
            large.push_back(std::abs(integrand(block, kLarge, kLarge) - 1));
        }
        const double ratio = median(large) / median(small);
        std::cout << c.name << ": median error " << median(small) << " at 2^6, " << median(large)
                  << " at 2^14, rate n^" << std::log2(ratio) / 8 << '\n';
        if (c.checked) {
            EXPECT_LT(ratio, bound) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Related seeds: seeds s and s + k * kGoldenGamma (the stream spacing) randomize dimensions d
// and d + k independently, for every scramble; and over 64 such pairs of seeds the errors of an
// additive 8-dimensional integrand do not correlate (when the keys were shared, one seed's
// dimensions 1..7 were the other's 2..8 and the correlation was about 0.9).
// ---------------------------------------------------------------------------------------------

TEST(Scrambling, SeedsOneStreamStepApartAreUnrelated) {
    constexpr std::uint64_t kN = 64;
    // The first kN points of dimension 5's direction numbers randomized as dimension `dim`.
    const auto randomizedAs = [&](Scramble s, std::uint64_t seed, std::uint64_t dim) {
        const Words fifth = {5};
        Words table = sobol::DirectionNumbers::embedded().table(fifth, 6);
        Words block(kN, 0);
        if (s == Scramble::kLms || s == Scramble::kLmsShift) {
            sobol::scrambleTable(seed, &dim, 6, 1, table.data(), table.data());
        }
        if (s == Scramble::kShift || s == Scramble::kLmsShift) {
            sobol::digitalShiftWords(seed, &dim, 1, block.data());
        }
        sobol::fillStandardOrder(kN, 1, table.data(), block.data());
        if (s == Scramble::kOwen) {
            sobol::owenScramble(seed, &dim, kN, 1, block.data());
        }
        return block;
    };
    for (const auto s : {Scramble::kShift, Scramble::kLms, Scramble::kLmsShift, Scramble::kOwen}) {
        for (const std::uint64_t seed : {0ULL, 12345ULL}) {
            for (const std::uint64_t k : {1ULL, 3ULL}) {
                for (const std::uint64_t d : {1ULL, 2ULL, 100ULL}) {
                    EXPECT_NE(randomizedAs(s, seed + k * sobol::kGoldenGamma, d),
                              randomizedAs(s, seed, d + k))
                        << nameOf(s) << " seed " << seed << " k " << k << " dimension " << d;
                }
            }
        }
    }

    const Words dims = dimensionRange(1, 8);
    const auto error = [&](Scramble s, std::uint64_t seed) {
        const Words block = scrambledPoints(s, seed, dims, kN);
        double sum = 0;
        for (const std::uint64_t v : block) {
            const double x = std::ldexp(static_cast<double>(v >> 11U), -53);
            sum += x * x - 1.0 / 3;
        }
        return sum / kN;
    };
    for (const auto s : {Scramble::kLmsShift, Scramble::kOwen}) {
        std::vector<double> a;
        std::vector<double> b;
        for (std::uint64_t r = 0; r < 64; ++r) {
            const std::uint64_t seed = 1000 + r * 7919;
            a.push_back(error(s, seed));
            b.push_back(error(s, seed + sobol::kGoldenGamma));
        }
        const auto mean = [](const std::vector<double>& v) {
            return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
        };
        const double ma = mean(a);
        const double mb = mean(b);
        double ab = 0;
        double aa = 0;
        double bb = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            ab += (a[i] - ma) * (b[i] - mb);
            aa += (a[i] - ma) * (a[i] - ma);
            bb += (b[i] - mb) * (b[i] - mb);
        }
        // Independent errors: r about N(0, 1/8) over 64 pairs; the bound is four of those.
        EXPECT_LT(std::abs(ab / std::sqrt(aa * bb)), 0.5) << nameOf(s);
    }
}

// ---------------------------------------------------------------------------------------------
// LMS against the matrix written out digit by digit: entry (i, j) of M (row i = output digit,
// column j = input digit, 1-based) is 1 on the diagonal, 0 above it, and below it bit 64 - i of
// word j - 1 of the dimension's stream. Random tables, in place and out of place; rows past
// `levels` and the guards stay as they were.
// ---------------------------------------------------------------------------------------------

std::uint64_t matrixTimes(std::uint64_t seed, std::uint64_t dim, std::uint64_t v) {
    std::uint64_t out = 0;
    for (unsigned i = 1; i <= 64; ++i) {
        unsigned digit = 0;
        for (unsigned j = 1; j <= i; ++j) {
            const unsigned entry =
                j == i
                    ? 1U
                    : static_cast<unsigned>(sobol::randomWord(seed, dim, j - 1) >> (64 - i)) & 1U;
            digit ^= entry & static_cast<unsigned>(v >> (64 - j)) & 1U;
        }
        out |= std::uint64_t{digit} << (64 - i);
    }
    return out;
}

TEST(ScrambleTable, IsTheLowerTriangularMatrixTimesEachNumber) {
    std::mt19937_64 rng(0x1A5);
    struct Case {
        std::uint64_t levels;
        Words dims;
    };
    const Case cases[] = {
        {64, {1, 2, 3}}, {53, {21201, 7}}, {1, {9}}, {5, {0xFFFFFFFFFFFFFFFFULL}}};
    for (const auto& c : cases) {
        for (const bool inPlace : {false, true}) {
            const std::uint64_t d = c.dims.size();
            const Words table = sobol_test::randomTable(rng, c.levels + 1, d);
            sobol_test::Guarded out(table.size());
            std::copy(table.begin(), table.end(), out.data());
            const std::uint64_t seed = rng();
            sobol::scrambleTable(seed, c.dims.data(), c.levels, d,
                                 inPlace ? out.data() : table.data(), out.data());
            for (std::uint64_t b = 0; b <= c.levels; ++b) {
                for (std::uint64_t k = 0; k < d; ++k) {
                    const std::uint64_t v = table[b * d + k];
                    const std::uint64_t want = b < c.levels ? matrixTimes(seed, c.dims[k], v) : v;
                    ASSERT_EQ(out[b * d + k], want) << "level " << b << " column " << k;
                }
            }
            EXPECT_TRUE(out.guardsIntact());
        }
    }
    // Nothing to do: neither array is touched (null pointers included).
    sobol::scrambleTable(1, nullptr, 0, 3, nullptr, nullptr);
    sobol::scrambleTable(1, nullptr, 64, 0, nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Owen on every instruction path: the same values as the scalar path, for every block length
// (the vector path's tails), through the column-stride form with its padding rows untouched, by
// row ranges and column subsets.
// ---------------------------------------------------------------------------------------------

TEST_P(OwenPaths, SameValuesAsScalarWithStridesAndRanges) {
    std::mt19937_64 rng(0x0BE1);
    const Words dims = {1, 2, 17, 21201};
    const std::uint64_t seed = 0xC0FFEE;
    for (std::uint64_t n = 0; n <= 41; ++n) {
        const Words values = sobol_test::randomWords(rng, n * dims.size());
        // The reference: one value at a time through the scalar path.
        Words want = values;
        sobol::internal::capIsa(sobol::internal::Isa::kScalar);
        for (std::uint64_t k = 0; k < dims.size(); ++k) {
            for (std::uint64_t i = 0; i < n; ++i) {
                sobol::owenScramble(seed, &dims[k], 1, 1, &want[i + k * n]);
            }
        }
        sobol::internal::capIsa(GetParam());
        sobol_test::Guarded block(values.size());
        std::copy(values.begin(), values.end(), block.data());
        sobol::owenScramble(seed, dims.data(), n, dims.size(), block.data());
        ASSERT_EQ(block.values(), want) << "n " << n;
        ASSERT_TRUE(block.guardsIntact());

        // Columns `stride` apart, the rows past n filled with a marker that must survive.
        const std::uint64_t stride = n + 3;
        constexpr std::uint64_t kMarker = 0xA5A5A5A5A5A5A5A5ULL;
        sobol_test::Guarded strided(stride * dims.size(), kMarker);
        for (std::uint64_t k = 0; k < dims.size(); ++k) {
            std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(k * n), n,
                        strided.data() + k * stride);
        }
        // Rows [0, cut) and [cut, n) in two calls, columns 1.. and column 0 apart.
        const std::uint64_t cut = n / 3;
        sobol::owenScramble(seed, dims.data() + 1, cut, dims.size() - 1, strided.data() + stride,
                            stride);
        sobol::owenScramble(seed, dims.data() + 1, n - cut, dims.size() - 1,
                            strided.data() + stride + cut, stride);
        sobol::owenScramble(seed, dims.data(), n, 1, strided.data(), stride);
        for (std::uint64_t k = 0; k < dims.size(); ++k) {
            for (std::uint64_t i = 0; i < stride; ++i) {
                const std::uint64_t expected = i < n ? want[i + k * n] : kMarker;
                ASSERT_EQ(strided[i + k * stride], expected) << "n " << n << " row " << i;
            }
        }
        ASSERT_TRUE(strided.guardsIntact());
    }
    sobol::owenScramble(seed, nullptr, 0, 4, nullptr);
    sobol::owenScramble(seed, nullptr, 5, 0, nullptr, 5);
}

// ---------------------------------------------------------------------------------------------
// The Owen-scrambled run in one pass equals the run and then the scramble: on every path, for
// runs that start and end inside and on groups of eight, near the top of the rows and past 2^53
// (where rows stop being selected), short runs across a high power of two (whose codes select
// few rows), each over a table of only the rows its codes select, with columns on and off
// 64-byte lines, stored and streamed, the rows between the columns untouched.
// ---------------------------------------------------------------------------------------------

TEST_P(OwenPaths, ScrambledRunIsTheRunThenTheScramble) {
    struct Case {
        std::uint64_t first;
        std::uint64_t count;
    };
    constexpr std::uint64_t kTop = std::uint64_t{1} << 52;
    constexpr Case kCases[] = {
        {0, 1},
        {0, 7},
        {0, 8},
        {0, 9},
        {0, 300},
        {1, 7},
        {3, 5},
        {5, 64},
        {7, 130},
        {8, 8},
        {13, 203},
        {1000, 24},
        {kTop - 21, 45},
        {kTop - 8, 16},
        {(kTop << 1) - 3, 40},
        {(kTop << 2) + 5, 29},
        {~std::uint64_t{0} - 40, 41},
        {(std::uint64_t{1} << 60) + 5, 60},
        {(std::uint64_t{1} << 60) - 12, 56},
    };
    constexpr std::uint64_t kBelowCap = (std::uint64_t{1} << sobol::kMaxLevels) - 1;
    constexpr std::uint64_t kMarker = 0xA5A5A5A5A5A5A5A5ULL;
    const Words dims = {1, 4, 21201};
    const std::uint64_t d = dims.size();
    std::mt19937_64 rng(0x0BE2);
    for (const Case& c : kCases) {
        for (const bool gray : {false, true}) {
            // A table of only the rows that the run's codes select.
            std::uint64_t rows = 0;
            for (std::uint64_t i = 0; i < c.count; ++i) {
                const std::uint64_t index = c.first + i;
                const std::uint64_t code = gray ? sobol::grayCode(index) : index;
                rows = std::max<std::uint64_t>(
                    rows, static_cast<std::uint64_t>(std::bit_width(code & kBelowCap)));
            }
            const Words table = sobol_test::randomTable(rng, rows, d);
            const Words start = sobol_test::randomWords(rng, d);
            // The reference: the run, then the scramble over it.
            const std::uint64_t stride = c.count + 3;
            Words want(stride * d, kMarker);
            sobol_test::setSlot0(want.data(), stride, start);
            sobol::stridedRun(c.first, 0, c.count, d, table.data(), gray, want.data(), stride);
            sobol::owenScramble(0xFEED, dims.data(), c.count, d, want.data(), stride);
            Words firstPoint = start;
            sobol::pointForIndex(c.first, d, table.data(), gray, firstPoint.data());
            for (const std::uint64_t offset : {0U, 1U}) {
                for (const bool streaming : {false, true}) {
                    Words storage(stride * d + 16, kMarker);
                    // The block from a 64-byte line, or one value past it.
                    const auto at = reinterpret_cast<std::uintptr_t>(storage.data()) / 8 % 8;
                    std::uint64_t* block = storage.data() + (8 - at) % 8 + offset;
                    sobol::owenScrambledRun(0xFEED, dims.data(), c.first, c.count, d, table.data(),
                                            gray, firstPoint.data(), block, stride, streaming);
                    sobol::streamingFence();
                    const Words got(block, block + stride * d);
                    ASSERT_EQ(got, want) << "first " << c.first << " count " << c.count
                                         << (gray ? " gray" : " standard") << " offset " << offset
                                         << (streaming ? " streamed" : "");
                    ASSERT_EQ(std::count(storage.begin(), storage.end(), kMarker),
                              static_cast<std::ptrdiff_t>(storage.size() - c.count * d));
                }
            }
        }
    }
    sobol::owenScrambledRun(1, nullptr, 0, 0, 3, nullptr, false, nullptr, nullptr, 0, false);
    sobol::owenScrambledRun(1, nullptr, 5, 9, 0, nullptr, true, nullptr, nullptr, 9, true);
}

// ---------------------------------------------------------------------------------------------
// Same points however they are made: a scrambled run of indices [a, b) by the fill, strided
// runs, Gray runs, their From continuations in pieces and listed indices equals the same slots
// of one whole run, and a run of dimensions 5..10 equals those columns of a run of 1..10.
// ---------------------------------------------------------------------------------------------

TEST(Scrambling, SamePointsHoweverTheRunIsMade) {
    constexpr std::uint64_t kWhole = 1024;
    constexpr std::uint64_t kA = 300;
    constexpr std::uint64_t kB = 901;
    constexpr std::uint32_t kLevels = 11;
    constexpr std::uint64_t kSeed = 0x5A17;
    const Words all = dimensionRange(1, 10);
    const Words some = dimensionRange(5, 6);
    std::mt19937_64 rng(0x5117);
    for (const sobol::ScrambleKind& kind : sobol::kScrambleKinds) {
        const Scramble s = kind.scramble;
        SCOPED_TRACE(nameOf(s));
        // The whole runs in both orders over all ten dimensions.
        const Randomized whole = randomized(s, kSeed, all, kLevels);
        const auto wholeRun = [&](bool gray) {
            Words block(kWhole * all.size());
            sobol_test::setSlot0(block.data(), kWhole, whole.start);
            if (gray) {
                sobol::fillGrayOrder(kWhole, all.size(), whole.table.data(), block.data());
            } else {
                sobol::fillStandardOrder(kWhole, all.size(), whole.table.data(), block.data());
            }
            sobol::finishScramble(s, kSeed, all.data(), kWhole, all.size(), block.data(), kWhole);
            return block;
        };
        const Words standard = wholeRun(false);
        const Words gray = wholeRun(true);

        // Pieces over dimensions 5..10 only: each made by a kernel, then Owen-scrambled on its own.
        const Randomized part = randomized(s, kSeed, some, kLevels);
        const std::uint64_t d = some.size();
        const std::uint64_t n = kB - kA;
        const auto finish = [&](Words& block, std::uint64_t rows) {
            sobol::finishScramble(s, kSeed, some.data(), rows, d, block.data(), rows);
        };
        const auto fresh = [&](std::uint64_t rows) {
            Words block = sobol_test::randomWords(rng, rows * d);
            sobol_test::setSlot0(block.data(), rows, part.start);
            return block;
        };
        const auto check = [&](const Words& got, bool grayOrder, const char* how) {
            const Words& ref = grayOrder ? gray : standard;
            for (std::uint64_t k = 0; k < d; ++k) {
                for (std::uint64_t i = 0; i < n; ++i) {
                    ASSERT_EQ(got[i + k * n], ref[kA + i + (k + 4) * kWhole])
                        << how << ": index " << kA + i << " dimension " << some[k];
                }
            }
        };
        for (const bool grayOrder : {false, true}) {
            Words strided = fresh(n);
            sobol::stridedRun(kA, 0, n, d, part.table.data(), grayOrder, strided.data());
            finish(strided, n);
            check(strided, grayOrder, "stridedRun");

            Words pieces = sobol_test::runInPieces(
                rng, n, d, part.start,
                [&](std::uint64_t len, std::uint64_t* piece) {
                    sobol::stridedRun(kA, 0, len, d, part.table.data(), grayOrder, piece);
                },
                [&](std::uint64_t done, std::uint64_t len, std::uint64_t* piece,
                    const std::uint64_t* last) {
                    sobol::stridedRunFrom(kA + done, 0, len, d, part.table.data(), grayOrder, piece,
                                          last);
                });
            finish(pieces, n);
            check(pieces, grayOrder, "stridedRunFrom pieces");

            std::vector<double> indices(n);
            std::iota(indices.begin(), indices.end(), static_cast<double>(kA));
            Words listed = fresh(n);
            sobol::pointsForIndices(indices.data(), n, d, part.table.data(), grayOrder,
                                    listed.data());
            finish(listed, n);
            check(listed, grayOrder, "pointsForIndices");
        }
        Words grayRun = fresh(n);
        sobol::grayRun(kA, n, d, part.table.data(), grayRun.data());
        finish(grayRun, n);
        check(grayRun, true, "grayRun");

        Words grayPieces = sobol_test::runInPieces(
            rng, n, d, part.start,
            [&](std::uint64_t len, std::uint64_t* piece) {
                sobol::grayRun(kA, len, d, part.table.data(), piece);
            },
            [&](std::uint64_t done, std::uint64_t len, std::uint64_t* piece,
                const std::uint64_t* last) {
                sobol::grayRunFrom(kA + done, len, d, part.table.data(), piece, last);
            });
        finish(grayPieces, n);
        check(grayPieces, true, "grayRunFrom pieces");
    }
}

// The kinds by name: every name finds its kind, no other name finds one, and the kind that
// randomizes nothing leaves the table as it is and the starting content zero.
TEST(Randomization, KindsByNameAndTheKindOfNone) {
    for (const sobol::ScrambleKind& kind : sobol::kScrambleKinds) {
        EXPECT_EQ(sobol::scrambleNamed(kind.name), &kind);
        EXPECT_EQ(&sobol::scrambleKind(kind.scramble), &kind);
    }
    for (const std::string_view other : {"", "Owen", "lms shift", "none "}) {
        EXPECT_EQ(sobol::scrambleNamed(other), nullptr) << other;
    }
    const Words dims = dimensionRange(3, 4);
    const Words plain = sobol::DirectionNumbers::embedded().table(dims, 8);
    Words table = plain;
    Words start(dims.size(), 7);
    sobol::prepareScramble(Scramble::kNone, 9, dims.data(), dims.size(), 8, table.data(),
                           start.data());
    EXPECT_EQ(table, plain);
    EXPECT_EQ(start, Words(dims.size(), 0));
    std::mt19937_64 rng(5);
    Words block = sobol_test::randomWords(rng, 40);
    const Words before = block;
    sobol::finishScramble(Scramble::kNone, 9, dims.data(), 10, dims.size(), block.data(), 10);
    EXPECT_EQ(block, before);
}

// ---------------------------------------------------------------------------------------------
// Compatibility: stored values that pin the seed derivation, the shift words, LMS table entries
// and Owen outputs. A stored seed must give these points in every later version; a change here
// is a break for every user who kept a seed.
// ---------------------------------------------------------------------------------------------

TEST(ScramblingCompatibility, StoredValuesStayTheSame) {
    // The mixer is splitmix64's: its first outputs from state 0 are the published ones.
    EXPECT_EQ(sobol::mix64(sobol::kGoldenGamma), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(sobol::mix64(2 * sobol::kGoldenGamma), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(sobol::dimensionKey(0, 1), 0x48218226FF3CD4BFULL);
    EXPECT_EQ(sobol::dimensionKey(0, 2), 0xCD73FE3DE975AC26ULL);
    EXPECT_EQ(sobol::dimensionKey(0, 3), 0x7B476C5A5333D0ECULL);

    const Words dims = {1, 2, 21201};
    Words shift(dims.size());
    sobol::digitalShiftWords(42, dims.data(), dims.size(), shift.data());
    EXPECT_EQ(shift, (Words{0xA040AF29912C72FDULL, 0xDC1E52D0192DDEF3ULL, 0xDB602C9EB8189CD9ULL}));

    const Words lmsDims = {3, 1000};
    Words table = sobol::DirectionNumbers::embedded().table(lmsDims, 64);
    sobol::scrambleTable(7, lmsDims.data(), 64, lmsDims.size(), table.data(), table.data());
    const std::uint64_t d = lmsDims.size();
    EXPECT_EQ(table[0], 0x97265CF90ABB803CULL);
    EXPECT_EQ(table[1], 0xB68CC58413D9D6C9ULL);
    EXPECT_EQ(table[5 * d], 0x5D9618F774A9DE0DULL);
    EXPECT_EQ(table[5 * d + 1], 0x0FE280025337439EULL);
    EXPECT_EQ(table[63 * d + 1], 0x98C794876A2C512BULL);
}

// The Owen outputs of the compatibility values, on every instruction path.
class ScramblingCompatibilityOwen : public sobol_test::OnEveryPath {};
SOBOL_TEST_ON_EVERY_PATH(ScramblingCompatibilityOwen);

TEST_P(ScramblingCompatibilityOwen, StoredValuesStayTheSame) {
    const Words owenDims = {1, 300};
    Words block;
    for (int k = 0; k < 2; ++k) {
        for (const std::uint64_t v : {0ULL, 1ULL << 63, 0x0123456789ABCDEFULL, ~0ULL}) {
            block.push_back(v);
        }
    }
    sobol::owenScramble(7, owenDims.data(), 4, 2, block.data());
    EXPECT_EQ(block, (Words{0x83156006E9C26C36ULL, 0x09FF9DDB1286FED0ULL, 0x824DF79F67DA59C6ULL,
                            0x4E0A29412904828DULL, 0x2E2B1804D3971031ULL, 0xEE9380EAA042B915ULL,
                            0x2FA05D517AFCCE28ULL, 0xAD4FB9DEDE2304A9ULL}));
}

}  // namespace
