// Direction numbers: reading them, and building the DirectionTable that the kernels consume.
//
// A set of direction numbers gives, for every dimension d >= 2, the degree s of a primitive
// polynomial x^s + a_1 x^(s-1) + ... + a_(s-1) x + 1, its interior coefficients a as one binary
// number (a_1 the most significant bit), and the initial values m_1 ... m_s (m_k odd, below 2^k).
// Dimension 1 has every m_k = 1. Beyond the initial values
//
//   m_k = 2 a_1 m_(k-1) ^ 4 a_2 m_(k-2) ^ ... ^ 2^(s-1) a_(s-1) m_(k-s+1) ^ 2^s m_(k-s) ^ m_(k-s),
//
// and the 64-bit direction number of level b (b = 0, 1, ...) is m_(b+1) << (63 - b).
//
// The files that hold them: every format of kDirectionFormats (directions/direction_formats.hpp),
// which line 1 names ("# dnet", "# dnetup", "# soboljk", "# sobol"); a line 1 that names none is
// the header line of the default format (joekuo). In every format but joekuo, '#' starts a
// comment that runs to the end of the line; in all, blank lines are skipped. Lines longer than
// kMaxDirectionLineBytes and texts longer than kMaxDirectionTextBytes are refused.
// - joekuo: line 1 is a header line, then one line "d s a m_1 ... m_s" per dimension, fields
//   separated by white space, dimensions 2, 3, ... in order. A header alone gives dimension 1
//   only, an empty text is refused. Whatever the header says is skipped, but a line 1 that
//   reads as the record of dimension 2 is refused: that is a file without its header line,
//   whose first record would be lost. When line 1 names no format and the text fails before
//   its first record is read, the refusal says that joekuo was assumed and how line 1 names
//   the other formats.
// - dnet: a digital net given by its generating matrices. Header numbers: the base (2), the
//   dimensions s, the columns k and the rows r (1 to 64); then one line of k whole numbers per
//   dimension: number c of line j is column c of matrix C_j, its row 1 (the leading digit of a
//   coordinate) in the most significant of r bits. The third header number may also be the
//   point count 2^k (as writeNetFile writes it; for k = 64 written 2^64 or 2^64 - 1): the
//   length of the first matrix line tells which. k is 1 to 64.
// - dnetup: the same, but row 1 of a column in its least significant bit.
// - soboljk: the records "d s a m_1 ... m_s" of joekuo, without the header line (a line of
//   words such as "d s a m_i" before the first record is skipped; one after it is refused).
// - sobol: only the initial values "m_1 ... m_s", one line per dimension from dimension 2 on,
//   with the degree s and coefficients a of the embedded set's dimension of the same number.
// dnet and dnetup give a net of 2^k points; the others a sequence.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sobol {

// The most levels a table can have: one per bit of a 64-bit index code. (The capped kernels read
// only the first kMaxLevels = 53 of kernels/point_kernels.hpp; the uncapped ones read them all.)
inline constexpr std::uint32_t kMaxTableLevels = 64;

// The longest line (its newline not counted) and the longest text the reader takes. The shipped
// file has lines below 200 bytes and about 1.5 MB in all.
inline constexpr std::uint64_t kMaxDirectionLineBytes = std::uint64_t{1} << 20U;
inline constexpr std::uint64_t kMaxDirectionTextBytes = std::uint64_t{256} << 20U;

// Every dimension of a text: what a read keeps unless it is told fewer.
inline constexpr std::uint64_t kAllDimensions = ~std::uint64_t{0};

// Direction numbers that cannot be read: what() is "line N: <what is wrong>", quoting at most a
// short prefix of a field with its control and non-ASCII bytes escaped. Line 0 when the fault is
// not on one line: a file that cannot be opened or read to its end, or memory running out.
class DirectionFileError : public std::runtime_error {
  public:
    DirectionFileError(std::uint64_t line, const std::string& reason);
    std::uint64_t line() const noexcept { return line_; }

  private:
    std::uint64_t line_;
};

// The generating matrices of dimensions 1 to dimensionCount(): a sequence's direction numbers
// (initial values and the recurrence), or a net's matrices given column by column. Immutable
// once made.
class DirectionNumbers {
  public:
    // The numbers embedded in the library: 21201 dimensions (search criterion D(6) of S. Joe and
    // F. Y. Kuo, 2008). Made on first use; safe to call from several threads.
    static const DirectionNumbers& embedded();

