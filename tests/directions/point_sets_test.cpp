// Nets and sequences from the standard formats, and their interlacing.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "directions/direction_formats.hpp"
#include "directions/direction_numbers.hpp"
#include "directions/interlacing.hpp"
#include "kernels/interlacing.hpp"
#include "kernels/point_kernels.hpp"
#include "tests/support/direct_point.hpp"

namespace {

using sobol::DirectionFileError;
using sobol::DirectionNumbers;
using Words = std::vector<std::uint64_t>;

std::string readText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The matrix lines of a dnet file, read here without the library: every line that does not
// start with '#' and has more than one field, as integers.
std::vector<Words> matrixLines(const std::string& text) {
    std::vector<Words> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line.substr(0, line.find('#')));
        Words values;
        for (std::uint64_t v = 0; fields >> v;) {
            values.push_back(v);
        }
        if (values.size() > 1) {
            lines.push_back(values);
        }
    }
    return lines;
}

// Coordinate j of the point of `code`: the XOR of the columns of the set bits, r-bit integers
// with row 1 leading, moved to the top of the word.
std::uint64_t directCoordinate(const Words& columns, unsigned rows, std::uint64_t code) {
    std::uint64_t x = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (((code >> c) & 1U) != 0) {
            x ^= columns[c];
        }
    }
    return x << (64 - rows);
}

// The message of the DirectionFileError that `read` throws, or "" if it reads.
template <class Read>
std::string errorOf(Read read) {
    try {
        (void)read();
    } catch (const DirectionFileError& e) {
        return e.what();
    }
    return "";
}

std::string parseError(const std::string& text) {
    return errorOf([&] { return DirectionNumbers::parse(text); });
}

TEST(PublishedNets, PointsUpToTheLastAreTheXorOfTheMatrixColumns) {
    // A Niederreiter-Xing net and an interlaced one of order 2; both headers give the point
    // count 2^k. The first and the last 2^12 points in both orders, whole blocks against the
    // direct point.
    struct Net {
        const char* file;
        std::uint64_t dims;
        std::uint32_t columns;
        std::uint32_t rows;
    };
    for (const Net& published :
         {Net{"mps.nx_b2_m30_s8_Cs.txt", 8, 30, 30}, Net{"mps.nx_s5_alpha2_m32.txt", 5, 32, 32}}) {
        const std::string file = std::string(SOBOL_TEST_NETS_DIR "/") + published.file;
        SCOPED_TRACE(file);
        const std::vector<Words> columns = matrixLines(readText(file));
        ASSERT_EQ(columns.size(), published.dims);
        const DirectionNumbers net = DirectionNumbers::load(file);
        ASSERT_TRUE(net.isNet());
        EXPECT_EQ(net.dimensionCount(), published.dims);
        EXPECT_EQ(net.columnCount(), published.columns);
        EXPECT_EQ(net.rowCount(), published.rows);
        const std::uint64_t dims = published.dims;
        const Words table = net.table(dims, sobol::kMaxLevels);
        const std::uint64_t n = 4096;
        const std::uint64_t last = (std::uint64_t{1} << published.columns) - 1;
        for (const bool gray : {true, false}) {
            for (const std::uint64_t first : {std::uint64_t{0}, last + 1 - n}) {
                Words block(n * dims, 0);
                sobol::stridedRun(first, 0, n, dims, table.data(), gray, block.data());
                for (std::uint64_t i = 0; i < n; ++i) {
                    const std::uint64_t index = first + i;
                    const std::uint64_t code = gray ? sobol::grayCode(index) : index;
                    for (std::uint64_t k = 0; k < dims; ++k) {
                        ASSERT_EQ(block[i + k * n],
                                  directCoordinate(columns[k], published.rows, code))
                            << "gray " << gray << " index " << index << " dimension " << k + 1;
                    }
                }
            }
        }
        // The table has no rows past the net's columns.
        for (std::uint64_t b = published.columns; b < sobol::kMaxLevels; ++b) {
            for (std::uint64_t k = 0; k < dims; ++k) {
                EXPECT_EQ(table[b * dims + k], 0U);
            }
        }
    }
}

// A small net written out in a format, from r-bit columns.
std::string netText(const char* format, const std::string& third, unsigned rows,
                    const std::vector<Words>& columns) {
    std::string text = std::string("# ") + format + "\n# a comment line\n2 # base\n" +
                       std::to_string(columns.size()) + "  # dimensions\n" + third + "\n" +
                       std::to_string(rows) + "\n";
    for (const Words& line : columns) {
        for (const std::uint64_t v : line) {
            text += std::to_string(v) + " ";
        }
        text += "\n";
    }
    return text;
}

