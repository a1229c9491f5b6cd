// The reader behind DirectionNumbers::parse and DirectionNumbers::load: a text in any format of
// kDirectionFormats read in pieces, as a file arrives, line by line under a bound on the length
// of a line and of the text, keeping the dimensions asked for.
// Not installed; the tests and the fuzz target use it to read with smaller bounds and pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_formats.hpp"
#include "directions/direction_numbers.hpp"

namespace sobol {

struct DirectionTextLimits {
    std::uint64_t lineBytes = kMaxDirectionLineBytes;  // of one line, its newline not counted
    std::uint64_t textBytes = kMaxDirectionTextBytes;  // of the whole text
};

// How much of a file one read asks for.
inline constexpr std::size_t kDirectionReadBytes = std::size_t{64} << 10U;

class DirectionReader {
  public:
    // Keeps dimensions 1 .. max(1, keep) of the text (see DirectionNumbers::parse).
    explicit DirectionReader(DirectionTextLimits limits = {}, std::uint64_t keep = kAllDimensions);

    // The next bytes of the text, cut anywhere. Throws DirectionFileError for the first fault
    // on a complete line, for a line longer than the limit, or for a text longer than the limit;
    // the reader is of no further use after a throw.
    void feed(std::string_view bytes);
    // The end of the text: reads its last line (if it has no newline) and gives the numbers.
    DirectionNumbers finish();

    // DirectionNumbers::load, reading `readBytes` at a time.
    static DirectionNumbers load(const std::filesystem::path& file, DirectionTextLimits limits,
                                 std::size_t readBytes, std::uint64_t keep = kAllDimensions);
    // The numbers embedded in the library.
    static DirectionNumbers fromEmbedded();

  private:
    void readLine(std::string_view content);
    void readRecord(std::uint64_t line);
    void readJoeKuoRecord(std::uint64_t line);
    void readInitialValues(std::uint64_t line);
    void readNetHeader(std::uint64_t line);
    void readNetLine(std::uint64_t line);
    // Checks the record of the next dimension, found on `line`, and keeps it if it is one of the
    // dimensions kept.
    void add(std::uint64_t line, std::uint64_t dimension, std::uint64_t degree,
             std::uint64_t coefficients, std::span<const std::uint64_t> initial);

    DirectionTextLimits limits_;
    std::uint64_t keep_;  // the dimensions kept, 1 at least
    DirectionNumbers numbers_;
    std::string pending_;                   // the start of a line that the next bytes continue
    std::vector<std::string_view> fields_;  // of the line being read
    std::vector<std::uint64_t> initial_;
    std::uint64_t lines_ = 0;  // complete lines read
    std::uint64_t bytes_ = 0;  // bytes fed
    // The format of the text, told by line 1; `formatAssumed_` when line 1 names none.
    const DirectionFormatKind* format_ = &kDirectionFormats[0];
    bool formatAssumed_ = true;
    std::uint64_t dimensions_ = 1;  // a sequence: the dimensions read (dimension 1 has no record)
    bool recordsStarted_ = false;   // a record has been read whole
    // A net: the header numbers read so far (base, dimensions, columns, rows); a third number
    // of 2^64, which no word holds, is kept as 0 with `pointCount64_` set.
    std::vector<std::uint64_t> header_;
    bool pointCount64_ = false;
    std::uint64_t netLines_ = 0;  // matrix lines read
};

}  // namespace sobol
