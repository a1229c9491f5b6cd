#include "tools/sobol/point_records.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

namespace sobol::cli {

namespace {

// The longest shortest form of a double ("-2.2250738585072014e-308") and its separator.
constexpr std::size_t kMaxNumberText = 25;

// Stores one word as its 8 little-endian bytes: on a little-endian machine the word itself.
inline void storeWord(char* out, std::uint64_t word) noexcept {
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int b = 0; b < 8; ++b) {
            swapped = (swapped << 8) | ((word >> (8 * b)) & 0xFFU);
        }
        word = swapped;
    }
    std::memcpy(out, &word, sizeof word);
}

inline std::uint64_t wordOf(std::uint64_t value) noexcept {
    return value;
}

inline std::uint64_t wordOf(double value) noexcept {
    return std::bit_cast<std::uint64_t>(value);
}

template <class T>
void transposeTiles(const T* columns, std::uint64_t stride, std::uint64_t dimCount,
                    std::uint64_t rowCount, char* out) noexcept {
    // A tile is 16 rows of 16 columns: two cache lines of each column in, 16 whole words of
    // each record out, all of it in the first-level cache.
    constexpr std::uint64_t kTileRows = 16;
    constexpr std::uint64_t kTileColumns = 16;
    for (std::uint64_t i0 = 0; i0 < rowCount; i0 += kTileRows) {
        const std::uint64_t i1 = std::min(rowCount, i0 + kTileRows);
        for (std::uint64_t k0 = 0; k0 < dimCount; k0 += kTileColumns) {
            const std::uint64_t k1 = std::min(dimCount, k0 + kTileColumns);
            for (std::uint64_t i = i0; i < i1; ++i) {
                char* record = out + 8 * (i * dimCount);
                for (std::uint64_t k = k0; k < k1; ++k) {
                    storeWord(record + 8 * k, wordOf(columns[i + k * stride]));
                }
            }
        }
    }
}

}  // namespace

void transposeWords(const std::uint64_t* columns, std::uint64_t stride, std::uint64_t dimCount,
                    std::uint64_t rowCount, char* out) noexcept {
    transposeTiles(columns, stride, dimCount, rowCount, out);
}

void transposeWords(const double* columns, std::uint64_t stride, std::uint64_t dimCount,
                    std::uint64_t rowCount, char* out) noexcept {
    transposeTiles(columns, stride, dimCount, rowCount, out);
}

void appendRecords(RecordKind kind, ToNumbers toNumbers, char separator, const std::uint64_t* block,
                   std::uint64_t columnStride, std::uint64_t dimCount, std::uint64_t rowBegin,
                   std::uint64_t rowEnd, std::vector<double>& scratch, std::string& out) {
    const std::uint64_t rows = rowEnd - rowBegin;
    const std::size_t start = out.size();
    if (kind == RecordKind::kWords) {
        out.resize(start + 8 * rows * dimCount);
        transposeWords(block + rowBegin, columnStride, dimCount, rows, out.data() + start);
        return;
    }
    // The numbers of the rows, column by column.
    scratch.resize(rows * dimCount);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        toNumbers(block + rowBegin + k * columnStride, scratch.data() + k * rows, rows);
    }
    if (kind == RecordKind::kDoubles) {
        out.resize(start + 8 * rows * dimCount);
        transposeWords(scratch.data(), rows, dimCount, rows, out.data() + start);
        return;
    }
    out.resize(start + kMaxNumberText * rows * dimCount);
    char* at = out.data() + start;
    char* const end = out.data() + out.size();
    for (std::uint64_t i = 0; i < rows; ++i) {
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            at = std::to_chars(at, end, scratch[i + k * rows]).ptr;
            *at++ = k + 1 == dimCount ? '\n' : separator;
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace sobol::cli
