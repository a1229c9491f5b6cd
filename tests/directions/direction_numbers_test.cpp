// Reading direction numbers and building tables from them.
#include "directions/direction_numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using sobol::DirectionFileError;
using sobol::DirectionNumbers;
using Words = std::vector<std::uint64_t>;

constexpr const char* kHeader = "d       s       a       m_i\n";

// The message of the error that parsing `text` throws, or "" if it parses.
std::string parseError(const std::string& text, std::uint64_t* line = nullptr) {
    try {
        (void)DirectionNumbers::parse(text);
    } catch (const DirectionFileError& e) {
        if (line != nullptr) {
            *line = e.line();
        }
        return e.what();
    }
    return "";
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
        const char* body;  // the lines after the header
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::uint64_t line = 0;
        EXPECT_EQ(parseError(kHeader + std::string(c.body), &line), c.message);
        EXPECT_EQ(line, c.line);
    }
}

TEST(DirectionFiles, LoadNamesAFileThatCannotBeRead) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    for (const std::string& path : {std::string("no/such/directions.txt"), folder}) {
        try {
            (void)DirectionNumbers::load(path);
            ADD_FAILURE() << "expected an error for " << path;
        } catch (const DirectionFileError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(path + ": ", 0), 0U) << e.what();
            EXPECT_EQ(e.line(), 0U);
        }
    }
}

}  // namespace
