// The bitmatrix module through the real loading path: the module file beside this program is
// loaded by path, its vornFunction found by name and called with arrays made by zel.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/vorn.h"
#include "host/zel.h"
#include "tests/support/bit_matrix.hpp"
#include "tools/host/module_loader.hpp"

namespace {

using Words = std::vector<std::uint64_t>;

using sobol_test::kOneBits;
using sobol_test::kZeroBits;

// Marks output slots that the module must leave alone.
ZelArray* sentinel(std::size_t k) {
    static char marks[4];
    return reinterpret_cast<ZelArray*>(&marks[k]);
}

// A host array of `cls` with the given dimensions, filled with `words` (8-byte classes).
ZelArray* makeArray(ZelClass cls, const Words& dims, const Words& words = {}) {
    ZelArray* array = zelNewArray(cls, dims.size(), dims.data());
    if (array != nullptr && !words.empty()) {
        std::memcpy(zelData(array), words.data(), words.size() * sizeof(std::uint64_t));
    }
    return array;
}

class BitMatrixModule : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        module_ = sobol::loadModule(sobol::defaultModulePath(), error);
        ASSERT_TRUE(module_.has_value()) << error;
    }
    static void TearDownTestSuite() { module_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(module_.has_value());
        zelClearError();
        liveBefore_ = zelLiveArrayCount();
    }

    static void call(std::int32_t outputCount, ZelArray** outputs, std::int32_t inputCount,
                     const ZelArray** inputs) {
        module_->entry()(outputCount, outputs, inputCount, inputs);
    }

    static std::optional<sobol::LoadedModule> module_;
    std::uint64_t liveBefore_ = 0;
};

std::optional<sobol::LoadedModule> BitMatrixModule::module_;

TEST_F(BitMatrixModule, LoadedByNameFromTheFileBesideTheProgram) {
    const std::string path = module_->path();
    const std::string file = path.substr(path.find_last_of("/\\") + 1);
#if defined(_WIN32)
    EXPECT_EQ(file, "bitmatrix.dll");
#else
    EXPECT_EQ(file, "bitmatrix.so");
#endif
    EXPECT_NE(module_->entry(), nullptr);
}

struct Case {
    const char* name;
    Words dims;                     // of input 1
    Words input;                    // its elements in storage order
    std::vector<const char*> rows;  // the expected matrix row by row; empty: by definition
    std::int32_t outputCount = 1;
    bool extraInputs = false;  // add two more inputs, which must be ignored
};

Words identityInput(unsigned n) {
    Words w;
    for (unsigned k = n; k-- > 0;) {
        w.push_back(std::uint64_t{1} << k);
    }
    return w;
}

Words seededWords(std::uint64_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Words w(n);
    for (auto& v : w) {
        v = rng();
    }
    // Elements that pin the top and bottom bits.
    w[0] = ~std::uint64_t{0};
    w[1] = std::uint64_t{1} << 63;
    w[2] = 1;
    w[3] = 0;
    return w;
}

const Case kCases[] = {
    {"identity3", {1, 3}, {4, 2, 1}, {"100", "010", "001"}},
    {"antiDiagonal", {3, 1}, {1, 2, 4}, {"001", "010", "100"}},
    {"highBitsDropped", {1, 2}, {5, 6}, {"01", "10"}},
    {"sevenZeroThree", {1, 3}, {7, 0, 3}, {"100", "101", "101"}},
    {"oneAllBitsSet", {1, 1}, {~std::uint64_t{0}}, {"1"}},
    {"oneEvenElement", {1, 1}, {2}, {"0"}},
    {"twoByTwoInput", {2, 2}, {0x8, 0x3, 0x6, 0xF}, {"1001", "0011", "0111", "0101"}},
    {"threeDimensionalInput", {2, 1, 2}, {0x8, 0x3, 0x6, 0xF}, {"1001", "0011", "0111", "0101"}},
    {"identity5", {5, 1}, identityInput(5), {}},
    {"n37", {1, 37}, seededWords(37, 37), {}},
    {"n63", {1, 63}, seededWords(63, 63), {}},
    {"identity64", {1, 64}, identityInput(64), {}},
    {"n64", {64, 1}, seededWords(64, 64), {}},
    {"n65", {1, 65}, seededWords(65, 65), {}},
    {"n70", {7, 10}, seededWords(70, 70), {}},
    {"noOutputAsked", {1, 3}, {4, 2, 1}, {"100", "010", "001"}, 0},
    {"negativeOutputCount", {1, 2}, {5, 6}, {"01", "10"}, -1},
    {"extraInputsIgnored", {1, 3}, {7, 0, 3}, {"100", "101", "101"}, 3, true},
    {"allZero", {1, 4}, {0, 0, 0, 0}, {"0000", "0000", "0000", "0000"}},
};

