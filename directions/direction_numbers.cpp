#include "directions/direction_numbers.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "directions/internal/direction_reader.hpp"
#include "directions/internal/text_fields.hpp"
#include "directions/quoted_path.hpp"

namespace sobol {

namespace detail {
// Generated at build time from the shipped data file: per dimension 2, 3, ... the words
// s, a, m_1, ..., m_s.
extern const std::uint32_t kEmbeddedDimensions;
// The length of kEmbeddedRecords in words, where fromEmbedded stops.
extern const std::size_t kEmbeddedWords;
extern const std::uint32_t kEmbeddedRecords[];
}  // namespace detail

namespace {

std::string lineMessage(std::uint64_t line, const std::string& reason) {
    return line == 0 ? reason : "line " + std::to_string(line) + ": " + reason;
}

// Counting '\r' as space lets text with CRLF line ends read like text with LF. '\n' is not here
// because feed has already split the text at it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// The fields of `line`, into `fields`.
void splitFields(std::string_view line, std::vector<std::string_view>& fields) {
    // The views in fields point into the bytes of line, so they hold only as long as those bytes
    // do.
    fields.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i])) {
            ++i;
        }
        // Spaces at the end of the line leave start == i, which must not add an empty field.
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
}

// Returns the field's value or throws an error that carries the line and the name; a number too
// large for a word gets a message of its own.
std::uint64_t parseField(std::uint64_t line, std::string_view field, const std::string& name) {
    const internal::WholeNumber number = internal::parseWholeNumber(field);
    switch (number.outcome) {
        case internal::NumberOutcome::kOk:
            return number.value;
        case internal::NumberOutcome::kTooLarge:
            throw DirectionFileError(
                line, name + " = " + internal::quoteField(field) + " is not below 2^64");
        case internal::NumberOutcome::kNotANumber:
            break;
    }
    throw DirectionFileError(line,
                             name + " = " + internal::quoteField(field) + " is not a whole number");
}

// Also false for a number of 2^64 or more, since only kOk counts.
bool isWholeNumber(std::string_view field) {
    return internal::parseWholeNumber(field).outcome == internal::NumberOutcome::kOk;
}

// The 64 bits of `value` in reverse order.
std::uint64_t reverseBits(std::uint64_t value) {
    std::uint64_t reversed = 0;
    for (int i = 0; i < 64; ++i) {
        // The lowest bit of value goes in first and is pushed up 63 more times, so bit 0 ends in
        // bit 63.
        reversed = (reversed << 1U) | (value & 1U);
        value >>= 1U;
    }
    return reversed;
}

// k counts from 1, as in the files, while the arrays of values count from 0.
std::string mName(std::uint64_t k) {
    return "m_" + std::to_string(k);
}

// A bound in the unit a reader would write it in.
std::string sizeText(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20U;
    // MiB are used only when they come out whole: 3145728 gives "3 MiB", 1000 gives "1000 bytes"
    // and 0 gives "0 bytes".
    return bytes % kMiB == 0 && bytes != 0 ? std::to_string(bytes / kMiB) + " MiB"
                                           : std::to_string(bytes) + " bytes";
}

// The system's words for an errno value.
std::string systemReason(int error) {
    // load sets errno to 0 before its calls, so 0 here means that the call failed without setting
    // it.
    if (error == 0) {
        return "an input error the system gave no reason for";
    }
    return std::generic_category().message(error);
}

// Closes the file on each way out of load, thrown errors included. unique_ptr does not call it for
// a null pointer, so a failed open closes nothing. The result of fclose is dropped because the
// file was only read.
struct FileCloser {
    void operator()(std::FILE* file) const noexcept { (void)std::fclose(file); }
};

// The bytes of a file's name as the system holds them (UTF-8 on Windows), for messages.
std::string pathBytes(const std::filesystem::path& file) {
#if defined(_WIN32)
    // u8string holds char8_t, which does not convert to std::string by itself, so the bytes are
    // copied one by one.
    const std::u8string text = file.u8string();
    return std::string(text.begin(), text.end());
#else
    return file.string();
#endif
}

// Binary mode hands over the bytes as stored, so the byte limits count what is in the file. On
// Windows the path's own characters are wide, hence _wfopen. The result is null when the file
// cannot be opened.
std::FILE* openForReading(const std::filesystem::path& file) {
#if defined(_WIN32)
    return _wfopen(file.c_str(), L"rb");
#else
    return std::fopen(file.c_str(), "rb");
#endif
}

}  // namespace

