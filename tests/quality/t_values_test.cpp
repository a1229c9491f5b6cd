// t-values against the net property itself: the points of the direct construction counted in
// every elementary box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "quality/t_values.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol_test::Words;

// The least t such that the first 2^m points (standard order) of the listed dimensions put
// exactly 2^t points in every elementary box of volume 2^(t - m).
unsigned bruteForceT(const Words& table, std::uint64_t dimCount, unsigned m,
                     const std::vector<std::uint64_t>& dims) {
    const std::uint64_t n = std::uint64_t{1} << m;
    std::vector<Words> points;
    const Words zero(dimCount, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
        points.push_back(sobol_test::directPoint(table, dimCount, i, zero, sobol_test::kAllLevels));
    }
    const auto balanced = [&](unsigned q) {
        // Every split of q digits over the dimensions.
        std::vector<unsigned> split(dims.size(), 0);
        for (;;) {
            unsigned used = 0;
            for (std::size_t j = 0; j + 1 < dims.size(); ++j) {
                used += split[j];
            }
            if (used <= q) {
                split.back() = q - used;
                std::vector<std::uint64_t> counts(std::uint64_t{1} << q, 0);
                for (const Words& p : points) {
                    std::uint64_t box = 0;
                    for (std::size_t j = 0; j < dims.size(); ++j) {
                        box = split[j] == 0 ? box
                                            : (box << split[j]) | (p[dims[j]] >> (64 - split[j]));
                    }
                    ++counts[box];
                }
                for (const std::uint64_t c : counts) {
                    if (c != n >> q) {
                        return false;
                    }
                }
            }
            std::size_t j = 0;
            while (j + 1 < dims.size() && split[j] == q) {
                split[j++] = 0;
            }
            if (j + 1 >= dims.size()) {
                return true;
            }
            ++split[j];
        }
    };
    unsigned t = 0;
    while (t < m && !balanced(m - t)) {
        ++t;
    }
    return t;
}

TEST(TValues, AgreeWithTheNetPropertyOfEmbeddedProjections) {
    const std::uint64_t dims = 12;
    const Words table = sobol::DirectionNumbers::embedded().table(dims, 64);
    for (const unsigned m : {1U, 4U, 7U, 10U}) {
        const auto pairs = sobol::quality::pairTValues(table.data(), dims, m, 3);
        std::size_t slot = 0;
        for (std::uint64_t i = 0; i < dims; ++i) {
            for (std::uint64_t j = i + 1; j < dims; ++j, ++slot) {
                ASSERT_EQ(pairs[slot], bruteForceT(table, dims, m, {i, j}))
                    << "m " << m << " pair " << i << ", " << j;
            }
        }
    }
    const Words small = sobol::DirectionNumbers::embedded().table(7, 64);
    const auto triples = sobol::quality::tripleTValues(small.data(), 7, 8, 2);
    std::size_t slot = 0;
    for (std::uint64_t i = 0; i < 7; ++i) {
        for (std::uint64_t j = i + 1; j < 7; ++j) {
            for (std::uint64_t k = j + 1; k < 7; ++k, ++slot) {
                ASSERT_EQ(triples[slot], bruteForceT(small, 7, 8, {i, j, k}))
                    << i << ", " << j << ", " << k;
            }
        }
    }
}

TEST(TValues, AgreeWithTheNetPropertyOfRandomMatrices) {
    // Random matrices have large and varied t-values, unlike the embedded set's first dimensions.
    std::mt19937_64 random(20);
    const std::uint64_t dims = 4;
    for (int trial = 0; trial < 20; ++trial) {
        Words table(64 * dims);
        for (auto& word : table) {
            word = random() | (random() & 1U ? std::uint64_t{1} << 63U : 0);
        }
        const unsigned m = 3 + static_cast<unsigned>(trial % 6);
        EXPECT_EQ(sobol::quality::tValue(table.data(), dims, m, std::vector<std::uint64_t>{0, 2}),
                  bruteForceT(table, dims, m, {0, 2}));
        EXPECT_EQ(
            sobol::quality::tValue(table.data(), dims, m, std::vector<std::uint64_t>{1, 2, 3}),
            bruteForceT(table, dims, m, {1, 2, 3}));
    }
}