TEST_F(BitMatrixModule, TableOfCalls) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ZelArray* input = makeArray(ZEL_UINT64, c.dims, c.input);
        ASSERT_NE(input, nullptr);
        // Extra inputs of another class and size: read, they would change the result or fail.
        ZelArray* second = makeArray(ZEL_DOUBLE, {2, 2});
        ZelArray* third = makeArray(ZEL_UINT64, {1, 1}, {0});
        const ZelArray* inputs[3] = {input, second, third};
        ZelArray* outputs[4] = {sentinel(0), sentinel(1), sentinel(2), sentinel(3)};

        call(c.outputCount, outputs, c.extraInputs ? 3 : 1, inputs);

        EXPECT_EQ(zelHasError(), 0) << zelErrorIdentifier();
        for (std::size_t k = 1; k < 4; ++k) {
            EXPECT_EQ(outputs[k], sentinel(k)) << "output slot " << k;
        }
        ZelArray* matrix = outputs[0];
        ASSERT_NE(matrix, sentinel(0));
        ASSERT_NE(matrix, nullptr);
        const std::uint64_t n = c.input.size();
        EXPECT_EQ(zelClassOf(matrix), ZEL_DOUBLE);
        EXPECT_EQ(zelIsComplex(matrix), 0);
        EXPECT_EQ(zelDimensionCount(matrix), 2U);
        EXPECT_EQ(zelDimension(matrix, 0), n);
        EXPECT_EQ(zelDimension(matrix, 1), n);
        ASSERT_EQ(zelElementCount(matrix), n * n);

        // Bit patterns, not values: poison and -0.0 must not pass for 0.0.
        const auto* words = static_cast<const std::uint64_t*>(zelData(matrix));
        for (std::uint64_t j = 0; j < n; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                const std::uint64_t got = words[i + j * n];
                const std::uint64_t want = c.rows.empty()
                                               ? sobol_test::bitMatrixBits(c.input, i, j)
                                               : (c.rows[i][j] == '1' ? kOneBits : kZeroBits);
                ASSERT_EQ(got, want)
                    << "row " << i << " column " << j << " bits 0x" << std::hex << got;
            }
        }
        // The input is only read.
        EXPECT_EQ(std::memcmp(zelData(input), c.input.data(), n * 8), 0);

        zelDestroyArray(matrix);
        zelDestroyArray(input);
        zelDestroyArray(second);
        zelDestroyArray(third);
        EXPECT_EQ(zelLiveArrayCount(), liveBefore_);
    }
}

// For N above 64 the top N-64 rows are zero and row N-64 holds bit 63, stated directly.
TEST_F(BitMatrixModule, RowsAboveBit63AreZero) {
    for (const std::uint64_t n : {65U, 70U, 130U}) {
        SCOPED_TRACE(n);
        const Words in(n, ~std::uint64_t{0});
        ZelArray* input = makeArray(ZEL_UINT64, {n, 1}, in);
        const ZelArray* inputs[1] = {input};
        ZelArray* outputs[1] = {nullptr};
        call(1, outputs, 1, inputs);
        ASSERT_NE(outputs[0], nullptr);
        const auto* words = static_cast<const std::uint64_t*>(zelData(outputs[0]));
        for (std::uint64_t j = 0; j < n; ++j) {
            for (std::uint64_t i = 0; i < n; ++i) {
                ASSERT_EQ(words[i + j * n], i < n - 64 ? kZeroBits : kOneBits)
                    << "row " << i << " column " << j;
            }
        }
        zelDestroyArray(outputs[0]);
        zelDestroyArray(input);
    }
}

TEST_F(BitMatrixModule, EmptyInputOfAnyDimensionsGivesAnEmptyMatrix) {
    const Words shapes[] = {{0, 0}, {1, 0}, {0, 1}, {0, 7}, {3, 0, 2}};
    for (const Words& dims : shapes) {
        SCOPED_TRACE(::testing::PrintToString(dims));
        ZelArray* input = makeArray(ZEL_UINT64, dims);
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(zelElementCount(input), 0U);
        const ZelArray* inputs[1] = {input};
        ZelArray* outputs[2] = {nullptr, sentinel(1)};
        call(0, outputs, 1, inputs);
        EXPECT_EQ(zelHasError(), 0);
        ASSERT_NE(outputs[0], nullptr);
        EXPECT_EQ(outputs[1], sentinel(1));
        EXPECT_EQ(zelClassOf(outputs[0]), ZEL_DOUBLE);
        EXPECT_EQ(zelIsComplex(outputs[0]), 0);
        EXPECT_EQ(zelDimensionCount(outputs[0]), 2U);
        EXPECT_EQ(zelDimension(outputs[0], 0), 0U);
        EXPECT_EQ(zelDimension(outputs[0], 1), 0U);
        zelDestroyArray(outputs[0]);
        zelDestroyArray(input);
    }
}