DirectionFileError::DirectionFileError(std::uint64_t line, const std::string& reason)
    : std::runtime_error(lineMessage(line, reason)), line_(line) {}

// A keep of 0 is raised to 1, so a net that was read has at least its first dimension stored.
DirectionReader::DirectionReader(DirectionTextLimits limits, std::uint64_t keep)
    : limits_(limits), keep_(std::max<std::uint64_t>(keep, 1)) {}

// Checks the record of one dimension and stores it if it is within keep_. The checks come before
// any change, so a refused record leaves dimensions_ and numbers_ as they were. Records have to
// come in order without gaps, starting with dimension 2, as dimension 1 has none.
void DirectionReader::add(std::uint64_t line, std::uint64_t dimension, std::uint64_t degree,
                          std::uint64_t coefficients, std::span<const std::uint64_t> initial) {
    const std::uint64_t expected = dimensions_ + 1;
    if (dimension != expected) {
        throw DirectionFileError(line, "dimension " + std::to_string(dimension) +
                                           " is out of order: expected dimension " +
                                           std::to_string(expected));
    }
    if (degree == 0 || degree > kMaxTableLevels) {
        throw DirectionFileError(
            line, "degree s = " + std::to_string(degree) + " is not between 1 and 64");
    }
    // degree is 1 to 64 here, so the shift is at most 63. For degree 3, a has two bits: 3 passes,
    // while 4 >> 2 = 1 is refused.
    if ((coefficients >> (degree - 1)) != 0) {
        throw DirectionFileError(
            line, "a = " + std::to_string(coefficients) +
                      " does not fit in s - 1 = " + std::to_string(degree - 1) + " bits");
    }
    // The loop below reads initial[k - 1] up to k = degree, so the sizes have to agree first.
    if (initial.size() != degree) {
        throw DirectionFileError(line, "expected s = " + std::to_string(degree) +
                                           " values m_i, found " + std::to_string(initial.size()));
    }
    for (std::uint64_t k = 1; k <= degree; ++k) {
        const std::uint64_t m = initial[k - 1];
        if ((m & 1U) == 0) {
            throw DirectionFileError(line, mName(k) + " = " + std::to_string(m) + " is even");
        }
        // Any word is below 2^64, and a shift by 64 would be undefined, so k = 64 is left out. For
        // k = 3, 5 passes and 9 >> 3 = 1 is refused. table relies on this bound: its shift would
        // otherwise push bits out of the word.
        if (k < 64 && (m >> k) != 0) {
            throw DirectionFileError(line, mName(k) + " = " + std::to_string(m) +
                                               " is not below 2^" + std::to_string(k));
        }
    }
    // Counted for records that are not kept too, so the order check holds to the end of the text.
    dimensions_ = dimension;
    if (dimension > keep_) {
        return;  // checked, not kept
    }
    numbers_.degrees_.push_back(static_cast<std::uint32_t>(degree));
    numbers_.coefficients_.push_back(coefficients);
    // The offset is taken before the values are appended, so it is where they begin. The entries
    // for dimension d stand at d - 2 in degrees_, coefficients_ and offsets_.
    numbers_.offsets_.push_back(numbers_.initial_.size());
    numbers_.initial_.insert(numbers_.initial_.end(), initial.begin(), initial.end());
}

DirectionNumbers DirectionReader::fromEmbedded() {
    DirectionReader reader;
    const std::uint32_t* word = detail::kEmbeddedRecords;
    const std::uint32_t* const end = word + detail::kEmbeddedWords;
    while (word != end) {
        const std::uint64_t dimension = reader.dimensions_ + 1;
        const std::uint32_t degree = word[0];
        // Copied because the records are 32-bit words and add takes 64-bit ones.
        reader.initial_.assign(word + 2, word + 2 + degree);
        // In the data file, dimension d is on line d (the header is line 1).
        reader.add(dimension, dimension, degree, word[1], reader.initial_);
        // A record of degree 3 takes 2 + 3 = 5 words. The loop ends when word meets end exactly,
        // so the lengths have to add up to kEmbeddedWords.
        word += 2 + degree;
    }
    if (reader.numbers_.dimensionCount() != detail::kEmbeddedDimensions) {
        throw std::logic_error("embedded direction numbers are incomplete");
    }
    // A member is not moved on return by itself; without std::move the vectors would be copied.
    return std::move(reader.numbers_);
}

