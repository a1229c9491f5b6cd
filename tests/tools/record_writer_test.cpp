// The records of `sobol points`: the blocked transpose against the element-by-element one, and
// the writer's bytes on several threads against one thread, in order and complete.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "tools/sobol/point_records.hpp"
#include "tools/sobol/record_writer.hpp"

namespace {

using sobol::cli::RecordFormat;
using sobol::cli::RecordKind;

std::vector<std::uint64_t> randomWords(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> v(n);
    for (auto& w : v) {
        w = rng();
    }
    return v;
}

std::uint64_t littleEndianWord(const char* bytes) {
    std::uint64_t w = 0;
    for (int b = 0; b < 8; ++b) {
        w |= std::uint64_t{static_cast<unsigned char>(bytes[b])} << (8 * b);
    }
    return w;
}

void topBits(const std::uint64_t* values, double* out, std::uint64_t count) {
    for (std::uint64_t j = 0; j < count; ++j) {
        out[j] = static_cast<double>(values[j] >> 11) * 0x1p-53;
    }
}

TEST(PointRecords, TransposeMatchesElementByElement) {
    // Shapes below, at and across the 16 x 16 tile, in a block whose columns are longer than
    // the rows taken.
    for (const std::uint64_t dims : {1U, 3U, 16U, 17U, 100U}) {
        for (const std::uint64_t rows : {1U, 15U, 16U, 33U}) {
            const std::uint64_t stride = rows + 5;
            const auto block = randomWords(stride * dims, dims * 100 + rows);
            std::string out(8 * rows * dims, '\0');
            sobol::cli::transposeWords(block.data(), stride, dims, rows, out.data());
            for (std::uint64_t i = 0; i < rows; ++i) {
                for (std::uint64_t k = 0; k < dims; ++k) {
                    ASSERT_EQ(littleEndianWord(out.data() + 8 * (i * dims + k)),
                              block[i + k * stride])
                        << dims << " x " << rows << ", row " << i << ", column " << k;
                }
            }
        }
    }
}

TEST(PointRecords, RowsOfEachKind) {
    // Two rows (1 and 2) of a block of 4 points of 2 dimensions.
    const std::vector<std::uint64_t> block = {0, 1ULL << 63, 3ULL << 62, 1ULL << 62,
                                              0, 1ULL << 62, 1ULL << 61, ~0ULL};
    std::vector<double> scratch;
    std::string text = "x";
    sobol::cli::appendRecords(RecordKind::kText, topBits, '\t', block.data(), 4, 2, 1, 3, scratch,
                              text);
    EXPECT_EQ(text, "x0.5\t0.25\n0.75\t0.125\n");

    std::string doubles;
    sobol::cli::appendRecords(RecordKind::kDoubles, topBits, ',', block.data(), 4, 2, 2, 4, scratch,
                              doubles);
    ASSERT_EQ(doubles.size(), 32U);
    const double want[] = {0.75, 0.125, 0.25, 1.0 - 0x1p-53};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(std::bit_cast<double>(littleEndianWord(doubles.data() + 8 * j)), want[j]);
    }

    std::string words;
    sobol::cli::appendRecords(RecordKind::kWords, nullptr, ',', block.data(), 4, 2, 0, 1, scratch,
                              words);
    ASSERT_EQ(words.size(), 16U);
    EXPECT_EQ(littleEndianWord(words.data()), 0U);
    EXPECT_EQ(littleEndianWord(words.data() + 8), 0U);
}

// A stream buffer that takes `capacity` bytes and then fails.
class FullBuffer : public std::streambuf {
  public:
    explicit FullBuffer(std::size_t capacity) : left_(capacity) {}

  protected:
    std::streamsize xsputn(const char* /*s*/, std::streamsize n) override {
        const auto taken = std::min<std::streamsize>(n, static_cast<std::streamsize>(left_));
        left_ -= static_cast<std::size_t>(taken);
        return taken;
    }
    int_type overflow(int_type ch) override {
        return xsputn(nullptr, 1) == 1 ? ch : traits_type::eof();
    }

  private:
    std::size_t left_;
};

TEST(RecordWriter, ManyThreadsWriteWhatOneWrites) {
    // Blocks of varied sizes, more of them than are ever in flight, some with fewer points than
    // threads: the bytes are the same for every thread count.
    constexpr std::uint64_t kDims = 5;
    const std::vector<std::uint64_t> sizes = {1, 7, 300, 2, 1000, 64, 3, 999, 5, 1};
    const auto words = randomWords(1000 * kDims, 7);
    for (const auto& format :
         {RecordFormat{RecordKind::kText, topBits, ','}, RecordFormat{RecordKind::kWords},
          RecordFormat{RecordKind::kDoubles, topBits}}) {
        std::string want;
        for (const unsigned threads : {1U, 2U, 7U, 16U}) {
            std::ostringstream out;
            sobol::cli::RecordWriter writer(out, format, kDims, threads);
            for (const auto n : sizes) {
                ASSERT_TRUE(writer.write(words.data(), n));
            }
            ASSERT_TRUE(writer.finish());
            if (threads == 1) {
                want = out.str();
                std::vector<double> scratch;
                std::string direct;
                for (const auto n : sizes) {
                    sobol::cli::appendRecords(format.kind, format.toNumbers, format.separator,
                                              words.data(), n, kDims, 0, n, scratch, direct);
                }
                ASSERT_EQ(want, direct);
            } else {
                EXPECT_EQ(out.str(), want) << threads << " threads";
            }
        }
    }
}

TEST(RecordWriter, AFailedWriteIsReported) {
    const auto words = randomWords(4000, 9);
    for (const unsigned threads : {1U, 4U}) {
        FullBuffer full(10000);
        std::ostream out(&full);
        sobol::cli::RecordWriter writer(out, {RecordKind::kWords}, 4, threads);
        bool accepted = true;
        for (int b = 0; b < 50 && accepted; ++b) {
            accepted = writer.write(words.data(), 1000);
        }
        EXPECT_FALSE(writer.finish()) << threads << " threads";
    }
}

}  // namespace
