// The records of `sobol points`: the blocked transpose against the element-by-element one, the
// writer's bytes on several threads against one thread, in order and complete, and the records
// that writePoints makes straight from a Gray-code run against the direct points.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "kernels/point_kernels.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/point_pipeline.hpp"
#include "tools/sobol/point_records.hpp"
#include "tools/sobol/record_writer.hpp"

namespace {

using sobol::cli::RecordFormat;
using sobol::cli::RecordKind;
using Words = std::vector<std::uint64_t>;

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
    std::vector<double> scratch;
    auto records = [&](const RecordFormat& format, const std::vector<std::uint64_t>& block,
                       std::uint64_t stride, std::uint64_t dims, std::uint64_t begin,
                       std::uint64_t end) {
        std::string out(sobol::cli::recordBytesBound(format.kind, dims, end - begin), '\0');
        out.resize(sobol::cli::writeRecords(format, block.data(), stride, dims, begin, end, scratch,
                                            out.data()));
        return out;
    };
    // Rows 1 and 2 of a block of 4 points of 2 dimensions.
    const std::vector<std::uint64_t> small = {0, 1ULL << 63, 3ULL << 62, 1ULL << 62,
                                              0, 1ULL << 62, 1ULL << 61, ~0ULL};
    EXPECT_EQ(records({RecordKind::kText, topBits, '\t'}, small, 4, 2, 1, 3),
              "0.5\t0.25\n0.75\t0.125\n");
    EXPECT_EQ(records({RecordKind::kText, topBits, ','}, small, 4, 2, 3, 4),
              "0.25,0.9999999999999999\n");

    // Rows 5..2995 of 3000 points of 3 dimensions: more rows than one conversion chunk.
    const auto block = randomWords(std::size_t{3000} * 3, 11);
    const std::string doubles = records({RecordKind::kDoubles, topBits}, block, 3000, 3, 5, 2995);
    const std::string raw = records({RecordKind::kWords}, block, 3000, 3, 5, 2995);
    ASSERT_EQ(doubles.size(), 8U * 3 * 2990);
    ASSERT_EQ(raw.size(), doubles.size());
    for (std::uint64_t i = 0; i < 2990; ++i) {
        for (std::uint64_t k = 0; k < 3; ++k) {
            const std::uint64_t value = block[5 + i + k * 3000];
            const std::size_t at = 8 * (3 * i + k);
            ASSERT_EQ(littleEndianWord(raw.data() + at), value);
            ASSERT_EQ(std::bit_cast<double>(littleEndianWord(doubles.data() + at)),
                      static_cast<double>(value >> 11) * 0x1p-53);
        }
    }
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
    // Runs cut into chunks of varied sizes, some with fewer chunks than threads, many with more
    // than the chunks in flight: the bytes are those of the records of the whole run, for every
    // thread count.
    constexpr std::uint64_t kDims = 5;
    constexpr std::uint64_t kPoints = 1000;
    const auto words = randomWords(kPoints * kDims, 7);
    auto makePoints = [&](std::uint64_t begin, std::uint64_t end, std::uint64_t* columns) {
        for (std::uint64_t k = 0; k < kDims; ++k) {
            for (std::uint64_t i = begin; i < end; ++i) {
                columns[(i - begin) + k * (end - begin)] = words[i + k * kPoints];
            }
        }
    };
    for (const auto& format :
         {RecordFormat{RecordKind::kText, topBits, ','}, RecordFormat{RecordKind::kWords},
          RecordFormat{RecordKind::kDoubles, topBits}}) {
        std::vector<double> scratch;
        std::string whole(sobol::cli::recordBytesBound(format.kind, kDims, kPoints), '\0');
        whole.resize(sobol::cli::writeRecords(format, words.data(), kPoints, kDims, 0, kPoints,
                                              scratch, whole.data()));
        for (const std::uint64_t chunk : {1U, 7U, 333U, 1000U, 5000U}) {
            for (const unsigned threads : {1U, 2U, 7U, 16U}) {
                std::ostringstream out;
                std::uint64_t reported = 0;
                ASSERT_TRUE(sobol::cli::writeRecordsInOrder(out, format, kDims, kPoints, chunk,
                                                            threads, makePoints,
                                                            [&](std::uint64_t done) {
                                                                EXPECT_GT(done, reported);
                                                                reported = done;
                                                            }));
                EXPECT_EQ(reported, kPoints);
                EXPECT_EQ(out.str(), whole)
                    << "chunks of " << chunk << ", " << threads << " threads";
            }
        }
    }
}