std::uint64_t reversed(std::uint64_t v, unsigned bits) {
    std::uint64_t r = 0;
    for (unsigned b = 0; b < bits; ++b) {
        r |= ((v >> b) & 1U) << (bits - 1 - b);
    }
    return r;
}

TEST(NetFormats, DnetAndDnetupAndBothColumnCountsReadAlike) {
    const unsigned rows = 12;
    std::mt19937_64 random(19);
    std::vector<Words> columns(3, Words(10));
    std::vector<Words> up = columns;
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t c = 0; c < 10; ++c) {
            columns[j][c] = random() >> (64 - rows);
            up[j][c] = reversed(columns[j][c], rows);
        }
    }
    const DirectionNumbers net = DirectionNumbers::parse(netText("dnet", "10", rows, columns));
    EXPECT_EQ(net.columnCount(), 10U);
    EXPECT_TRUE(DirectionNumbers::parse(netText("dnet", "1024 # 2^10 points", rows, columns)) ==
                net);
    EXPECT_TRUE(DirectionNumbers::parse(netText("dnetup", "10", rows, up)) == net);
    // The format's name in capitals, or after a byte-order mark, names the same format.
    for (const char* name : {"DNET", "DNet"}) {
        EXPECT_TRUE(DirectionNumbers::parse(netText(name, "10", rows, columns)) == net) << name;
    }
    EXPECT_TRUE(DirectionNumbers::parse("\xEF\xBB\xBF" + netText("dnet", "10", rows, columns)) ==
                net);
    Words words;
    for (const Words& line : columns) {
        for (const std::uint64_t v : line) {
            words.push_back(v << (64 - rows));
        }
    }
    EXPECT_TRUE(DirectionNumbers::fromColumns(words, 3, 10, rows) == net);
    // Row 1 leads: the first column of dimension 1 is the word of table row 0.
    EXPECT_EQ(net.table(1, 10)[0], columns[0][0] << (64 - rows));
}

TEST(NetFormats, SobolFormatsReadAsTheEmbeddedSet) {
    // The first records of the data file, as soboljk (records only) and as sobol (m values).
    std::istringstream data(readText(SOBOL_DIRECTIONS_FILE));
    std::string line;
    std::getline(data, line);  // the header line
    std::string soboljk = "# soboljk\n# from the data file\nd s a m_i\n";
    std::string sobol = "#sobol\n";
    const std::uint64_t dims = 40;
    for (std::uint64_t d = 2; d <= dims && std::getline(data, line); ++d) {
        soboljk += line + "\n";
        std::istringstream fields(line);
        std::string skip;
        fields >> skip >> skip >> skip;
        for (std::string m; fields >> m;) {
            sobol += m + " ";
        }
        sobol += "# dimension " + std::to_string(d) + "\n";
    }
    const Words expected = DirectionNumbers::embedded().table(dims, 64);
    for (const std::string& text : {soboljk, sobol}) {
        const DirectionNumbers numbers = DirectionNumbers::parse(text);
        EXPECT_FALSE(numbers.isNet());
        ASSERT_EQ(numbers.dimensionCount(), dims);
        EXPECT_EQ(numbers.table(dims, 64), expected);
    }
}

