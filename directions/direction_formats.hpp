// The file formats of direction numbers and nets, one table: how each is named, how its header and
// records are read, and how the writable ones are written. The reader (direction_numbers.cpp),
// the writer below, the command's help texts and Python's list of names take the formats from
// kDirectionFormats, so a new format is its entry here, its reading in direction_numbers.cpp (if
// it lays out its records in a new way), its tests, its fuzz seed and its docs.
//
// Line 1 of a text names its format: '#', then the name as the first word, in any case, after a
// UTF-8 byte-order mark if the text has one. A line 1 that names no format is read in the
// default format (the first entry), as its own header line.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace sobol {

enum class DirectionFormat : unsigned { kJoeKuo, kSobolJk, kSobol, kDnet, kDnetUp };

// What comes before a format's records.
enum class FormatHeader : unsigned {
    kHeaderLine,   // line 1, skipped whatever it says (unless it reads as the first record)
    kColumnNames,  // a line of words (such as "d s a m_i") may come before the first record
    kNone,         // nothing: the records start at once
    kNetNumbers,   // four numbers, one or more to a line: the base (2), the dimensions s, the
                   // columns k or the point count 2^k (the length of the first record tells
                   // which), the rows r (1 to 64)
};

// The records: one line per dimension.
enum class FormatRecords : unsigned {
    kJoeKuo,         // "d s a m_1 ... m_s" for d = 2, 3, ...: the polynomial and initial values
    kInitialValues,  // "m_1 ... m_s" for d = 2, 3, ..., the polynomial of the embedded set's d
    kNetColumns,     // k integers for each of the s dimensions: the columns of its matrix
};

// Where a net's column integer holds row 1 of the matrix (the leading digit of a coordinate).
enum class RowOne : unsigned {
    kNotANet,
    kHighBit,  // in the most significant of its r bits
    kLowBit,   // in its least significant bit
};

struct DirectionFormatKind {
    DirectionFormat format;
    std::string_view name;  // as line 1 names it (in lower case)
    bool comments;          // '#' starts a comment that runs to the end of the line
    FormatHeader header;
    FormatRecords records;
    RowOne rowOne;
    bool writable;  // writeNetFile writes it
};

// Every format, in the order of DirectionFormat; the first is read when line 1 names none.
inline constexpr std::array<DirectionFormatKind, 5> kDirectionFormats = {{
    {DirectionFormat::kJoeKuo, "joekuo", false, FormatHeader::kHeaderLine, FormatRecords::kJoeKuo,
     RowOne::kNotANet, false},
    {DirectionFormat::kSobolJk, "soboljk", true, FormatHeader::kColumnNames, FormatRecords::kJoeKuo,
     RowOne::kNotANet, false},
    {DirectionFormat::kSobol, "sobol", true, FormatHeader::kNone, FormatRecords::kInitialValues,
     RowOne::kNotANet, false},
    {DirectionFormat::kDnet, "dnet", true, FormatHeader::kNetNumbers, FormatRecords::kNetColumns,
     RowOne::kHighBit, true},
    {DirectionFormat::kDnetUp, "dnetup", true, FormatHeader::kNetNumbers,
     FormatRecords::kNetColumns, RowOne::kLowBit, true},
}};

constexpr const DirectionFormatKind& directionFormat(DirectionFormat format) noexcept {
    return kDirectionFormats[static_cast<unsigned>(format)];
}

// The format that line 1 names with `name` (in any case), or nullptr when no format has it.
const DirectionFormatKind* directionFormatNamed(std::string_view name) noexcept;

// The third header number that writeNetFile writes for a net of `columns` columns (1 to 64): the
// point count 2^columns in decimal, and for 64 columns 18446744073709551615 (2^64 - 1, the
// largest count a 64-bit integer holds; the reader takes it, with 64 numbers on the first record,
// as 64 columns). Throws std::invalid_argument for a column count out of 1..64.
std::string netPointCountText(std::uint32_t columns);

// Writes the generating matrices of a DirectionTable as a text of the writable `format`: line 1
// names it, then the header (base 2, dimCount, netPointCountText(columns), rows) and one line per
// dimension of its `columns` columns as `rows`-bit integers. Column b of dimension k + 1 is table
// row b's word k (its row 1 in bit 63); the digits below the top `rows` are not written. Read
// back, the text gives the net DirectionNumbers::fromColumns makes of the top `rows` digits.
// Throws std::invalid_argument for a format that is not writable, dimCount 0, columns or rows
// out of 1..64, or a table of another size than columns * dimCount; what the stream does on a
// failed write is its own (the caller checks it).
void writeNetFile(std::ostream& out, DirectionFormat format, std::span<const std::uint64_t> table,
                  std::uint64_t dimCount, std::uint32_t columns, std::uint32_t rows);

}  // namespace sobol