// Records that the caller makes itself: every chunk gets memory on a cache line, the bytes are
// those of the whole run for every cut and thread count, and a chunk that throws stops the run.
TEST(RecordWriter, RecordsMadeByTheCallerComeInOrder) {
    constexpr std::uint64_t kDims = 3;
    constexpr std::uint64_t kPoints = 1000;
    const auto words = randomWords(kPoints * kDims, 8);
    const std::string whole(reinterpret_cast<const char*>(words.data()), 8 * words.size());
    std::atomic<int> misaligned{0};  // chunks are made on several threads
    auto makeRecords = [&](std::uint64_t begin, std::uint64_t end, char* out) {
        if (reinterpret_cast<std::uintptr_t>(out) % 64 != 0) {
            misaligned.fetch_add(1);
        }
        std::memcpy(out, words.data() + begin * kDims, 8 * kDims * (end - begin));
        return 8 * kDims * (end - begin);
    };
    for (const std::uint64_t chunk : {1U, 7U, 333U, 1000U, 5000U}) {
        for (const unsigned threads : {1U, 2U, 7U, 16U}) {
            std::ostringstream out;
            ASSERT_TRUE(sobol::cli::writeRecordsInOrder(out, RecordKind::kWords, kDims, kPoints,
                                                        chunk, threads, makeRecords));
            EXPECT_EQ(out.str(), whole) << "chunks of " << chunk << ", " << threads << " threads";
        }
    }
    EXPECT_EQ(misaligned.load(), 0);
    for (const unsigned threads : {1U, 4U}) {
        std::ostringstream out;
        EXPECT_THROW(sobol::cli::writeRecordsInOrder(
                         out, RecordKind::kWords, kDims, kPoints, 10, threads,
                         [&](std::uint64_t begin, std::uint64_t end, char* records) {
                             if (begin >= 500) {
                                 throw std::runtime_error("out of points");
                             }
                             return makeRecords(begin, end, records);
                         }),
                     std::runtime_error);
        EXPECT_LE(out.str().size(), 8U * kDims * 500);
    }
}

// writePoints against the direct point of each index: the u64 and f64 records that it makes
// straight from a Gray-code run (runs of several chunks, from 0 and from far out, with and
// without a starting content, on one and three threads, dimension counts about the vector
// routines' four), and the same request in standard order, which goes by blocks.
TEST(RecordWriter, PointsOfARunAreTheDirectPoints) {
    std::mt19937_64 rng(0x7EC);
    for (const std::uint64_t dims : {1U, 3U, 4U, 6U, 100U}) {
        // Random matrices of kMaxLevels columns, as a net's (a table of those rows).
        std::vector<std::uint64_t> columns(sobol::kMaxLevels * dims);
        for (auto& w : columns) {
            w = rng();
        }
        std::vector<std::uint64_t> table(sobol::kMaxLevels * dims);
        for (std::uint64_t b = 0; b < sobol::kMaxLevels; ++b) {
            for (std::uint64_t k = 0; k < dims; ++k) {
                table[b * dims + k] = columns[k * sobol::kMaxLevels + b];
            }
        }
        sobol::cli::PointRequest request;
        request.count = 2 * std::max<std::uint64_t>(sobol::cli::kBlockValues / dims, 1) + 37;
        for (const std::uint64_t first : {std::uint64_t{0}, (std::uint64_t{1} << 40) - 5}) {
            for (const bool shifted : {false, true}) {
                for (const bool gray : {true, false}) {
                    const Words shift = shifted ? randomWords(dims, first + dims) : Words{};
                    const sobol::EngineOptions options{
                        .dims = dims,
                        .scramble = shifted ? sobol::Scramble::kShift : sobol::Scramble::kNone,
                        .bits = 64,
                        .order = gray ? sobol::IndexOrder::kGray : sobol::IndexOrder::kStandard,
                        .shiftWords = shift};
                    request.parts = {options};
                    request.engines.clear();
                    request.engines.emplace_back(options, columns,
                                                 static_cast<std::uint32_t>(sobol::kMaxLevels));
                    request.first = first;
                    request.threads = shifted ? 3 : 1;
                    const std::string what = std::to_string(dims) + " dims from " +
                                             std::to_string(first) + (shifted ? " shifted" : "") +
                                             (gray ? "" : " standard order");
                    std::ostringstream raw;
                    std::ostringstream halfOpen;
                    std::ostringstream open;
                    ASSERT_TRUE(sobol::cli::writePoints(raw, request, {RecordKind::kWords}));
                    ASSERT_TRUE(sobol::cli::writePoints(halfOpen, request, {RecordKind::kDoubles}));
                    ASSERT_TRUE(sobol::cli::writePoints(
                        open, request, {RecordKind::kDoubles, ',', sobol::Interval::kOpen}));
                    const std::string rawBytes = raw.str();
                    const std::string halfOpenBytes = halfOpen.str();
                    const std::string openBytes = open.str();
                    const std::uint64_t bytes = 8 * dims * request.count;
                    ASSERT_EQ(rawBytes.size(), bytes) << what;
                    ASSERT_EQ(halfOpenBytes.size(), bytes) << what;
                    ASSERT_EQ(openBytes.size(), bytes) << what;
                    // Points spread over the run, the chunks' first and last among them.
                    for (std::uint64_t i = 0; i < request.count; i += 1 + rng() % 97) {
                        Words point = shifted ? shift : Words(dims, 0);
                        sobol::pointForIndex(first + i, dims, table.data(), gray, point.data());
                        for (std::uint64_t k = 0; k < dims; ++k) {
                            const std::size_t at = 8 * (i * dims + k);
                            ASSERT_EQ(littleEndianWord(rawBytes.data() + at), point[k])
                                << what << ", point " << i << ", dimension " << k;
                            double want = 0;
                            sobol::toUnitInterval(&point[k], &want, 1, 53,
                                                  sobol::Interval::kHalfOpen);
                            ASSERT_EQ(
                                std::bit_cast<double>(littleEndianWord(halfOpenBytes.data() + at)),
                                want)
                                << what << ", point " << i;
                            sobol::toUnitInterval(&point[k], &want, 1, 53, sobol::Interval::kOpen);
                            ASSERT_EQ(
                                std::bit_cast<double>(littleEndianWord(openBytes.data() + at)),
                                want)
                                << what << ", point " << i;
                        }
                    }
                }
            }
        }
    }
}

