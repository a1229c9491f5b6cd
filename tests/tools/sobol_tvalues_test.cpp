// sobol tvalues against the library's t-values, and the warning of `sobol points` on runs that
// are not a whole net.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "quality/t_values.hpp"
#include "tests/tools/command_support.hpp"

namespace {

using sobol_command_test::joined;
using sobol_command_test::runSobol;

TEST(SobolTValuesCommand, WritesEveryProjectionInOrder) {
    const auto table = sobol::DirectionNumbers::embedded().table(6, 64);
    const auto pairs = sobol::quality::pairTValues(table.data(), 6, 12, 1);
    std::string expected = "i\tj\tt\n";
    std::size_t slot = 0;
    for (int i = 1; i <= 6; ++i) {
        for (int j = i + 1; j <= 6; ++j) {
            expected += std::to_string(i) + '\t' + std::to_string(j) + '\t' +
                        std::to_string(pairs[slot++]) + '\n';
        }
    }
    const auto result = runSobol({"tvalues", "--dims", "6", "--m", "12", "--threads", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected);

    const auto triples = sobol::quality::tripleTValues(table.data(), 6, 12, 1);
    const auto three = runSobol({"tvalues", "--dims", "6", "--m", "12", "--projections", "3"});
    std::istringstream lines(three.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "i\tj\tk\tt");
    slot = 0;
    for (int i = 1; i <= 6; ++i) {
        for (int j = i + 1; j <= 6; ++j) {
            for (int k = j + 1; k <= 6; ++k) {
                std::getline(lines, line);
                EXPECT_EQ(line, std::to_string(i) + '\t' + std::to_string(j) + '\t' +
                                    std::to_string(k) + '\t' + std::to_string(triples[slot++]));
            }
        }
    }
    EXPECT_FALSE(std::getline(lines, line));
}

TEST(SobolTValuesCommand, DrawsAHeatMapWithALegend) {
    const auto result = runSobol({"tvalues", "--dims", "10", "--m", "12", "--format", "svg"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("<?xml"));
    EXPECT_TRUE(result.out.ends_with("</svg>\n"));
    // One named cell per pair, and its mirror.
    std::size_t cells = 0;
    for (auto at = result.out.find("</title></rect>"); at != std::string::npos;
         at = result.out.find("</title></rect>", at + 1)) {
        ++cells;
    }
    EXPECT_EQ(cells, 45U);
    EXPECT_EQ(result.out.find("<rect x=\"48\" y=\"48\" width=\"64\""),
              std::string::npos);  // no diagonal
    EXPECT_NE(result.out.find("<title>1, 2: t = 0</title>"), std::string::npos);
    EXPECT_NE(result.out.find(">t</text>"), std::string::npos);
}

TEST(SobolTValuesCommand, RefusesBadArguments) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"tvalues", "--m", "65"},
          {"tvalues", "--projections", "4"},
          {"tvalues", "--format", "png"},
          {"tvalues", "--format", "svg", "--projections", "3"},
          {"tvalues", "--dims", "0"}}) {
        const auto result = runSobol(args);
        EXPECT_EQ(result.status, 2) << joined(args);
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(SobolPointsCommand, WarnsOnceOfARunThatIsNotAWholeNet) {
    struct Case {
        std::vector<std::string> args;
        bool warns;
    };
    const Case cases[] = {
        {{"points", "--count", "6"}, true},
        {{"points", "--count", "8", "--first", "4"}, true},
        {{"points", "--count", "8", "--first", "16"}, false},
        {{"points", "--count", "1"}, false},
        {{"points", "--count", "6", "--quiet"}, false},
        {{"points", "--count", "64", "--shard", "2/3"}, false},  // a shard of a balanced run
        {{"points", "--count", "48", "--shard", "1/2"}, true},
    };
    for (const Case& c : cases) {
        const auto result = runSobol(c.args);
        EXPECT_EQ(result.status, 0) << joined(c.args);
        const std::string warning = "sobol: warning: the balance properties of Sobol' points";
        EXPECT_EQ(result.err.find(warning) != std::string::npos, c.warns) << joined(c.args);
        EXPECT_EQ(result.err.find(warning), result.err.rfind(warning)) << joined(c.args);
    }
}

}  // namespace
