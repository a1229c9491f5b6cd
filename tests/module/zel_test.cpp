// The host array library: checked sizes, poisoned new matrices, the error channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/zel.h"

namespace {

using Words = std::vector<std::uint64_t>;

constexpr std::uint64_t kMax = ~std::uint64_t{0};

// Sizes whose element count or byte size wraps, and sizes no machine can store: each must give
// no handle rather than a matrix over a wrapped, smaller size.
TEST(Zel, NewDoubleMatrixRejectsSizesItCannotHold) {
    struct Size {
        std::uint64_t rows, cols;
    };
    const Size sizes[] = {
        {std::uint64_t{1} << 32, std::uint64_t{1} << 32},  // rows*cols wraps to 0
        {std::uint64_t{1} << 31, std::uint64_t{1} << 31},  // 2^62 elements, 2^65 bytes
        {1518500250, 1518500250},                          // count fits, bytes do not
        {std::uint64_t{1} << 61, 1},                       // 2^64 bytes: wraps to 0
        {std::uint64_t{1} << 63, 2},
        {kMax, kMax},
        {kMax, 1},
        {std::uint64_t{1} << 24, std::uint64_t{1} << 24},  // fits in 64 bits, 2 PiB
    };
    const std::uint64_t live = zelLiveArrayCount();
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.rows) + "-by-" + std::to_string(s.cols));
        ZelArray* matrix = zelNewDoubleMatrix(s.rows, s.cols, ZEL_REAL);
        EXPECT_EQ(matrix, nullptr);
        zelDestroyArray(matrix);
        const Words dims = {s.rows, s.cols};
        EXPECT_EQ(zelNewArray(ZEL_UINT64, 2, dims.data()), nullptr);
    }
    EXPECT_EQ(zelLiveArrayCount(), live);
}

TEST(Zel, NewArrayChecksItsDimensions) {
    const Words wraps = {std::uint64_t{1} << 22, std::uint64_t{1} << 21, std::uint64_t{1} << 21};
    EXPECT_EQ(zelNewArray(ZEL_UINT8, 3, wraps.data()), nullptr);  // 2^64 elements
    const Words one = {5};
    EXPECT_EQ(zelNewArray(ZEL_UINT64, 1, one.data()), nullptr);  // fewer than two dimensions
    EXPECT_EQ(zelNewArray(ZEL_UINT64, 2, nullptr), nullptr);
    EXPECT_EQ(zelNewDoubleMatrix(2, 2, ZEL_COMPLEX), nullptr);

    // A zero among huge dimensions is a valid empty array.
    const Words empty = {kMax, 0, kMax};
    ZelArray* array = zelNewArray(ZEL_DOUBLE, 3, empty.data());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(zelElementCount(array), 0U);
    EXPECT_EQ(zelData(array), nullptr);
    zelDestroyArray(array);
}

// Frees blocks of `bytes` bytes filled with non-zero bytes, so that the next allocations of
// that size are likely to reuse them: fresh heap memory is zero already, and storage that is
// handed out without being cleared would pass for cleared storage there.
void dirtyTheHeap(std::size_t bytes) {
    std::vector<void*> blocks;
    for (int i = 0; i < 32; ++i) {
        void* block = std::malloc(bytes);
        if (block == nullptr) {
            break;
        }
        std::memset(block, 0xA5, bytes);
        blocks.push_back(block);
    }
    for (void* block : blocks) {
        std::free(block);
    }
}