// Takes the text in pieces cut anywhere, even inside a line. Complete lines go to readLine at
// once; what follows the last line feed waits in pending_ for the next call or for finish.
void DirectionReader::feed(std::string_view bytes) {
    // Up to the limit the bytes are read as usual, so that a fault before it is the one reported.
    const bool pastLimit = bytes.size() > limits_.textBytes - bytes_;
    if (pastLimit) {
        bytes = bytes.substr(0, limits_.textBytes - bytes_);
    }
    // The piece has been cut to the limit by now, so bytes_ stays at or below textBytes and the
    // subtraction above cannot wrap.
    bytes_ += bytes.size();
    while (!bytes.empty()) {
        const std::size_t eol = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, eol);
        // This check comes before each append, so pending_ never grows past lineBytes and the
        // subtraction cannot wrap. The line in question has not been counted yet, hence lines_ +
        // 1.
        if (piece.size() > limits_.lineBytes - pending_.size()) {
            throw DirectionFileError(lines_ + 1,
                                     "the line is longer than " + sizeText(limits_.lineBytes));
        }
        if (eol == std::string_view::npos) {
            pending_ += piece;
            break;
        }
        // A line that lies whole in this piece is read in place, without a copy.
        if (pending_.empty()) {
            readLine(piece);
        } else {
            pending_ += piece;
            readLine(pending_);
            // Cleared after readLine, since content and the views in fields_ point into pending_
            // while the line is read.
            pending_.clear();
        }
        bytes.remove_prefix(eol + 1);
    }
    // Reached once the bytes up to the limit have been read without a fault; the line left in
    // pending_ is the one named.
    if (pastLimit) {
        throw DirectionFileError(lines_ + 1,
                                 "the text goes on past " + sizeText(limits_.textBytes));
    }
}

namespace {

// A net's point count of 2^64, as files write it (no word holds it), and as 2^64 - 1.
constexpr std::string_view kTwoTo64 = "18446744073709551616";
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// The format named by line 1: "#", then the name as the first word.
std::string_view formatName(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isSpace(line[i])) {
        ++i;
    }
    // Without a '#' first, the line names nothing and the result is empty. A bare '#' gives an
    // empty name as well, and directionFormatNamed finds no format for either.
    if (i == line.size() || line[i] != '#') {
        return {};
    }
    // The space after '#' is optional: "#dnet" and "# dnet" both give "dnet".
    ++i;
    while (i < line.size() && isSpace(line[i])) {
        ++i;
    }
    const std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) {
        ++i;
    }
    return line.substr(start, i - start);
}

// `line` without its comment.
std::string_view uncommented(std::string_view line) {
    // Without a '#', find gives npos, and substr then takes the whole line.
    return line.substr(0, line.find('#'));
}

// The exponent of a power of two, or 64 for other values.
unsigned exponentOf(std::uint64_t value) {
    // A word's highest exponent is 63, so 64 is free to mean "not a power of two": 8 gives 3,
    // while 0 and 6 give 64.
    return std::has_single_bit(value) ? static_cast<unsigned>(std::countr_zero(value)) : 64U;
}

// In the order in which header_ is filled, so header_.size() is the index of the next number's
// name.
constexpr std::array<std::string_view, 4> kNetHeaderNames = {"the base", "the dimension count",
                                                             "the column count", "the row count"};

// What a refusal adds when line 1 named no format, the default one was assumed, and no record
// read in it: how line 1 names the others.
std::string assumedFormatNote() {
    std::string names;
    // Entry 0 is the default that was assumed, so the list starts at 1 and comes out as '#
    // soboljk', '# sobol', '# dnet' or '# dnetup'.
    for (std::size_t i = 1; i < kDirectionFormats.size(); ++i) {
        names += i == 1 ? "" : i + 1 == kDirectionFormats.size() ? " or " : ", ";
        names += "'# " + std::string(kDirectionFormats[i].name) + "'";
    }
    return " (read as " + std::string(kDirectionFormats[0].name) +
           ", since line 1 names no format: " + names + " on line 1 names another)";
}