// The first 13 columns of the first 5 generating matrices of a published Niederreiter-Xing net
// in base 2 (8 dimensions, 30 rows: row 1 in bit 29), from the Magic Point Shop's matrices as
// the LDData collection distributes them (Apache License 2.0).
constexpr std::uint64_t kNetColumns = 13;
constexpr std::uint64_t kNet[5][kNetColumns] = {
    {760554632, 893269568, 1018726252, 397550846, 486706887, 709025900, 691463814, 897059424,
     771925038, 48245314, 445661732, 365996202, 738733570},
    {191925899, 850322866, 184392687, 549799844, 1024443066, 576347035, 382532166, 16627116,
     182150555, 475711155, 390430684, 312432314, 738311052},
    {883717684, 96518021, 652853286, 466291355, 693221929, 545287968, 966891722, 388157465,
     457902881, 1043440021, 767486751, 96647075, 1015198876},
    {527160192, 861192064, 574201038, 56565168, 4568205, 48833925, 95077866, 255844538, 189274428,
     503510557, 792005641, 294530466, 1024051984},
    {966096851, 159603416, 391853503, 534263005, 567925083, 754632580, 605300517, 525481798,
     749929250, 951300503, 831759277, 730950479, 90347043},
};

TEST(TValues, AgreeWithTheNetPropertyOfAPublishedNet) {
    const std::uint64_t dims = 5;
    Words table(64 * dims, 0);
    for (std::uint64_t k = 0; k < dims; ++k) {
        for (std::uint64_t c = 0; c < kNetColumns; ++c) {
            table[c * dims + k] = kNet[k][c] << 34U;
        }
    }
    for (const unsigned m : {5U, 9U, 13U}) {
        const auto pairs = sobol::quality::pairTValues(table.data(), dims, m, 2);
        const auto triples = sobol::quality::tripleTValues(table.data(), dims, m, 2);
        std::size_t pair = 0;
        std::size_t triple = 0;
        for (std::uint64_t i = 0; i < dims; ++i) {
            for (std::uint64_t j = i + 1; j < dims; ++j, ++pair) {
                ASSERT_EQ(pairs[pair], bruteForceT(table, dims, m, {i, j})) << m;
                for (std::uint64_t k = j + 1; k < dims; ++k, ++triple) {
                    ASSERT_EQ(triples[triple], bruteForceT(table, dims, m, {i, j, k})) << m;
                }
            }
        }
        EXPECT_EQ(sobol::quality::tValue(table.data(), dims, m,
                                         std::vector<std::uint64_t>{0, 1, 2, 3, 4}),
                  bruteForceT(table, dims, m, {0, 1, 2, 3, 4}));
    }
}

TEST(TValues, KnownFacts) {
    const Words table = sobol::DirectionNumbers::embedded().table(3, 64);
    for (unsigned m = 0; m <= 64; ++m) {  // dimensions 1 and 2: a (0, 2)-sequence
        EXPECT_EQ(sobol::quality::tValue(table.data(), 3, m, std::vector<std::uint64_t>{0, 1}), 0U);
        // one dimension is a (0, 1)-sequence; twice the same one a (m - 1, 2)-net
        EXPECT_EQ(sobol::quality::tValue(table.data(), 3, m, std::vector<std::uint64_t>{2}), 0U);
        EXPECT_EQ(sobol::quality::tValue(table.data(), 3, m, std::vector<std::uint64_t>{2, 2}),
                  m == 0 ? 0 : m - 1);
    }
    EXPECT_TRUE(sobol::quality::pairTValues(table.data(), 1, 10, 1).empty());
    EXPECT_TRUE(sobol::quality::tripleTValues(table.data(), 2, 10, 1).empty());
}