TEST(RecordWriter, AFailedWriteOrAFailedChunkStopsTheRun) {
    const auto words = randomWords(4000, 9);
    auto makePoints = [&](std::uint64_t begin, std::uint64_t end, std::uint64_t* columns) {
        std::copy_n(words.begin(), 4 * (end - begin), columns);
    };
    for (const unsigned threads : {1U, 4U}) {
        SCOPED_TRACE(threads);
        FullBuffer full(10000);
        std::ostream out(&full);
        EXPECT_FALSE(sobol::cli::writeRecordsInOrder(out, {RecordKind::kWords}, 4, 50000, 1000,
                                                     threads, makePoints));
        std::ostringstream fine;
        EXPECT_THROW(sobol::cli::writeRecordsInOrder(
                         fine, {RecordKind::kWords}, 4, 50000, 1000, threads,
                         [&](std::uint64_t begin, std::uint64_t end, std::uint64_t* columns) {
                             if (begin >= 20000) {
                                 throw std::runtime_error("out of points");
                             }
                             makePoints(begin, end, columns);
                         }),
                     std::runtime_error);
        // Nothing after the failed chunk.
        EXPECT_LE(fine.str().size(), 8U * 4 * 20000);
    }
}

TEST(RecordWriter, AWorkerOutOfMemoryIsOneWorkerFewer) {
    // Every chunk that a worker other than the calling thread makes runs out of memory (from the
    // first chunk on, or from chunk 5 on): each such worker gives its chunk back and stops, the
    // calling thread makes the rest, and the bytes are those of one thread.
    constexpr std::uint64_t kDims = 3;
    constexpr std::uint64_t kPoints = 5000;
    constexpr std::uint64_t kChunk = 100;
    const auto words = randomWords(kPoints * kDims, 12);
    auto copy = [&](std::uint64_t begin, std::uint64_t end, std::uint64_t* columns) {
        for (std::uint64_t k = 0; k < kDims; ++k) {
            for (std::uint64_t i = begin; i < end; ++i) {
                columns[(i - begin) + k * (end - begin)] = words[i + k * kPoints];
            }
        }
    };
    const RecordFormat text{RecordKind::kText, topBits, ','};
    std::ostringstream one;
    ASSERT_TRUE(sobol::cli::writeRecordsInOrder(one, text, kDims, kPoints, kChunk, 1, copy));
    const std::thread::id caller = std::this_thread::get_id();
    for (const std::uint64_t failingFrom : {std::uint64_t{0}, 5 * kChunk}) {
        for (const unsigned threads : {2U, 7U}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, failing from point " +
                         std::to_string(failingFrom));
            // The calling thread makes its first chunk only once a worker has run out, so that
            // a chunk is given back in every run, however the threads are scheduled.
            std::mutex mutex;
            std::condition_variable ranOut;
            bool anyRanOut = false;
            bool callerWaited = false;
            auto makePoints = [&](std::uint64_t begin, std::uint64_t end, std::uint64_t* columns) {
                if (std::this_thread::get_id() != caller && begin >= failingFrom) {
                    {
                        const std::lock_guard lock(mutex);
                        anyRanOut = true;
                    }
                    ranOut.notify_all();
                    throw std::bad_alloc();
                }
                if (std::this_thread::get_id() == caller && failingFrom == 0 && !callerWaited) {
                    callerWaited = true;
                    std::unique_lock lock(mutex);
                    ranOut.wait(lock, [&] { return anyRanOut; });
                }
                copy(begin, end, columns);
            };
            std::ostringstream out;
            ASSERT_TRUE(sobol::cli::writeRecordsInOrder(out, text, kDims, kPoints, kChunk, threads,
                                                        makePoints));
            EXPECT_EQ(out.str(), one.str());
            EXPECT_TRUE(anyRanOut || failingFrom > 0);
        }
    }
    // With no worker left that has memory, the run fails with the error.
    std::ostringstream out;
    EXPECT_THROW(sobol::cli::writeRecordsInOrder(
                     out, text, kDims, kPoints, kChunk, 4,
                     [](std::uint64_t, std::uint64_t, std::uint64_t*) { throw std::bad_alloc(); }),
                 std::bad_alloc);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
