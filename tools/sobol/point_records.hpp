// The bytes of `sobol points`: rows of a column-major block turned into one record per point,
// as raw little-endian words or as text.
#pragma once

#include <cstdint>
#include <vector>

namespace sobol::cli {

// How the records of a run are written.
enum class RecordKind {
    kText,     // the coordinates as numbers in the shortest form that reads back, separated
    kWords,    // the 64-bit coordinates, 8 little-endian bytes each
    kDoubles,  // the coordinates as numbers, each double's 8 little-endian bytes
};

// Turns coordinates into numbers in the unit interval: out[j] for values[j], j < count.
using ToNumbers = void (*)(const std::uint64_t* values, double* out, std::uint64_t count);

// The same conversion of rows 0..rowCount-1 of a column-major block (dimension k of row i at
// block[i + k * columnStride]) into records: out[i * dimCount + k].
using ToNumberRows = void (*)(const std::uint64_t* block, std::uint64_t columnStride,
                              std::uint64_t dimCount, std::uint64_t rowCount, double* out);

// The layout of the records.
struct RecordFormat {
    RecordKind kind = RecordKind::kText;
    ToNumbers toNumbers = nullptr;  // for kText and kDoubles
    char separator = ',';           // for kText
    // For kDoubles, where set: makes the records in one pass, without the numbers of toNumbers
    // in between (on a little-endian machine, whose doubles are the format).
    ToNumberRows toNumberRows = nullptr;
};

// The most bytes that `rowCount` records of `dimCount` coordinates take.
std::uint64_t recordBytesBound(RecordKind kind, std::uint64_t dimCount, std::uint64_t rowCount);

// The most doubles that writeRecords keeps in its `scratch` for records of `dimCount`
// coordinates: a caller that reserves them first has writeRecords ask for no memory.
std::uint64_t recordScratchValues(std::uint64_t dimCount);

// Writes to `out` the records of rows [rowBegin, rowEnd) of a column-major block (dimension k
// of row i at block[i + k * columnStride]), one record per row, dimensions in order: for
// kWords and kDoubles the 8 * dimCount bytes of the row's words; for kText the numbers joined
// by the separator and ended by '\n'. Returns the number of bytes written. `scratch` is working
// memory that a caller may keep between calls.
// Requires: rowBegin <= rowEnd <= columnStride, dimCount >= 1, `out` holds
// recordBytesBound(format.kind, dimCount, rowEnd - rowBegin) bytes.
std::uint64_t writeRecords(const RecordFormat& format, const std::uint64_t* block,
                           std::uint64_t columnStride, std::uint64_t dimCount,
                           std::uint64_t rowBegin, std::uint64_t rowEnd,
                           std::vector<double>& scratch, char* out);

// Writes `rowCount` rows of `dimCount` numbers (row i's at rows[i * dimCount ...]) as records of
// `kind` (kText, with `separator`, or kDoubles) into `out` (recordBytesBound bytes). Returns the
// number of bytes written.
std::uint64_t writeNumberRecords(RecordKind kind, char separator, const double* rows,
                                 std::uint64_t dimCount, std::uint64_t rowCount, char* out);

// Writes record i, element k = columns[i + k * stride] for i < rowCount, k < dimCount, as 8
// little-endian bytes each, records one after another, into `out` (8 * rowCount * dimCount
// bytes). It goes two rows by two columns at a time, in registers, storing whole words.
void transposeWords(const std::uint64_t* columns, std::uint64_t stride, std::uint64_t dimCount,
                    std::uint64_t rowCount, char* out) noexcept;
void transposeWords(const double* columns, std::uint64_t stride, std::uint64_t dimCount,
                    std::uint64_t rowCount, char* out) noexcept;

}  // namespace sobol::cli