// The reason of `error`, its "line N: " left out.
std::string reasonOf(const DirectionFileError& error) {
    const std::string_view message = error.what();
    const std::size_t colon = message.find(": ");
    return std::string(
        error.line() == 0 || colon == std::string_view::npos ? message : message.substr(colon + 2));
}

}  // namespace

void DirectionReader::readLine(std::string_view content) {
    // Blank lines and comment lines are counted too, so messages give the line as an editor shows
    // it.
    const std::uint64_t line = ++lines_;
    if (line == 1) {
        // A byte-order mark, which some editors put before UTF-8 text, is no part of the line;
        // the format's name is read in any case.
        constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
        if (content.starts_with(kByteOrderMark)) {
            content.remove_prefix(kByteOrderMark.size());
        }
        // If no name is found, format_ stays the default and formatAssumed_ stays set. Naming the
        // default format itself clears the flag, which keeps the note about other formats out of
        // later errors.
        if (const DirectionFormatKind* named = directionFormatNamed(formatName(content))) {
            format_ = named;
            formatAssumed_ = false;
        }
        if (format_->header != FormatHeader::kHeaderLine) {
            return;  // line 1 only names the format
        }
    }
    try {
        splitFields(format_->comments ? uncommented(content) : content, fields_);
        const auto& fields = fields_;
        if (line == 1) {
            // The header is skipped whatever it says, unless it is the first record itself.
            if (fields.size() >= 3 && std::all_of(fields.begin(), fields.end(), isWholeNumber) &&
                internal::parseWholeNumber(fields[0]).value == 2) {
                throw DirectionFileError(
                    1,
                    "this line holds the record of dimension 2, but line 1 is the header line "
                    "(such as 'd s a m_i'): the records start on line 2");
            }
            return;
        }
        // Blank lines, and lines holding just a comment where the format has comments, carry no
        // record.
        if (!fields.empty()) {
            readRecord(line);
        }
    } catch (const DirectionFileError& error) {
        // Once one record has been read in the assumed format, the format is no longer in doubt
        // and the error goes on unchanged.
        if (!formatAssumed_ || recordsStarted_) {
            throw;
        }
        throw DirectionFileError(error.line(), reasonOf(error) + assumedFormatNote());
    }
}

// Lets the format's header take the line first, and passes it to the reader of records if the
// header has no use for it. fields_ holds at least one field here, as readLine skips empty lines.
void DirectionReader::readRecord(std::uint64_t line) {
    const auto& fields = fields_;
    switch (format_->header) {
        case FormatHeader::kHeaderLine:
        case FormatHeader::kNone:
            break;
        case FormatHeader::kColumnNames:
            // A line of column names before the first record, as joekuo's header line.
            if (!isWholeNumber(fields[0])) {
                // recordsStarted_ stays false on this return, so several lines of words may stand
                // before the first record.
                if (!recordsStarted_) {
                    return;
                }
                throw DirectionFileError(
                    line, internal::quoteField(fields[0]) +
                              " is not a whole number: a line of words (column names) may come "
                              "before the first record only");
            }
            break;
        case FormatHeader::kNetNumbers:
            // A line belongs to the header for as long as fewer than four numbers are in; the
            // matrices start on the line after the fourth.
            if (header_.size() < 4) {
                readNetHeader(line);
                return;
            }
            break;
    }
    switch (format_->records) {
        case FormatRecords::kJoeKuo:
            readJoeKuoRecord(line);
            break;
        case FormatRecords::kInitialValues:
            readInitialValues(line);
            break;
        case FormatRecords::kNetColumns:
            readNetLine(line);
            break;
    }
    // Set after the record was accepted. If the first record throws, the flag is still false and
    // readLine adds its note on the assumed format.
    recordsStarted_ = true;
}

void DirectionReader::readJoeKuoRecord(std::uint64_t line) {
    const auto& fields = fields_;
    // Three fields have to be there before fields[0] to fields[2] are read; whether the m values
    // match s is left to add.
    if (fields.size() < 3) {
        throw DirectionFileError(line, "expected the fields d s a m_1 ... m_s, found " +
                                           std::to_string(fields.size()) + " field" +
                                           (fields.size() == 1 ? "" : "s"));
    }
    const std::uint64_t dimension = parseField(line, fields[0], "d");
    const std::uint64_t degree = parseField(line, fields[1], "s");
    const std::uint64_t coefficients = parseField(line, fields[2], "a");
    initial_.clear();
    for (std::size_t i = 3; i < fields.size(); ++i) {
        // m_1 is field 3, hence i - 2.
        initial_.push_back(parseField(line, fields[i], mName(i - 2)));
    }
    add(line, dimension, degree, coefficients, initial_);
}