TEST(NetFormats, MalformedFilesAreRefusedWithTheirLineAndField) {
    const std::string header = "# dnet\n2\n2\n3\n4\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"# dnet\n3 # base\n", "line 2: the base = '3' is not 2"},
        {"# dnet\n2\n2\n3\n65\n", "line 5: the row count = '65' is not between 1 and 64"},
        {"# dnet\n2\n2\n3\n0\n", "line 5: the row count = '0' is not between 1 and 64"},
        {"# dnet\n2\n0\n", "line 3: the dimension count = '0'"},
        {"# dnet\n2\n2\n100\n", "line 4: the column count = '100' is neither"},
        // 0 is no column count, not even with 64 columns after it (as if 2^64 points).
        {"# dnet\n2\n1\n0\n1\n" + std::string(64, '1'),
         "line 4: the column count = '0': a net has 1 to 64 columns (2^1 to 2^64 points)"},
        {"# dnet\n2 1 000 1\n", "line 2: the column count = '000': a net has 1 to 64 columns"},
        // 2^64 - 1 stands for 2^64 points only: 64 columns.
        {"# dnet\n2\n1\n18446744073709551615\n1\n1 1 1\n",
         "line 6: 3 columns on the first matrix line, but the header's column count "
         "18446744073709551615 is neither 3 nor 2^3"},
        {header + "1 2 3\n1 2\n",
         "line 7: expected 3 columns, as on the first matrix line; "
         "found 2"},
        {header + "1 2 16\n", "line 6: column 3 = '16' is not below 2^4"},
        {header + "1 2\n",
         "line 6: 2 columns on the first matrix line, but the header's "
         "column count 3 is neither 2 nor 2^2"},
        {header + "1 2 x\n", "line 6: column 3 = 'x' is not a whole number"},
        {header + "1 2 3\n", "line 7: the text ends after 1 of the header's 2 dimensions"},
        {header + "1 2 3\n1 2 3\n1 2 3\n", "line 8: a matrix line past the 2 dimensions"},
        {"# dnet\n2\n2\n", "line 4: the text ends before the column count"},
        {"# dnet\n2 2 3 4 5\n", "line 2: the header has 4 numbers"},
        {"# sobol\n1\n1 3\n1 3\n", "line 4: expected s = 3 values m_i, found 2"},
        {"# sobol\n1\n1 2\n", "line 3: m_2 = 2 is even"},
        {"# soboljk\n2 1 0 1\n4 2 1 1 3\n", "line 3: dimension 4 is out of order"},
        // Column names before the first record are skipped; a line of words after it is not.
        {"# soboljk\nd s a m_i\n2 1 0 1\nd s a m_i\n3 2 1 1 3\n",
         "line 4: 'd' is not a whole number: a line of words (column names) may come before the "
         "first record only"},
        {"# soboljk\n2 1 0 1\n3 2 1 1 3\nend\n", "line 4: 'end' is not a whole number"},
        // A net without the line that names its format is read as joekuo, and the refusal
        // says so.
        {"2 # base\n1 # dimensions\n2 # columns\n4 # rows\n1 2\n",
         "line 2: s = '#' is not a whole number (read as joekuo, since line 1 names no format: "
         "'# soboljk', '# sobol', '# dnet' or '# dnetup' on line 1 names another)"},
    };
    for (const Case& c : cases) {
        const std::string error = parseError(c.text);
        EXPECT_NE(error.find(c.message), std::string::npos) << "text:\n"
                                                            << c.text << "\nerror: " << error;
    }
}

// Random r-bit columns of `dims` dimensions as 64-bit words (row 1 in bit 63).
Words randomColumns(std::uint64_t dims, std::uint32_t columns, std::uint32_t rows,
                    std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Words words(dims * columns);
    for (auto& w : words) {
        w = rows == 64 ? random() : random() & ~(~std::uint64_t{0} >> rows);
    }
    return words;
}

// The header numbers of a net's text: the numbers before the first line of several fields.
Words headerNumbers(const std::string& text) {
    Words numbers;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line) && numbers.size() < 4;) {
        std::istringstream fields(line.substr(0, line.find('#')));
        for (std::uint64_t v = 0; fields >> v;) {
            numbers.push_back(v);
        }
    }
    return numbers;
}

TEST(NetFormats, WrittenNetsGiveThePointCountAndReadBackAsTheSameNet) {
    // Every column count from 1 to 64 at several row counts, in both writable formats: the
    // header's third number is 2^k (2^64 - 1 for 64 columns), and the text reads back as the
    // net, as do the same text with the column count k, and with 2^64 written out for k = 64.
    for (const std::uint32_t columns : {1U, 2U, 17U, 30U, 52U, 53U, 63U, 64U}) {
        for (const std::uint32_t rows : {1U, 31U, 64U}) {
            const std::uint64_t dims = 3;
            const Words words = randomColumns(dims, columns, rows, columns * 100 + rows);
            const DirectionNumbers net = DirectionNumbers::fromColumns(words, dims, columns, rows);
            for (const sobol::DirectionFormatKind& kind : sobol::kDirectionFormats) {
                if (!kind.writable) {
                    continue;
                }
                SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(columns) +
                             " columns, " + std::to_string(rows) + " rows");
                std::ostringstream out;
                sobol::writeNetFile(out, kind.format, net.table(dims, columns), dims, columns,
                                    rows);
                const std::string text = out.str();
                ASSERT_EQ(text.rfind("# " + std::string(kind.name) + "\n", 0), 0U);
                const Words header = headerNumbers(text);
                const std::uint64_t points =
                    columns == 64 ? ~std::uint64_t{0} : std::uint64_t{1} << columns;
                EXPECT_EQ(header, (Words{2, dims, points, rows}));
                EXPECT_TRUE(DirectionNumbers::parse(text) == net);
                const std::string third = "\n" + std::to_string(points) + " # points";
                const std::size_t at = text.find(third);
                ASSERT_NE(at, std::string::npos);
                std::string byColumns = text;
                byColumns.replace(at, third.size(), "\n" + std::to_string(columns) + " #");
                EXPECT_TRUE(DirectionNumbers::parse(byColumns) == net);
                if (columns == 64) {
                    std::string written = text;
                    written.replace(at, third.size(), "\n18446744073709551616 #");
                    EXPECT_TRUE(DirectionNumbers::parse(written) == net);
                }
            }
        }
    }
    // What cannot be written is refused.
    const Words table(6, 0);
    std::ostringstream out;
    EXPECT_THROW(sobol::writeNetFile(out, sobol::DirectionFormat::kSobol, table, 2, 3, 8),
                 std::invalid_argument);
    EXPECT_THROW(sobol::writeNetFile(out, sobol::DirectionFormat::kDnet, table, 2, 4, 8),
                 std::invalid_argument);
    EXPECT_THROW(sobol::writeNetFile(out, sobol::DirectionFormat::kDnet, table, 2, 3, 65),
                 std::invalid_argument);
    EXPECT_EQ(out.str(), "");
}