// Independent of the module's reasoning: dimension 2 (polynomial x + 1) for 32 bits is the
// upper-triangular Pascal matrix mod 2, entry (i, j) = C(j, i) mod 2.
TEST_F(BitMatrixModule, DimensionTwoIsPascalMod2) {
    constexpr unsigned n = 32;
    Words directions;
    std::uint64_t m = 1;
    for (unsigned k = 1; k <= n; ++k) {
        if (k > 1) {
            m = (m << 1U) ^ m;
        }
        directions.push_back(m << (n - k));
    }
    ASSERT_EQ(directions[1] >> 30, 3U);
    ASSERT_EQ(directions[5] >> 26, 51U);

    std::uint64_t binomial[n][n] = {};  // binomial[j][i] = C(j, i)
    for (unsigned j = 0; j < n; ++j) {
        binomial[j][0] = 1;
        for (unsigned i = 1; i <= j; ++i) {
            binomial[j][i] = binomial[j - 1][i - 1] + (i < j ? binomial[j - 1][i] : 0);
        }
    }

    const sobol::BitMatrix matrix = sobol::callBitMatrix(*module_, directions);
    ASSERT_TRUE(matrix.ok) << matrix.errorIdentifier << ": " << matrix.errorMessage;
    ASSERT_EQ(matrix.rows, n);
    ASSERT_EQ(matrix.cols, n);
    for (unsigned j = 0; j < n; ++j) {
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_EQ(matrix.values[i + j * n], static_cast<double>(binomial[j][i] % 2))
                << "row " << i << " column " << j;
        }
    }
}

// Calls outside the expected form: each is reported through the host's error channel with its
// own identifier, leaves output slot 0 as it was and leaves no array behind.
TEST_F(BitMatrixModule, MalformedCallsAreReported) {
    struct Malformed {
        const char* name;
        std::int32_t inputCount;
        ZelClass cls;
        Words dims;
        const char* identifier;
    };
    const Malformed calls[] = {
        // No input: the input array pointer is null, so any read of slot 0 faults.
        {"noInput", 0, ZEL_UINT64, {}, "bitmatrix:noInput"},
        {"negativeInputCount", -1, ZEL_UINT64, {}, "bitmatrix:noInput"},
        // Three bytes of storage: read as three 64-bit words, 21 bytes past its end.
        {"byteElements", 1, ZEL_UINT8, {1, 3}, "bitmatrix:notUint64"},
        {"doubleElements", 1, ZEL_DOUBLE, {2, 2}, "bitmatrix:notUint64"},
        {"emptyDoubleInput", 1, ZEL_DOUBLE, {0, 0}, "bitmatrix:notUint64"},
        // 2^24 direction numbers: the 2^24-by-2^24 matrix needs 2 PiB.
        {"matrixTooLarge", 1, ZEL_UINT64, {std::uint64_t{1} << 24, 1}, "bitmatrix:tooLarge"},
    };
    for (const Malformed& m : calls) {
        SCOPED_TRACE(m.name);
        zelClearError();
        ZelArray* input = m.dims.empty() ? nullptr : makeArray(m.cls, m.dims);
        ASSERT_EQ(input == nullptr, m.dims.empty());
        const std::uint64_t live = zelLiveArrayCount();
        const ZelArray* slots[1] = {input};
        ZelArray* outputs[2] = {sentinel(0), sentinel(1)};

        call(1, outputs, m.inputCount, m.dims.empty() ? nullptr : slots);

        ASSERT_EQ(zelHasError(), 1);
        EXPECT_STREQ(zelErrorIdentifier(), m.identifier);
        EXPECT_GT(std::strlen(zelErrorMessage()), 10U);
        EXPECT_EQ(outputs[0], sentinel(0));
        EXPECT_EQ(outputs[1], sentinel(1));
        EXPECT_EQ(zelLiveArrayCount(), live);
        zelDestroyArray(input);
    }
    zelClearError();
}

TEST_F(BitMatrixModule, TooLargeMessageNamesTheSize) {
    const Words dims = {std::uint64_t{1} << 24, 1};
    ZelArray* input = makeArray(ZEL_UINT64, dims);
    ASSERT_NE(input, nullptr);
    const ZelArray* inputs[1] = {input};
    ZelArray* outputs[1] = {nullptr};
    call(1, outputs, 1, inputs);
    EXPECT_NE(std::string(zelErrorMessage()).find("16777216-by-16777216"), std::string::npos)
        << zelErrorMessage();
    EXPECT_EQ(outputs[0], nullptr);
    zelDestroyArray(input);
    zelClearError();
}

}  // namespace
