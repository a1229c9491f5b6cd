/*
 * Lays out the coordinates of a column-major block as consecutive records, in binary or as text.
 * writeRecords picks one of three routes: raw words are transposed directly, doubles go through
 * the format's one-pass row conversion where the machine and the buffer allow it, and the rest is
 * converted chunk by chunk into `scratch` and then transposed or printed. Both binary transposes
 * share one template, which works on pairs of rows and columns where SSE2 is present. Output
 * buffers are not checked for size here, so a caller must size them with recordBytesBound first.
 * writeNumberRecords serves rows that are numbers already and need no transpose.
 */
#include "tools/sobol/point_records.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
// Some compilers announce an x64 target by _M_X64 alone; SSE2 is part of that architecture.
#define SOBOL_RECORDS_SSE2 1
#endif

namespace sobol::cli {

namespace {

// The longest shortest form of a double ("-2.2250738585072014e-308") and its separator.
constexpr std::uint64_t kMaxNumberText = 25;
// Rows are converted to numbers a few at a time, so that the numbers stay in the second-level
// cache between the conversion and the store.
constexpr std::uint64_t kChunkValues = std::uint64_t{1} << 13;

// Stores one word as its 8 little-endian bytes: on a little-endian machine the word itself.
inline void storeWord(char* out, std::uint64_t word) noexcept {
    // The loop moves the lowest byte to the top, so a big-endian store puts it first in memory.
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int b = 0; b < 8; ++b) {
            swapped = (swapped << 8) | ((word >> (8 * b)) & 0xFFU);
        }
        word = swapped;
    }
    // memcpy, because `out` need not be aligned for a 64-bit word.
    std::memcpy(out, &word, sizeof word);
}

inline std::uint64_t wordOf(std::uint64_t value) noexcept {
    return value;
}

inline std::uint64_t wordOf(double value) noexcept {
    return std::bit_cast<std::uint64_t>(value);
}

template <class T>
void transposeAny(const T* columns, std::uint64_t stride, std::uint64_t dimCount,
                  std::uint64_t rowCount, char* out) noexcept {
    // The vector path loads two elements as one 16-byte register, whatever their type.
    static_assert(sizeof(T) == 8);
    std::uint64_t i = 0;
#if defined(SOBOL_RECORDS_SSE2)
    // Two rows of two columns: a 2 x 2 transpose of 64-bit lanes, then a 16-byte store into
    // each record (x86 is little-endian: the lanes are the format).
    const std::uint64_t pairs = dimCount & ~std::uint64_t{1};
    // Written as i + 2 <= rowCount because rowCount - 2 would wrap for 0 or 1 rows. `i` carries on
    // into the scalar loop, which takes an odd last row.
    for (; i + 2 <= rowCount; i += 2) {
        char* const first = out + 8 * (i * dimCount);
        char* const second = first + 8 * dimCount;
        for (std::uint64_t k = 0; k < pairs; k += 2) {
            const __m128i a =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i + k * stride));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + i + (k + 1) * stride));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8 * k), _mm_unpacklo_epi64(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 8 * k), _mm_unpackhi_epi64(a, b));
        }
        // With 3 dimensions `pairs` is 2, and column 2 is stored here for both rows.
        if (pairs != dimCount) {
            storeWord(first + 8 * pairs, wordOf(columns[i + pairs * stride]));
            storeWord(second + 8 * pairs, wordOf(columns[i + 1 + pairs * stride]));
        }
    }
#endif
    for (; i < rowCount; ++i) {
        char* const record = out + 8 * (i * dimCount);
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            storeWord(record + 8 * k, wordOf(columns[i + k * stride]));
        }
    }
}

}  // namespace

void transposeWords(const std::uint64_t* columns, std::uint64_t stride, std::uint64_t dimCount,
                    std::uint64_t rowCount, char* out) noexcept {
    transposeAny(columns, stride, dimCount, rowCount, out);
}

void transposeWords(const double* columns, std::uint64_t stride, std::uint64_t dimCount,
                    std::uint64_t rowCount, char* out) noexcept {
    transposeAny(columns, stride, dimCount, rowCount, out);
}

