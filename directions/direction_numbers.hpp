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
// The text format: line 1 is a header line, then one line "d s a m_1 ... m_s" per dimension,
// fields separated by white space, dimensions 2, 3, ... in order. Blank lines are skipped; a
// header alone gives dimension 1 only, an empty text is refused. Whatever the header says is
// skipped, but a line 1 that reads as the record of dimension 2 is refused: that is a file
// without its header line, whose first record would be lost. Lines longer than
// kMaxDirectionLineBytes and texts longer than kMaxDirectionTextBytes are refused.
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

// The initial direction numbers of dimensions 1 to dimensionCount(). Immutable once made.
class DirectionNumbers {
  public:
    // The numbers embedded in the library: 21201 dimensions (search criterion D(6) of S. Joe and
    // F. Y. Kuo, 2008). Made on first use; safe to call from several threads.
    static const DirectionNumbers& embedded();

    // Reads the text format; throws DirectionFileError for the first fault, keeping nothing.
    static DirectionNumbers parse(std::string_view text);
    // Reads a file in the text format. A file that cannot be opened, cannot be read to its end
    // ("FILE: cannot be read: <the system's reason>") or exhausts memory throws a line-0
    // DirectionFileError whose message names the file; a fault in the text throws the same
    // "line N: ..." as parse.
    static DirectionNumbers load(const std::filesystem::path& file);

    // The number of dimensions, dimension 1 included.
    std::uint64_t dimensionCount() const noexcept { return degrees_.size() + 1; }

    // m_1 ... m_levels of dimension `dimension` (1-based), initial values then the recurrence.
    // Throws std::invalid_argument for a dimension out of 1..dimensionCount() or levels above
    // kMaxTableLevels.
    std::vector<std::uint64_t> mValues(std::uint64_t dimension, std::uint32_t levels) const;

    // A DirectionTable of `levels` rows for dimensions 1..dimCount: row b, column k holds the
    // direction number of level b of dimension k + 1, that is m_(b+1) << (63 - b).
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

    friend class DirectionReader;
};

}  // namespace sobol