TEST(Zel, ArraysReportClassDimensionsAndZeroedStorage) {
    const Words dims = {2, 3, 4};
    dirtyTheHeap(24 * sizeof(std::uint64_t));
    ZelArray* array = zelNewArray(ZEL_UINT64, 3, dims.data());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(zelClassOf(array), ZEL_UINT64);
    EXPECT_EQ(zelIsComplex(array), 0);
    EXPECT_EQ(zelElementCount(array), 24U);
    EXPECT_EQ(zelDimensionCount(array), 3U);
    EXPECT_EQ(zelDimension(array, 0), 2U);
    EXPECT_EQ(zelDimension(array, 1), 3U);
    EXPECT_EQ(zelDimension(array, 2), 4U);
    EXPECT_EQ(zelDimension(array, 3), 1U);  // trailing singleton dimensions
    const auto* words = static_cast<const std::uint64_t*>(zelData(array));
    for (std::uint64_t i = 0; i < 24; ++i) {
        EXPECT_EQ(words[i], 0U) << i;
    }
    zelDestroyArray(array);
    zelDestroyArray(nullptr);

    // Every class, small and larger storage, each on a heap dirtied at its size.
    struct Case {
        ZelClass cls;
        std::size_t elementBytes;
        Words dims;
    };
    const Case cases[] = {
        {ZEL_UINT8, 1, {3, 5}},    {ZEL_UINT8, 1, {100, 41}},  {ZEL_DOUBLE, 8, {1, 7}},
        {ZEL_DOUBLE, 8, {64, 33}}, {ZEL_UINT64, 8, {9, 9, 2}}, {ZEL_UINT64, 8, {500, 20}},
    };
    for (const Case& c : cases) {
        std::size_t count = 1;
        for (const auto d : c.dims) {
            count *= d;
        }
        SCOPED_TRACE("class " + std::to_string(c.cls) + ", " + std::to_string(count) + " elements");
        dirtyTheHeap(count * c.elementBytes);
        ZelArray* cleared =
            zelNewArray(c.cls, static_cast<std::uint64_t>(c.dims.size()), c.dims.data());
        ASSERT_NE(cleared, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(zelData(cleared));
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < count * c.elementBytes; ++i) {
            nonZero += bytes[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(nonZero, 0U) << "bytes of the new array that are not zero";
        zelDestroyArray(cleared);
    }
}

TEST(Zel, NewMatricesArePoisonedUntilPoisonIsTurnedOff) {
    ASSERT_EQ(zelPoisonEnabled(), 1);  // the default
    ZelArray* matrix = zelNewDoubleMatrix(3, 5, ZEL_REAL);
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(zelClassOf(matrix), ZEL_DOUBLE);
    EXPECT_EQ(zelDimension(matrix, 0), 3U);
    EXPECT_EQ(zelDimension(matrix, 1), 5U);
    const auto* words = static_cast<const std::uint64_t*>(zelData(matrix));
    for (std::uint64_t i = 0; i < 15; ++i) {
        ASSERT_EQ(words[i], ZEL_POISON_BITS) << i;
    }
    double value = 0;
    std::memcpy(&value, words, sizeof value);
    EXPECT_NE(value, value) << "poison is a NaN, equal to no value a module may write";
    zelDestroyArray(matrix);

    zelSetPoison(0);
    EXPECT_EQ(zelPoisonEnabled(), 0);
    matrix = zelNewDoubleMatrix(3, 5, ZEL_REAL);
    EXPECT_NE(matrix, nullptr);
    zelDestroyArray(matrix);
    zelSetPoison(1);
    EXPECT_EQ(zelPoisonEnabled(), 1);
}

// Storage of 2 MiB and more starts on a 2 MiB boundary on Linux (advised for huge pages); below
// and above that size every array keeps its contract: poison or zeros in every element, and
// every element can be written and read back.
TEST(Zel, LargeArraysAreWholeAndKeepPoisonAndZeros) {
    constexpr std::uint64_t kHugePage = std::uint64_t{2} << 20;
    const std::uint64_t live = zelLiveArrayCount();
    for (const std::uint64_t words :
         {kHugePage / 8 - 1, kHugePage / 8, kHugePage / 8 + 1, 5 * kHugePage / 8 + 3}) {
        SCOPED_TRACE(std::to_string(words) + " words");
        ZelArray* matrix = zelNewDoubleMatrix(words, 1, ZEL_REAL);
        const Words dims = {1, words};
        ZelArray* array = zelNewArray(ZEL_UINT64, 2, dims.data());
        ASSERT_NE(matrix, nullptr);
        ASSERT_NE(array, nullptr);
        auto* poisoned = static_cast<std::uint64_t*>(zelData(matrix));
        auto* zeroed = static_cast<std::uint64_t*>(zelData(array));
#if defined(__linux__)
        if (words * 8 >= kHugePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(poisoned) % kHugePage, 0U);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zeroed) % kHugePage, 0U);
        }
#endif
        std::uint64_t wrongPoison = 0;
        std::uint64_t wrongZero = 0;
        for (std::uint64_t i = 0; i < words; ++i) {
            wrongPoison += poisoned[i] != ZEL_POISON_BITS ? 1U : 0U;
            wrongZero += zeroed[i] != 0 ? 1U : 0U;
            poisoned[i] = i * 3;
            zeroed[i] = ~i;
        }
        EXPECT_EQ(wrongPoison, 0U);
        EXPECT_EQ(wrongZero, 0U);
        std::uint64_t wrongBack = 0;
        for (std::uint64_t i = 0; i < words; ++i) {
            wrongBack += poisoned[i] != i * 3 || zeroed[i] != ~i ? 1U : 0U;
        }
        EXPECT_EQ(wrongBack, 0U);
        zelDestroyArray(matrix);
        zelDestroyArray(array);
    }
    EXPECT_EQ(zelLiveArrayCount(), live);
}

TEST(Zel, ErrorChannelKeepsTheFirstReportPerThread) {
    zelClearError();
    EXPECT_EQ(zelHasError(), 0);
    EXPECT_STREQ(zelErrorIdentifier(), "");
    zelReportError("mod:first", "the first fault");
    zelReportError("mod:second", "a later fault");
    EXPECT_EQ(zelHasError(), 1);
    EXPECT_STREQ(zelErrorIdentifier(), "mod:first");
    EXPECT_STREQ(zelErrorMessage(), "the first fault");

    int otherThreadSaw = -1;
    std::thread([&] {
        otherThreadSaw = zelHasError();
        zelReportError("mod:other", "on another thread");
    }).join();
    EXPECT_EQ(otherThreadSaw, 0);
    EXPECT_STREQ(zelErrorIdentifier(), "mod:first");

    zelClearError();
    EXPECT_EQ(zelHasError(), 0);
    EXPECT_STREQ(zelErrorMessage(), "");
    zelReportError(nullptr, nullptr);
    EXPECT_EQ(zelHasError(), 1);
    EXPECT_STREQ(zelErrorIdentifier(), "");
    zelClearError();
}

}  // namespace