// The line holds just the m values. The degree and the coefficients come from the embedded set's
// record of the same dimension, so that degree also fixes how many values add accepts.
void DirectionReader::readInitialValues(std::uint64_t line) {
    // embedded() is filled through add and not through readLine, so this call cannot come back to
    // itself while the embedded set is being built.
    const DirectionNumbers& standard = DirectionNumbers::embedded();
    const std::uint64_t dimension = dimensions_ + 1;
    if (dimension > standard.dimensionCount()) {
        throw DirectionFileError(line, "dimension " + std::to_string(dimension) +
                                           ": the list of primitive polynomials ends at "
                                           "dimension " +
                                           std::to_string(standard.dimensionCount()));
    }
    initial_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        initial_.push_back(parseField(line, fields_[i], mName(i + 1)));
    }
    // Dimension 1 has no record, so dimension d is at index d - 2.
    add(line, dimension, standard.degrees_[dimension - 2], standard.coefficients_[dimension - 2],
        initial_);
}

void DirectionReader::readNetHeader(std::uint64_t line) {
    // Header numbers, one or more to a line.
    for (const std::string_view field : fields_) {
        const std::size_t at = header_.size();
        // A fifth number can only stand on the same line as the fourth, because readRecord sends
        // later lines to readNetLine.
        if (at == 4) {
            throw DirectionFileError(line,
                                     "the header has 4 numbers (base, dimensions, "
                                     "columns, rows), then the matrices start on a "
                                     "line of their own: " +
                                         internal::quoteField(field) + " is a fifth");
        }
        const std::string name(kNetHeaderNames[at]);
        std::uint64_t value = 0;
        // 2^64 does not fit in value, which stays 0; pointCount64_ tells this case from a written
        // 0, which is refused below.
        if (at == 2 && field == kTwoTo64) {
            pointCount64_ = true;
        } else {
            value = parseField(line, field, name);
        }
        if (at == 0 && value != 2) {
            throw DirectionFileError(line, name + " = " + internal::quoteField(field) +
                                               " is not 2: only base-2 nets are read");
        }
        if (at == 1 && value == 0) {
            throw DirectionFileError(line, name + " = " + internal::quoteField(field) +
                                               ": a net has at least 1 dimension");
        }
        if (at == 2 && !pointCount64_ && value == 0) {
            throw DirectionFileError(line, name + " = " + internal::quoteField(field) +
                                               ": a net has 1 to 64 columns (2^1 to 2^64 "
                                               "points)");
        }
        // Values of 1 to 64 pass, as each can be a column count. Above that, 128 passes as 2^7 and
        // 100 is refused. Which of the two meanings holds is settled by the first matrix line.
        if (at == 2 && !pointCount64_ && value > 64 && exponentOf(value) == 64 &&
            value != kAllOnes) {
            throw DirectionFileError(line, name + " = " + internal::quoteField(field) +
                                               " is neither a column count 1 to 64 nor a "
                                               "point count 2^k");
        }
        // readNetLine shifts by rows and by 64 - rows, which this range keeps defined.
        if (at == 3 && (value == 0 || value > kMaxTableLevels)) {
            throw DirectionFileError(
                line, name + " = " + internal::quoteField(field) + " is not between 1 and 64");
        }
        header_.push_back(value);
    }
}