TEST(TValues, DoNotDependOnTheThreadCount) {
    const std::uint64_t dims = 60;
    const Words table = sobol::DirectionNumbers::embedded().table(dims, 64);
    const auto one = sobol::quality::pairTValues(table.data(), dims, 16, 1);
    EXPECT_EQ(one, sobol::quality::pairTValues(table.data(), dims, 16, 5));
    EXPECT_EQ(sobol::quality::tripleTValues(table.data(), 20, 12, 1),
              sobol::quality::tripleTValues(table.data(), 20, 12, 4));
}

// The progress is told on the calling thread, before the work and as each chunk of projections
// ends (one chunk per first index of the pairs, one per leading pair (i, j) of the triples),
// whichever thread measured it: as many times on any number of threads, never less than the
// chunks ended so far hold, and last the total. A stop asked at any telling, the last included,
// ends the work with no values and no further telling.
TEST(TValues, TellTheirProgressAndStopWhenAsked) {
    const std::uint64_t n = 40;
    const Words table = sobol::DirectionNumbers::embedded().table(n, 64);
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::uint64_t> told;
    bool elsewhere = false;
    const auto recordUntil = [&](std::uint64_t stopAt) {
        return [&, stopAt](std::uint64_t done) {
            elsewhere = elsewhere || std::this_thread::get_id() != caller;
            told.push_back(done);
            return told.size() < stopAt;
        };
    };
    const std::uint64_t never = UINT64_MAX;
    // On one thread, before each first index and once at the end: the sums of the projections
    // of the first indices before it.
    sobol::quality::pairTValues(table.data(), n, 12, 1, recordUntil(never));
    std::vector<std::uint64_t> expected = {0};
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        expected.push_back(expected.back() + n - 1 - i);
    }
    EXPECT_EQ(told, expected);

    for (const bool triples : {false, true}) {
        const auto measure = [&](unsigned threads, const sobol::quality::TValuesProgress& p) {
            return triples ? sobol::quality::tripleTValues(table.data(), n, 12, threads, p)
                           : sobol::quality::pairTValues(table.data(), n, 12, threads, p);
        };
        // The projections of each chunk, and least[k]: what the k smallest chunks hold, the
        // least that the telling after k chunks have ended can say.
        std::vector<std::uint64_t> sizes;
        if (triples) {
            for (std::uint64_t c = 0; c < (n - 2) * n; ++c) {
                const std::uint64_t i = c / n;
                const std::uint64_t j = c % n;
                sizes.push_back(j <= i || j + 1 >= n ? 0 : n - j - 1);
            }
        } else {
            for (std::uint64_t i = 0; i + 1 < n; ++i) {
                sizes.push_back(n - 1 - i);
            }
        }
        std::sort(sizes.begin(), sizes.end());
        std::vector<std::uint64_t> least = {0};
        for (const std::uint64_t size : sizes) {
            least.push_back(least.back() + size);
        }
        const std::vector<std::uint8_t> whole = measure(1, {});
        ASSERT_EQ(whole.size(), least.back());
        for (const unsigned threads : {1U, 2U, 4U, 0U}) {
            SCOPED_TRACE(testing::Message()
                         << (triples ? "triples" : "pairs") << ", " << threads << " threads");
            told.clear();
            EXPECT_EQ(measure(threads, recordUntil(never)), whole);
            ASSERT_EQ(told.size(), sizes.size() + 1);
            EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
            for (std::size_t k = 0; k < told.size(); ++k) {
                EXPECT_GE(told[k], least[k]) << "telling " << k;
            }
            EXPECT_EQ(told.back(), whole.size());
            const std::uint64_t last = told.size();
            for (const std::uint64_t stopAt : {std::uint64_t{1}, std::uint64_t{4}, last}) {
                told.clear();
                EXPECT_TRUE(measure(threads, recordUntil(stopAt)).empty());
                EXPECT_EQ(told.size(), stopAt);
            }
        }
    }
    EXPECT_FALSE(elsewhere) << "told on a thread other than the caller's";
}

}  // namespace
