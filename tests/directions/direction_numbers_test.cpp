// Reading direction numbers and building tables from them.
#include "directions/direction_numbers.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "directions/internal/direction_reader.hpp"
#include "directions/quoted_path.hpp"

namespace {

using sobol::DirectionFileError;
using sobol::DirectionNumbers;
using Words = std::vector<std::uint64_t>;
using namespace std::string_view_literals;

constexpr const char* kHeader = "d       s       a       m_i\n";

// What a refusal adds when line 1 names no format and the text fails before its first record.
const std::string kAssumed =
    " (read as joekuo, since line 1 names no format: '# soboljk', '# sobol', '# dnet' or "
    "'# dnetup' on line 1 names another)";

// The message of the DirectionFileError that `read` throws, or "" if it reads.
template <class Read>
std::string errorOf(Read read, std::uint64_t* line = nullptr) {
    try {
        (void)read();
    } catch (const DirectionFileError& e) {
        if (line != nullptr) {
            *line = e.line();
        }
        return e.what();
    }
    return "";
}

std::string parseError(const std::string& text, std::uint64_t* line = nullptr) {
    return errorOf([&] { return DirectionNumbers::parse(text); }, line);
}

// Reads `text` in pieces of `piece` bytes under `limits`.
DirectionNumbers readInPieces(std::string_view text, std::size_t piece,
                              sobol::DirectionTextLimits limits = {}) {
    sobol::DirectionReader reader(limits);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.feed(text.substr(at, piece));
    }
    return reader.finish();
}

TEST(EmbeddedDirections, CoverDimensionsOneTo21201) {
    EXPECT_EQ(DirectionNumbers::embedded().dimensionCount(), 21201U);
}

TEST(EmbeddedDirections, MatchThePublishedValues) {
    const auto& numbers = DirectionNumbers::embedded();
    // Dimension 1 has every m_k = 1; dimension 3 (s = 2, a = 1, m = 1 3) continues by the
    // recurrence m_k = 2 m_(k-1) ^ 4 m_(k-2) ^ m_(k-2).
    EXPECT_EQ(numbers.mValues(1, 64), Words(64, 1));
    EXPECT_EQ(numbers.mValues(3, 8), (Words{1, 3, 3, 9, 29, 23, 71, 197}));
    // The last line of the data file: 21201 18 131059 1 1 7 11 15 ...
    const Words last = numbers.mValues(21201, 5);
    EXPECT_EQ(last, (Words{1, 1, 7, 11, 15}));
}

TEST(EmbeddedDirections, EqualTheParsedDataFile) {
    // The embedded words are generated from this file by the build; the parser checks every
    // value of it.
    EXPECT_TRUE(DirectionNumbers::load(SOBOL_DIRECTIONS_FILE) == DirectionNumbers::embedded());
}

TEST(EmbeddedDirections, EveryMIsOddAndBelowTwoToTheK) {
    // Holds for the initial values by the file's contract and for the rest by the recurrence;
    // over all 64 levels it exercises the recurrence of every degree in the file.
    const auto& numbers = DirectionNumbers::embedded();
    for (std::uint64_t d = 1; d <= numbers.dimensionCount(); ++d) {
        const Words m = numbers.mValues(d, 64);
        for (std::uint32_t k = 1; k <= 64; ++k) {
            const std::uint64_t value = m[k - 1];
            const bool ok = (value & 1U) == 1 && (k == 64 || (value >> k) == 0);
            if (!ok) {
                FAIL() << "dimension " << d << ": m_" << k << " = " << value;
            }
        }
    }
}