TEST(PublishedNets, RewrittenTheyKeepTheirHeaderAndMatrices) {
    // The published files write the point count 2^k; so does the writer, and the matrix lines
    // are the same integers.
    for (const char* name : {"mps.nx_b2_m30_s8_Cs.txt", "mps.nx_s5_alpha2_m32.txt"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(SOBOL_TEST_NETS_DIR "/") + name;
        const std::string published = readText(file);
        const DirectionNumbers net = DirectionNumbers::load(file);
        const std::uint64_t dims = net.dimensionCount();
        std::ostringstream out;
        sobol::writeNetFile(out, sobol::DirectionFormat::kDnet, net.table(dims, net.columnCount()),
                            dims, net.columnCount(), net.rowCount());
        EXPECT_EQ(headerNumbers(out.str()), headerNumbers(published));
        EXPECT_EQ(matrixLines(out.str()), matrixLines(published));
    }
}

// Texts of 40 dimensions in each format that reads a sequence or a net.
std::vector<std::string> textsOfEveryFormat() {
    std::istringstream data(readText(SOBOL_DIRECTIONS_FILE));
    std::string line;
    std::getline(data, line);
    std::string joekuo = line + "\n";
    std::string soboljk = "# soboljk\nd s a m_i\n";
    std::string sobol = "# sobol\n";
    for (std::uint64_t d = 2; d <= 40 && std::getline(data, line); ++d) {
        joekuo += line + "\n";
        soboljk += line + "\n";
        std::istringstream fields(line);
        std::string skip;
        fields >> skip >> skip >> skip;
        for (std::string m; fields >> m;) {
            sobol += m + " ";
        }
        sobol += "\n";
    }
    std::vector<std::string> texts = {joekuo, soboljk, sobol};
    const Words words = randomColumns(40, 20, 24, 5);
    const DirectionNumbers net = DirectionNumbers::fromColumns(words, 40, 20, 24);
    for (const auto format : {sobol::DirectionFormat::kDnet, sobol::DirectionFormat::kDnetUp}) {
        std::ostringstream out;
        sobol::writeNetFile(out, format, net.table(40, 20), 40, 20, 24);
        texts.push_back(out.str());
    }
    return texts;
}

TEST(NetFormats, AReadKeepsTheDimensionsAskedAndChecksTheRest) {
    const std::vector<std::string> texts = textsOfEveryFormat();
    ASSERT_EQ(texts.size(), sobol::kDirectionFormats.size());
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, text.find('\n')));
        const DirectionNumbers whole = DirectionNumbers::parse(text);
        ASSERT_EQ(whole.dimensionCount(), 40U);
        const std::uint32_t levels = whole.isNet() ? whole.columnCount() : 64;
        for (const std::uint64_t asked : {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{39}}) {
            const DirectionNumbers kept = DirectionNumbers::parse(text, asked);
            EXPECT_EQ(kept.dimensionCount(), asked);
            EXPECT_EQ(kept.isNet(), whole.isNet());
            EXPECT_EQ(kept.columnCount(), whole.columnCount());
            EXPECT_EQ(kept.rowCount(), whole.rowCount());
            EXPECT_EQ(kept.table(asked, levels), whole.table(asked, levels));
        }
        // 0 keeps dimension 1; more than the text has keeps all of them.
        EXPECT_EQ(DirectionNumbers::parse(text, 0).dimensionCount(), 1U);
        EXPECT_TRUE(DirectionNumbers::parse(text, 41) == whole);
        // A fault past the dimensions kept is still found, and named as in a whole read.
        std::string faulty = text;
        faulty.insert(faulty.rfind('\n', faulty.size() - 2) + 1, "x\n");
        const std::string error = parseError(faulty);
        ASSERT_NE(error, "");
        EXPECT_EQ(errorOf([&] { return DirectionNumbers::parse(faulty, 2); }), error);
    }
}