// Reads the matrix of one dimension, with row 1 of each stored column in bit 63 whichever way the
// format writes it. The first such line also fixes the column count for the rest.
void DirectionReader::readNetLine(std::uint64_t line) {
    const auto& fields = fields_;
    const std::uint64_t dims = header_[1];
    const auto rows = static_cast<std::uint32_t>(header_[3]);
    if (netLines_ == dims) {
        throw DirectionFileError(
            line, "a matrix line past the " + std::to_string(dims) + " dimensions of the header");
    }
    if (netLines_ == 0) {
        // The column count, or the point count 2^k (2^64 written out, or as 2^64 - 1), told
        // apart by the line's length.
        const std::uint64_t said = header_[2];
        const std::uint64_t found = fields.size();
        const bool asColumns = !pointCount64_ && said == found;
        // A header value of 8 takes eight integers as a column count or three as 2^3. A value of
        // 2^64, or 2^64 - 1 in its place, takes 64.
        const bool asPoints =
            pointCount64_ || said == kAllOnes ? found == 64 : exponentOf(said) == found;
        if (found > 64 || (!asColumns && !asPoints)) {
            const std::string n = std::to_string(found);
            throw DirectionFileError(
                line, n + " columns on the first matrix line, but the header's column count " +
                          (pointCount64_ ? std::string(kTwoTo64) : std::to_string(said)) +
                          " is neither " + n + " nor 2^" + n +
                          (found > 64 ? " (a net has at most 64 columns)" : ""));
        }
        numbers_.netColumns_ = static_cast<std::uint32_t>(found);
        numbers_.netRows_ = rows;
        // The kept lines, up to a bound on what a header alone can make the reader take.
        numbers_.columns_.reserve(std::min<std::uint64_t>({dims, keep_, 1U << 16U}) * found);
    }
    const std::uint32_t columns = numbers_.netColumns_;
    if (fields.size() != columns) {
        throw DirectionFileError(line, "expected " + std::to_string(columns) +
                                           " columns, as on the first matrix line; found " +
                                           std::to_string(fields.size()));
    }
    // Lines past keep_ are still parsed and checked; just the storing is left out.
    const bool kept = netLines_ < keep_;
    for (std::size_t c = 0; c < columns; ++c) {
        const std::string name = "column " + std::to_string(c + 1);
        const std::uint64_t value = parseField(line, fields[c], name);
        // With 64 rows any word fits, and the shift would be undefined. With 3 rows, 7 passes and
        // 8 >> 3 = 1 is refused.
        if (rows < 64 && (value >> rows) != 0) {
            throw DirectionFileError(line, name + " = " + internal::quoteField(fields[c]) +
                                               " is not below 2^" + std::to_string(rows) +
                                               " (the header's row count)");
        }
        if (!kept) {
            continue;
        }
        std::uint64_t word = 0;
        if (format_->rowOne == RowOne::kHighBit) {
            // With 3 rows, 110 in binary is shifted by 61 and lands in bits 63 and 62, so row 1 is
            // the top bit.
            word = value << (64 - rows);
        } else {
            // Row 1 in bit 0: reversed, it lands in bit 63, row r in bit 64 - r.
            word = reverseBits(value);
        }
        numbers_.columns_.push_back(word);
    }
    ++netLines_;
    if (kept) {
        // Ends as the smaller of the header's dimension count and keep_, while netLines_ counts
        // each line read.
        numbers_.netDimensions_ = netLines_;
    }
}

// To be called once, after the last feed: it moves numbers_ out of the reader.
DirectionNumbers DirectionReader::finish() {
    if (bytes_ == 0) {
        throw DirectionFileError(1, "the header line is missing: the text is empty");
    }
    // A last line without a line feed is still in pending_ and has to be read before the counts
    // below are checked.
    if (!pending_.empty()) {
        readLine(pending_);
        pending_.clear();
    }
    // A net's header says how much must follow, so a text that was cut short is noticed here.
    // lines_ + 1 is the line where the next number or matrix was due.
    if (format_->header == FormatHeader::kNetNumbers) {
        const std::uint64_t line = lines_ + 1;
        if (header_.size() < 4) {
            throw DirectionFileError(line, "the text ends before " +
                                               std::string(kNetHeaderNames[header_.size()]) +
                                               " of the header");
        }
        if (netLines_ < header_[1]) {
            throw DirectionFileError(line, "the text ends after " + std::to_string(netLines_) +
                                               " of the header's " + std::to_string(header_[1]) +
                                               " dimensions");
        }
    }
    return std::move(numbers_);
}