TEST(DirectionTables, RowBHoldsMShiftedToTheTop) {
    const auto& numbers = DirectionNumbers::embedded();
    const Words table = numbers.table(3, 64);
    ASSERT_EQ(table.size(), 3U * 64U);
    const Words m1 = numbers.mValues(1, 64);
    const Words m2 = numbers.mValues(2, 64);
    const Words m3 = numbers.mValues(3, 64);
    for (std::uint32_t b = 0; b < 64; ++b) {
        SCOPED_TRACE("level " + std::to_string(b));
        EXPECT_EQ(table[b * 3 + 0], m1[b] << (63 - b));
        EXPECT_EQ(table[b * 3 + 1], m2[b] << (63 - b));
        EXPECT_EQ(table[b * 3 + 2], m3[b] << (63 - b));
    }
    EXPECT_EQ(table[0], std::uint64_t{1} << 63);  // level 0 is 0.5 in every dimension
    EXPECT_EQ(table[std::size_t{63} * 3], 1U);    // level 63 of dimension 1 is the lowest bit
}

TEST(DirectionTables, ListedDimensionsPickColumns) {
    const auto& numbers = DirectionNumbers::embedded();
    const Words all = numbers.table(21201, 4);
    const Words picked = numbers.table(Words{21201, 3, 3}, 4);
    for (std::uint32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(picked[b * 3 + 0], all[b * 21201 + 21200]);
        EXPECT_EQ(picked[b * 3 + 1], all[b * 21201 + 2]);
        EXPECT_EQ(picked[b * 3 + 2], all[b * 21201 + 2]);
    }
}

TEST(DirectionTables, RejectSizesOutsideTheNumbers) {
    const auto& numbers = DirectionNumbers::embedded();
    EXPECT_THROW((void)numbers.table(0, 10), std::invalid_argument);
    EXPECT_THROW((void)numbers.table(21202, 10), std::invalid_argument);
    EXPECT_THROW((void)numbers.table(2, 0), std::invalid_argument);
    EXPECT_THROW((void)numbers.table(2, 65), std::invalid_argument);
    EXPECT_THROW((void)numbers.table(Words{}, 10), std::invalid_argument);
    EXPECT_THROW((void)numbers.table(Words{1, 0}, 10), std::invalid_argument);
    EXPECT_THROW((void)numbers.mValues(21202, 1), std::invalid_argument);
    EXPECT_EQ(numbers.table(21201, 64).size(), 21201U * 64U);
}

TEST(DirectionFiles, ReadLinesInAnyWhiteSpace) {
    // Tabs, runs of spaces, trailing blanks, CRLF, blank lines and no final newline.
    const std::string text = std::string(kHeader) +
                             "2\t1\t0\t1 \r\n"
                             "\n"
                             "3  2  1  1  3\r\n"
                             "   \n"
                             "4 3 1 1 3 1";
    const auto numbers = DirectionNumbers::parse(text);
    ASSERT_EQ(numbers.dimensionCount(), 4U);
    const auto& embedded = DirectionNumbers::embedded();
    for (std::uint64_t d = 1; d <= 4; ++d) {
        EXPECT_EQ(numbers.mValues(d, 64), embedded.mValues(d, 64)) << "dimension " << d;
    }
}

TEST(DirectionFiles, AHeaderAloneGivesDimensionOne) {
    EXPECT_EQ(DirectionNumbers::parse(kHeader).dimensionCount(), 1U);
    EXPECT_EQ(parseError(""), "line 1: the header line is missing: the text is empty");
}

TEST(DirectionFiles, DegreeSixtyFourUsesInitialValuesOnly) {
    std::string line = "2 64 0";
    for (int k = 1; k <= 64; ++k) {
        line += " 1";
    }
    const auto numbers = DirectionNumbers::parse(kHeader + line);
    EXPECT_EQ(numbers.mValues(2, 64), Words(64, 1));
}