TEST(NetFormats, TheDocsListEveryFormat) {
    // docs/point-sets.md gives each format a row of its table, which starts with the first
    // line that names it.
    const std::string docs = readText(SOBOL_DOCS_DIR "/point-sets.md");
    for (const sobol::DirectionFormatKind& kind : sobol::kDirectionFormats) {
        EXPECT_NE(docs.find("\n| `# " + std::string(kind.name) + "`"), std::string::npos)
            << kind.name;
    }
}

TEST(Interlacing, InterlacedMatricesGiveTheInterlacedPoints) {
    // For the embedded set and a net with fewer rows, in both orders: the points of the
    // interlaced table are the interlaced points of the input dimensions.
    std::mt19937_64 random(3);
    Words words(std::size_t{12} * 20);
    for (auto& w : words) {
        w = random() & ~((std::uint64_t{1} << 40U) - 1);  // 24 rows
    }
    const DirectionNumbers net = DirectionNumbers::fromColumns(words, 12, 20, 24);
    for (const DirectionNumbers* numbers : {&DirectionNumbers::embedded(), &net}) {
        for (const std::uint64_t order : {2U, 3U, 5U}) {
            const std::uint64_t dims = 12 / order;
            const Words table = sobol::interlacedTable(*numbers, dims, sobol::kMaxLevels, order);
            const Words inputTable = numbers->table(dims * order, sobol::kMaxLevels);
            const std::uint64_t n = 1024;
            for (const bool gray : {true, false}) {
                Words points(n * dims, 0);
                Words inputs(n * dims * order, 0);
                Words expected(n * dims);
                const std::uint64_t first = 1000;
                sobol::stridedRun(first, 0, n, dims, table.data(), gray, points.data());
                sobol::stridedRun(first, 0, n, dims * order, inputTable.data(), gray,
                                  inputs.data());
                sobol::interlaceDigits(n, dims, order, inputs.data(), expected.data());
                ASSERT_EQ(points, expected) << "order " << order << " gray " << gray;
            }
        }
    }
}

TEST(Interlacing, OrderThreeOfTheEmbeddedSetByTheDigitDefinition) {
    // Dimension j of the order-3 set: every column b of its matrix interlaces columns b of
    // dimensions 3j-2, 3j-1, 3j, digit by digit; the top 53 digits are those a double keeps.
    const DirectionNumbers& numbers = DirectionNumbers::embedded();
    const std::uint64_t dims = 10;
    const Words table = sobol::interlacedTable(numbers, dims, 53, 3);
    const Words input = numbers.table(30, 53);
    for (std::uint64_t b = 0; b < 53; ++b) {
        for (std::uint64_t j = 0; j < dims; ++j) {
            const std::uint64_t in[3] = {input[b * 30 + 3 * j], input[b * 30 + 3 * j + 1],
                                         input[b * 30 + 3 * j + 2]};
            ASSERT_EQ(table[b * dims + j] >> 11U, sobol_test::interlacedDirect(in, 3) >> 11U);
        }
    }
    EXPECT_EQ(sobol::interlacedDimensionCount(numbers, 3), 21201U / 3);
    EXPECT_EQ(sobol::interlacedRowCount(numbers, 3), 64U);
    const DirectionNumbers net = DirectionNumbers::fromColumns(Words(4, 0), 4, 1, 24);
    EXPECT_EQ(sobol::interlacedRowCount(net, 2), 48U);
    EXPECT_EQ(sobol::interlacedDimensionCount(net, 3), 1U);
    EXPECT_THROW((void)sobol::interlacedTable(numbers, 7068, 53, 3), std::invalid_argument);
    EXPECT_THROW((void)sobol::interlacedTable(numbers, 1, 53, 9), std::invalid_argument);
}

}  // namespace
