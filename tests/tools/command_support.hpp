// What the tests of the `sobol` command share: running it in-process, reading its binary output,
// and temporary files and folders that remove themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_files.hpp"
#include "tools/sobol/point_pipeline.hpp"

namespace sobol_command_test {

struct Result {
    int status;
    std::string out;
    std::string err;
};

inline Result runSobol(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string_view> views(args.begin(), args.end());
    const int status = sobol::cli::run(views, {out, err, false});
    return {status, out.str(), err.str()};
}

inline std::string joined(const std::vector<std::string>& args) {
    std::string text = "sobol";
    for (const auto& a : args) {
        text += " " + a;
    }
    return text;
}

// The little-endian 64-bit words of a binary output.
inline std::vector<std::uint64_t> words(const std::string& bytes) {
    EXPECT_EQ(bytes.size() % 8, 0U);
    std::vector<std::uint64_t> result(bytes.size() / 8);
    for (std::size_t i = 0; i < result.size(); ++i) {
        std::uint64_t w = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            w |= std::uint64_t{static_cast<unsigned char>(bytes[8 * i + b])} << (8 * b);
        }
        result[i] = w;
    }
    return result;
}

using sobol_test::readFile;
using sobol_test::TempDir;
using sobol_test::TempFile;

}  // namespace sobol_command_test