TEST(DirectionFiles, RejectMalformedLinesWithLineAndReason) {
    struct Case {
        std::string_view body;  // the lines after the header
        std::uint64_t line;
        const char* message;
    };
    const Case cases[] = {
        {"2 1\n", 2, "line 2: expected the fields d s a m_1 ... m_s, found 2 fields"},
        {"2\n", 2, "line 2: expected the fields d s a m_1 ... m_s, found 1 field"},
        {"2 2 1 1\n", 2, "line 2: expected s = 2 values m_i, found 1"},
        {"2 1 0 1 1\n", 2, "line 2: expected s = 1 values m_i, found 2"},
        {"2 1 0\n", 2, "line 2: expected s = 1 values m_i, found 0"},
        {"2 1 x 1\n", 2, "line 2: a = 'x' is not a whole number"},
        {"2 1 0 1.5\n", 2, "line 2: m_1 = '1.5' is not a whole number"},
        {"2 1 0 -1\n", 2, "line 2: m_1 = '-1' is not a whole number"},
        {"2 1 0 0x1\n", 2, "line 2: m_1 = '0x1' is not a whole number"},
        {"two 1 0 1\n", 2, "line 2: d = 'two' is not a whole number"},
        {"2 1 0 18446744073709551617\n", 2,
         "line 2: m_1 = '18446744073709551617' is not below 2^64"},
        {"2 2 1 1 2\n", 2, "line 2: m_2 = 2 is even"},
        {"2 2 1 1 5\n", 2, "line 2: m_2 = 5 is not below 2^2"},
        {"2 1 0 3\n", 2, "line 2: m_1 = 3 is not below 2^1"},
        {"2 2 2 1 3\n", 2, "line 2: a = 2 does not fit in s - 1 = 1 bits"},
        {"2 1 1 1\n", 2, "line 2: a = 1 does not fit in s - 1 = 0 bits"},
        {"2 0 0\n", 2, "line 2: degree s = 0 is not between 1 and 64"},
        {"2 65 0 1\n", 2, "line 2: degree s = 65 is not between 1 and 64"},
        {"3 1 0 1\n", 2, "line 2: dimension 3 is out of order: expected dimension 2"},
        {"1 1 0 1\n", 2, "line 2: dimension 1 is out of order: expected dimension 2"},
        // A fault after good lines, past a blank line, keeps the file's own line number.
        {"2 1 0 1\n\n2 1 0 1\n", 4, "line 4: dimension 2 is out of order: expected dimension 3"},
        {"2 1 0 1\n3 2 1 1 3\n4 3 1 1 3 9\n", 4, "line 4: m_3 = 9 is not below 2^3"},
        // A field is quoted with its control and non-ASCII bytes escaped.
        {"2 1 0 \x1b]0;owned\x07\x1b[2J\n", 2,
         "line 2: m_1 = '\\x1b]0;owned\\x07\\x1b[2J' is not a whole number"},
        {"2 1 \xff\xfe\x01\x7f 1\n", 2, "line 2: a = '\\xff\\xfe\\x01\\x7f' is not a whole number"},
        {"2\x00 1 0 1\n"sv, 2, "line 2: d = '2\\x00' is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.body));
        std::uint64_t line = 0;
        // A fault in the first record (line 2) says which format was assumed; a later one, once
        // a record has read, does not.
        EXPECT_EQ(parseError(kHeader + std::string(c.body), &line),
                  c.message + (c.line == 2 ? kAssumed : ""));
        EXPECT_EQ(line, c.line);
        // A line 1 that names the format leaves nothing assumed.
        EXPECT_EQ(parseError("# joekuo\n" + std::string(c.body)), c.message);
    }
}

TEST(DirectionFiles, AHugeFieldIsQuotedShort) {
    const std::string digits(1'000'000, '3');
    EXPECT_EQ(parseError(kHeader + ("2 1 0 " + digits)),
              "line 2: m_1 = '" + std::string(32, '3') + "'... (1000000 bytes) is not below 2^64" +
                  kAssumed);
}

TEST(DirectionFiles, RefuseAFileWithoutItsHeaderLine) {
    // Line 1 is skipped, whatever it holds, unless it is the record of dimension 2: then the
    // header is missing and the set would silently start at dimension 3.
    const std::string refused =
        "line 1: this line holds the record of dimension 2, but line 1 is the header line "
        "(such as 'd s a m_i'): the records start on line 2" +
        kAssumed;
    struct Case {
        const char* text;
        const char* message;  // "" when the text reads
    };
    const Case cases[] = {
        {"2 1 0 1\n3 2 1 1 3\n", refused.c_str()},
        {"2\t1\t0\t1 \r\n", refused.c_str()},
        {"2 2 1 1\n", refused.c_str()},  // a record of dimension 2 even if a bad one
        {"d s a m_i\n2 1 0 1\n", ""},
        {"2 1\n2 1 0 1\n", ""},        // too few fields for a record
        {"1 1 0 1\n2 1 0 1\n", ""},    // dimension 1 has no record
        {"3 2 1 1 3\n2 1 0 1\n", ""},  // nor is a record of dimension 3 first
        {"2 1 0 one\n2 1 0 1\n", ""},  // nor is a line that is not all numbers
        {"\n2 1 0 1\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseError(c.text), c.message);
    }
}

TEST(DirectionFiles, RefuseALineOrATextPastTheBound) {
    // The real line bound: a record padded to exactly 1 MiB reads, one byte more does not.
    const std::string record = "2 1 0 1";
    const std::string padded = record + std::string(sobol::kMaxDirectionLineBytes - 7, ' ');
    EXPECT_EQ(DirectionNumbers::parse(kHeader + padded + "\n" + "3 2 1 1 3").dimensionCount(), 3U);
    std::uint64_t line = 0;
    EXPECT_EQ(parseError(kHeader + padded + " \n", &line), "line 2: the line is longer than 1 MiB");
    EXPECT_EQ(line, 2U);
    EXPECT_EQ(parseError(std::string(sobol::kMaxDirectionLineBytes + 1, '#')),
              "line 1: the line is longer than 1 MiB");

    // Small bounds show where each one cuts: 9 bytes a line, 24 bytes in all.
    const sobol::DirectionTextLimits limits{9, 24};
    const std::string nineNewlines(9, '\n');
    const std::string outOfOrder =
        "line 2: dimension 3 is out of order: expected dimension 2" + kAssumed;
    struct Case {
        std::string text;
        std::string message;  // "" when the text reads
    };
    const Case cases[] = {
        {"header\n2 1 0 1\n3 2 1 1 3", ""},  // 24 bytes, the last line 9 bytes long
        {"header\n2 1 0 1\n3 2 1 1 3\n", "line 3: the text goes on past 24 bytes"},
        {"header\n2 1 0 1\n" + nineNewlines, ""},
        {"header\n2 1 0 1\n" + nineNewlines + "\n", "line 12: the text goes on past 24 bytes"},
        {"header\n2 1 0 1   \n", "line 2: the line is longer than 9 bytes"},
        {"header!!!!\n", "line 1: the line is longer than 9 bytes"},
        {"\n\n\n\n\n1234567890", "line 6: the line is longer than 9 bytes"},
        // A fault on a line within the bounds is found first.
        {"header\n3 1 0 1\n" + nineNewlines + "\n", outOfOrder},
        {"header\n3 1 0 1\n1234567890", outOfOrder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
            EXPECT_EQ(errorOf([&] { return readInPieces(c.text, piece, limits); }), c.message)
                << "in pieces of " << piece;
        }
    }
}

TEST(DirectionFiles, TextInPiecesReadsAsTheWhole) {
    // Every cut of a line between two pieces, on good texts and on faults.
    const std::string texts[] = {
        std::string(kHeader) + "2\t1\t0\t1 \r\n\n3  2  1  1  3\r\n   \n4 3 1 1 3 1",
        std::string(kHeader) + "2 1 0 1\n3 2 1 1 3\n4 3 1 1 3 9\n",
        std::string(kHeader) + "2 1 0 1\n3 2 1 1 3\n4 3 1 1 3\n",
        "2 1 0 1\n3 2 1 1 3\n",
        "\n",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const std::string wholeError = parseError(text);
        for (std::size_t piece = 1; piece <= text.size(); ++piece) {
            if (wholeError.empty()) {
                EXPECT_TRUE(readInPieces(text, piece) == DirectionNumbers::parse(text)) << piece;
            } else {
                EXPECT_EQ(errorOf([&] { return readInPieces(text, piece); }), wholeError) << piece;
            }
        }
    }
    // The shipped file, read 7 bytes at a time.
    EXPECT_TRUE(sobol::DirectionReader::load(SOBOL_DIRECTIONS_FILE, {}, 7) ==
                DirectionNumbers::embedded());
}

TEST(DirectionFiles, LoadGivesTheSystemsReason) {
    const auto reason = [](int error) { return std::generic_category().message(error); };
    const std::string folder = std::filesystem::temp_directory_path().string();
    struct Case {
        std::string path;
        std::string message;
    };
    std::vector<Case> cases = {
        {"no/such/directions.txt", "'no/such/directions.txt': cannot be opened: " + reason(ENOENT)},
        {folder, "'" + folder + "': cannot be read: " + reason(EISDIR)},
    };
#if defined(__linux__)
    // A file that opens but fails at the first read is not an empty text; an endless one stops
    // at the line bound.
    cases.push_back({"/proc/self/mem", "'/proc/self/mem': cannot be read: " + reason(EIO)});
    cases.push_back({"/dev/zero", "line 1: the line is longer than 1 MiB"});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(errorOf([&] { return DirectionNumbers::load(c.path); }), c.message);
    }
}

TEST(DirectionFiles, NamesInMessagesShowNoTerminalCodes) {
    struct Case {
        std::string_view name;
        const char* quoted;
    };
    const Case cases[] = {
        {"nets/net.txt", "'nets/net.txt'"},
        {"", "''"},
        {"C:\\nets\\it's.txt", "'C:\\nets\\it\\x27s.txt'"},
        {"donn\xc3\xa9"
         "es/\xe7\xbd\x91.txt",
         "'donn\xc3\xa9"
         "es/\xe7\xbd\x91.txt'"},  // UTF-8 kept
        // Controls: C0, DEL, and C1 (U+009B, the one-byte CSI) in UTF-8.
        {"a\x1b]0;owned\x07\x1b[2Jb\x7f\n\r\t",
         "'a\\x1b]0;owned\\x07\\x1b[2Jb\\x7f\\x0a\\x0d\\x09'"},
        {"\xc2\x9b"
         "31m",
         "'\\xc2\\x9b31m'"},
        {"x\x00y"sv, "'x\\x00y'"},
        // Marks that reorder or hide text: U+202E, U+2066, U+200B, U+FEFF.
        {"a\xe2\x80\xaetxt.exe", "'a\\xe2\\x80\\xaetxt.exe'"},
        {"\xe2\x81\xa6\xe2\x80\x8b\xef\xbb\xbf", "'\\xe2\\x81\\xa6\\xe2\\x80\\x8b\\xef\\xbb\\xbf'"},
        // Bytes that are not UTF-8: a lone C1 byte, a cut sequence, an overlong form, a
        // surrogate.
        {"\x9b"
         "2J",
         "'\\x9b2J'"},
        {"\xe7\xbd", "'\\xe7\\xbd'"},
        {"\xc0\xaf", "'\\xc0\\xaf'"},
        {"\xed\xa0\x80", "'\\xed\\xa0\\x80'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sobol::quotedPath(c.name), c.quoted);
    }
    // The reader's own messages name the file so (the system's reason differs: Windows takes
    // no such name at all).
    const std::string name = "no such \x1b[2J.txt";
    const std::string opened = "'no such \\x1b[2J.txt': cannot be opened: ";
    EXPECT_EQ(errorOf([&] { return DirectionNumbers::load(name); }).substr(0, opened.size()),
              opened);
}

}  // namespace
