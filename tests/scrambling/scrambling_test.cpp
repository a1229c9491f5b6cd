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
#include "kernels/scrambling.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol_test::Words;

enum class Scramble { kNone, kShift, kLms, kLmsShift, kOwen };

const char* nameOf(Scramble s) {
    switch (s) {
        case Scramble::kNone:
            return "none";
        case Scramble::kShift:
            return "shift";
        case Scramble::kLms:
            return "lms";
        case Scramble::kLmsShift:
            return "lms+shift";
        case Scramble::kOwen:
            return "owen";
    }
    return "?";
}

// Runs `body` once under each instruction path of this build and processor, restoring the cap.
template <typename Body>
void forEachIsa(Body body) {
    for (const auto isa : sobol::internal::supportedIsas()) {
        const auto previous = sobol::internal::capIsa(isa);
        SCOPED_TRACE(sobol::internal::isaName(isa));
        body();
        sobol::internal::capIsa(previous);
    }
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
    Randomized r{sobol::DirectionNumbers::embedded().table(dims, levels), Words(dims.size(), 0)};
    if (s == Scramble::kLms || s == Scramble::kLmsShift) {
        sobol::scrambleTable(seed, dims.data(), levels, dims.size(), r.table.data(),
                             r.table.data());
    }
    if (s == Scramble::kShift || s == Scramble::kLmsShift) {
        sobol::digitalShiftWords(seed, dims.data(), dims.size(), r.start.data());
    }
    return r;
}

// Points 0..n-1 (standard order, n a power of two) of the given dimensions, scrambled.
Words scrambledPoints(Scramble s, std::uint64_t seed, const Words& dims, std::uint64_t n) {
    const auto levels = static_cast<std::uint32_t>(std::max(1, std::countr_zero(n)));
    const Randomized r = randomized(s, seed, dims, levels);
    Words block(n * dims.size());
    sobol_test::setSlot0(block.data(), n, r.start);
    sobol::fillStandardOrder(n, dims.size(), r.table.data(), block.data());
    if (s == Scramble::kOwen) {
        sobol::owenScramble(seed, dims.data(), n, dims.size(), block.data());
    }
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

TEST(OwenScramble, KeepsExactlyTheSharedLeadingDigits) {
    forEachIsa([] {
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
    });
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
    const double bound = std::pow(static_cast<double>(kLarge / kSmall), -1.2);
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

}  // namespace