DirectionNumbers DirectionReader::load(const std::filesystem::path& file,
                                       DirectionTextLimits limits, std::size_t readBytes,
                                       std::uint64_t keep) {
    try {
        const std::string name = quotedPath(pathBytes(file));
        // With an error_code, is_directory does not throw for a failed lookup but returns false,
        // and the open below then reports the reason.
        std::error_code ignored;
        if (std::filesystem::is_directory(file, ignored)) {
            // Said here: some systems refuse to open a folder without saying why.
            throw DirectionFileError(0, name + ": cannot be read: " + systemReason(EISDIR));
        }
        // An errno left by an earlier call would otherwise be taken as the reason for this one.
        errno = 0;
        const std::unique_ptr<std::FILE, FileCloser> in(openForReading(file));
        if (!in) {
            throw DirectionFileError(0, name + ": cannot be opened: " + systemReason(errno));
        }
        DirectionReader reader(limits, keep);
        // readBytes has to be at least 1: with an empty buffer, got < buffer.size() would never
        // hold and the loop would not end.
        std::vector<char> buffer(readBytes);
        while (true) {
            errno = 0;
            const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in.get());
            // Tested before feed, so the bytes of a failed read are not parsed and the read error
            // is the one reported.
            if (std::ferror(in.get()) != 0) {
                throw DirectionFileError(0, name + ": cannot be read: " + systemReason(errno));
            }
            reader.feed(std::string_view(buffer.data(), got));
            // fread gives less than it was asked for only at the end or on an error, and the error
            // is ruled out above. A file that fills the last buffer exactly takes one more read of
            // 0 bytes, which feed accepts.
            if (got < buffer.size()) {
                break;  // the end of the file
            }
        }
        return reader.finish();
    } catch (const std::bad_alloc&) {
        throw DirectionFileError(0, "out of memory while reading " + quotedPath(pathBytes(file)));
    }
}

// Takes the columns of one dimension after another, with row 1 in bit 63: column c of dimension d,
// both counted from 1, is words[(d - 1) * columns + c - 1]. This is the layout of columns_, not
// the one table returns, which goes level by level.
DirectionNumbers DirectionNumbers::fromColumns(std::span<const std::uint64_t> words,
                                               std::uint64_t dimCount, std::uint32_t columns,
                                               std::uint32_t rows) {
    if (dimCount == 0) {
        throw std::invalid_argument("a net needs at least one dimension");
    }
    if (columns == 0 || columns > kMaxTableLevels) {
        throw std::invalid_argument("a net has 1 to 64 columns, not " + std::to_string(columns));
    }
    if (rows == 0 || rows > kMaxTableLevels) {
        throw std::invalid_argument("a net has 1 to 64 rows, not " + std::to_string(rows));
    }
    // Division, since dimCount * columns could wrap around; columns is not 0 here.
    if (words.size() / columns != dimCount || words.size() % columns != 0) {
        throw std::invalid_argument(std::to_string(words.size()) + " words for " +
                                    std::to_string(dimCount) + " dimensions of " +
                                    std::to_string(columns) + " columns");
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        // The shift drops the digits that are allowed: with 3 rows, bits 63 to 61 may be set and
        // any lower bit is refused. 64 rows leave nothing to check.
        if (rows < 64 && (words[i] << rows) != 0) {
            throw std::invalid_argument("column " + std::to_string(i % columns + 1) +
                                        " of dimension " + std::to_string(i / columns + 1) +
                                        " has digits past its " + std::to_string(rows) + " rows");
        }
    }
    DirectionNumbers numbers;
    numbers.columns_.assign(words.begin(), words.end());
    numbers.netDimensions_ = dimCount;
    numbers.netColumns_ = columns;
    numbers.netRows_ = rows;
    return numbers;
}

const DirectionNumbers& DirectionNumbers::embedded() {
    // Built on the first call; the language makes this initialization run once even when threads
    // call together. Later calls return the same object.
    static const DirectionNumbers numbers = DirectionReader::fromEmbedded();
    return numbers;
}

DirectionNumbers DirectionNumbers::parse(std::string_view text, std::uint64_t dimensions) {
    // dimensions becomes the reader's keep: records past it are checked but not stored, so a fault
    // late in the text is still reported.
    DirectionReader reader({}, dimensions);
    reader.feed(text);
    return reader.finish();
}

DirectionNumbers DirectionNumbers::load(const std::filesystem::path& file,
                                        std::uint64_t dimensions) {
    return DirectionReader::load(file, {}, kDirectionReadBytes, dimensions);
}