std::uint64_t recordBytesBound(RecordKind kind, std::uint64_t dimCount, std::uint64_t rowCount) {
    // 8 records of 3 coordinates take at most 25 * 24 = 600 bytes as text and exactly 192 in
    // binary.
    return (kind == RecordKind::kText ? kMaxNumberText : 8) * dimCount * rowCount;
}

std::uint64_t recordScratchValues(std::uint64_t dimCount) {
    // Must agree with chunkRows in writeRecords. 3 dimensions give 2730 rows, or 8190 values;
    // 10000 dimensions would give 0 rows and are raised to 2, the pair that the transpose takes at
    // a time.
    return std::max<std::uint64_t>(2, kChunkValues / dimCount) * dimCount;
}

std::uint64_t writeRecords(const RecordFormat& format, const std::uint64_t* block,
                           std::uint64_t columnStride, std::uint64_t dimCount,
                           std::uint64_t rowBegin, std::uint64_t rowEnd,
                           std::vector<double>& scratch, char* out) {
    if (format.kind == RecordKind::kWords) {
        transposeWords(block + rowBegin, columnStride, dimCount, rowEnd - rowBegin, out);
        return 8 * dimCount * (rowEnd - rowBegin);
    }
    // The conversion writes doubles straight into `out`, so the buffer must be aligned for them
    // and the machine's byte order must be that of the format. Otherwise the route through
    // `scratch` below writes the same layout, which is why toNumbers has to be set too.
    if (format.kind == RecordKind::kDoubles && format.toNumberRows != nullptr &&
        std::endian::native == std::endian::little &&
        reinterpret_cast<std::uintptr_t>(out) % alignof(double) == 0) {
        const std::uint64_t rows = rowEnd - rowBegin;
        format.toNumberRows(block + rowBegin, columnStride, dimCount, rows,
                            reinterpret_cast<double*>(out));
        return 8 * dimCount * rows;
    }
    const std::uint64_t chunkRows = std::max<std::uint64_t>(2, kChunkValues / dimCount);
    // Sized for a full chunk even when fewer rows remain, so later calls with the same dimCount
    // need no new memory.
    scratch.resize(recordScratchValues(dimCount));
    char* at = out;
    for (std::uint64_t begin = rowBegin; begin < rowEnd; begin += chunkRows) {
        // The numbers of a chunk of rows, column by column.
        const std::uint64_t rows = std::min(chunkRows, rowEnd - begin);
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            // Columns are packed `rows` apart, not chunkRows, so a short last chunk is dense; the
            // reads below use the same stride.
            format.toNumbers(block + begin + k * columnStride, scratch.data() + k * rows, rows);
        }
        if (format.kind == RecordKind::kDoubles) {
            transposeWords(scratch.data(), rows, dimCount, rows, at);
            at += 8 * dimCount * rows;
            continue;
        }
        // The limit allows 25 bytes for each number of the chunk, its separator included, so the
        // separator written after each number has room as well.
        char* const end = at + kMaxNumberText * dimCount * rows;
        for (std::uint64_t i = 0; i < rows; ++i) {
            for (std::uint64_t k = 0; k < dimCount; ++k) {
                at = std::to_chars(at, end, scratch[i + k * rows]).ptr;
                *at++ = k + 1 == dimCount ? '\n' : format.separator;
            }
        }
    }
    return static_cast<std::uint64_t>(at - out);
}

std::uint64_t writeNumberRecords(RecordKind kind, char separator, const double* rows,
                                 std::uint64_t dimCount, std::uint64_t rowCount, char* out) {
    const std::uint64_t count = dimCount * rowCount;
    // The input is already in record order, so a flat copy is enough. Any kind but text stores the
    // bytes of the doubles.
    if (kind != RecordKind::kText) {
        for (std::uint64_t i = 0; i < count; ++i) {
            storeWord(out + 8 * i, wordOf(rows[i]));
        }
        return 8 * count;
    }
    char* at = out;
    char* const end = out + kMaxNumberText * count;
    for (std::uint64_t i = 0; i < count; ++i) {
        at = std::to_chars(at, end, rows[i]).ptr;
        *at++ = (i + 1) % dimCount == 0 ? '\n' : separator;
    }
    return static_cast<std::uint64_t>(at - out);
}

}  // namespace sobol::cli