    // Reads a text in any of the formats; throws DirectionFileError for the first fault,
    // keeping nothing, and std::bad_alloc when memory runs out. The whole text is read and
    // checked, but only dimensions 1 .. max(1, dimensions) are kept: the result has
    // min(max(1, dimensions), the text's count) dimensions, and needs the memory of those alone
    // (with a few lines of the text), however long the text. So a caller that uses N
    // dimensions asks for N: with fewer, the text has no more than dimensionCount().
    static DirectionNumbers parse(std::string_view text, std::uint64_t dimensions = kAllDimensions);
    // Reads a file in the same way, in pieces (once, so a pipe or a terminal serves as well).
    // A file that cannot be opened, cannot be read to its end ("'FILE': cannot be read: <the
    // system's reason>") or exhausts memory throws a line-0 DirectionFileError whose message
    // names the file as quotedPath quotes it; a fault in the text throws the same
    // "line N: ..." as parse.
    static DirectionNumbers load(const std::filesystem::path& file,
                                 std::uint64_t dimensions = kAllDimensions);

    // A net of `dimCount` dimensions and `columns` columns (1 to 64) from its matrices' columns
    // as 64-bit words, row 1 in bit 63: column c of dimension j (both from 0) is
    // words[j * columns + c]. `rows` (1 to 64) is the rows the matrices are said to have: a word
    // with a set bit below them is refused. Throws std::invalid_argument naming the bad input.
    static DirectionNumbers fromColumns(std::span<const std::uint64_t> words,
                                        std::uint64_t dimCount, std::uint32_t columns,
                                        std::uint32_t rows = kMaxTableLevels);

    // The number of dimensions, dimension 1 included.
    std::uint64_t dimensionCount() const noexcept {
        return isNet() ? netDimensions_ : degrees_.size() + 1;
    }

    // Whether the set is a net (read from dnet or dnetup, or made by fromColumns): it has
    // 2^columnCount() points, indices 0 to 2^columnCount() - 1, and no m values.
    bool isNet() const noexcept { return netColumns_ != 0; }
    // The columns of the generating matrices: a net's k, or kMaxTableLevels for a sequence.
    std::uint32_t columnCount() const noexcept { return isNet() ? netColumns_ : kMaxTableLevels; }
    // The digits that the matrices' columns may have: a net's r (the digits below are 0), or
    // kMaxTableLevels for a sequence.
    std::uint32_t rowCount() const noexcept { return isNet() ? netRows_ : kMaxTableLevels; }

    // m_1 ... m_levels of dimension `dimension` (1-based), initial values then the recurrence.
    // Throws std::invalid_argument for a dimension out of 1..dimensionCount(), levels above
    // kMaxTableLevels, or a net.
    std::vector<std::uint64_t> mValues(std::uint64_t dimension, std::uint32_t levels) const;

    // A DirectionTable of `levels` rows for dimensions 1..dimCount: row b, column k holds column
    // b of the generating matrix of dimension k + 1 as a 64-bit word, its row 1 in bit 63; for a
    // sequence that is the direction number of level b, m_(b+1) << (63 - b). A net's rows from
    // columnCount() on are 0 (its indices stop below 2^columnCount()).
    // Throws std::invalid_argument unless 1 <= dimCount <= dimensionCount() and
    // 1 <= levels <= kMaxTableLevels.
    std::vector<std::uint64_t> table(std::uint64_t dimCount, std::uint32_t levels) const;

    // The same for the listed dimensions (1-based, any order, repeats allowed): column k of the
    // table belongs to dimensions[k].
    std::vector<std::uint64_t> table(std::span<const std::uint64_t> dimensions,
                                     std::uint32_t levels) const;

    friend bool operator==(const DirectionNumbers&, const DirectionNumbers&) = default;

  private:
    DirectionNumbers() = default;
    // Dimension d >= 2 is entry d - 2 of degrees_ and coefficients_; its m_1..m_s start at
    // initial_[offsets_[d - 2]].
    std::vector<std::uint32_t> degrees_;
    std::vector<std::uint64_t> coefficients_;
    std::vector<std::uint64_t> offsets_;
    std::vector<std::uint64_t> initial_;
    // A net: column c of dimension j (from 0) at columns_[j * netColumns_ + c].
    std::vector<std::uint64_t> columns_;
    std::uint64_t netDimensions_ = 0;
    std::uint32_t netColumns_ = 0;  // 0 for a sequence
    std::uint32_t netRows_ = 0;

    friend class DirectionReader;
};

}  // namespace sobol