// Returns m_1 to m_levels of one dimension: the record's own values first, then those that the
// recurrence of its polynomial gives. If levels is below the degree, the record's values are just
// cut off.
std::vector<std::uint64_t> DirectionNumbers::mValues(std::uint64_t dimension,
                                                     std::uint32_t levels) const {
    if (dimension == 0 || dimension > dimensionCount()) {
        throw std::invalid_argument("dimension " + std::to_string(dimension) +
                                    " is not between 1 and " + std::to_string(dimensionCount()));
    }
    if (levels > kMaxTableLevels) {
        throw std::invalid_argument("at most 64 levels, not " + std::to_string(levels));
    }
    if (isNet()) {
        throw std::invalid_argument("a net's matrices are given as columns, not m values");
    }
    // Each value starts as 1, which is already the answer for dimension 1.
    std::vector<std::uint64_t> m(levels, 1);
    if (dimension == 1) {
        return m;
    }
    const std::uint32_t s = degrees_[dimension - 2];
    const std::uint64_t a = coefficients_[dimension - 2];
    const std::uint64_t* init = initial_.data() + offsets_[dimension - 2];
    for (std::uint32_t k = 0; k < levels; ++k) {  // m[k] is m_(k+1)
        if (k < s) {
            m[k] = init[k];
            continue;
        }
        // Here k >= s, so s < 64 and every shift below is by less than 64.
        std::uint64_t value = m[k - s] ^ (m[k - s] << s);
        for (std::uint32_t j = 1; j < s; ++j) {
            if (((a >> (s - 1 - j)) & 1U) != 0) {
                // Bit s - 1 - j of a switches on the term m[k - j] * 2^j. With s = 3, a = 1 and
                // values 1, 3, 5, m_4 starts as 1 ^ 8 = 9; j = 1 is off, and j = 2 adds 3 << 2 =
                // 12, so m_4 = 9 ^ 12 = 5. The result stays odd and below 2^(k + 1), as the
                // record's values are.
                value ^= m[k - j] << j;
            }
        }
        m[k] = value;
    }
    return m;
}

// Lays the words out by level: rows[b * dimCount + k] is level b of dimensions[k]. The dimensions
// may come in any order and may repeat, since each is looked up by itself.
std::vector<std::uint64_t> DirectionNumbers::table(std::span<const std::uint64_t> dimensions,
                                                   std::uint32_t levels) const {
    if (dimensions.empty()) {
        throw std::invalid_argument("a table needs at least one dimension");
    }
    if (levels == 0 || levels > kMaxTableLevels) {
        throw std::invalid_argument("a table has 1 to 64 levels, not " + std::to_string(levels));
    }
    const std::size_t dimCount = dimensions.size();
    std::vector<std::uint64_t> rows(dimCount * levels);
    if (isNet()) {
        for (std::size_t k = 0; k < dimCount; ++k) {
            const std::uint64_t d = dimensions[k];
            if (d == 0 || d > netDimensions_) {
                throw std::invalid_argument("dimension " + std::to_string(d) +
                                            " is not between 1 and " +
                                            std::to_string(netDimensions_));
            }
            const std::uint64_t* column = columns_.data() + (d - 1) * netColumns_;
            // Net columns already have row 1 in bit 63 and are copied as they are. Levels past the
            // net's columns keep the zeros the vector was made with.
            for (std::uint32_t b = 0; b < levels && b < netColumns_; ++b) {
                rows[b * dimCount + k] = column[b];
            }
        }
        return rows;
    }
    for (std::size_t k = 0; k < dimCount; ++k) {
        // mValues checks the range of the dimension, so this branch has no check of its own.
        const auto m = mValues(dimensions[k], levels);
        for (std::uint32_t b = 0; b < levels; ++b) {
            // m_(b+1) has at most b + 1 bits, so the shift loses none. For b = 2, m_3 = 5 is
            // shifted by 61 and sets bits 63 and 61.
            rows[b * dimCount + k] = m[b] << (63 - b);
        }
    }
    return rows;
}

std::vector<std::uint64_t> DirectionNumbers::table(std::uint64_t dimCount,
                                                   std::uint32_t levels) const {
    // Checked before the vector below is made, so a huge dimCount is refused as an argument and
    // not by a failed allocation.
    if (dimCount == 0 || dimCount > dimensionCount()) {
        throw std::invalid_argument("a table of " + std::to_string(dimCount) +
                                    " dimensions: the numbers cover 1 to " +
                                    std::to_string(dimensionCount()));
    }
    std::vector<std::uint64_t> dimensions(dimCount);
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        // Dimensions count from 1, so the first dimCount of them are 1 to dimCount.
        dimensions[k] = k + 1;
    }
    return table(dimensions, levels);
}

}  // namespace sobol
