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

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh temporary folder, removed with all it holds.
class TempDir {
  public:
    TempDir()
        : path_(std::filesystem::temp_directory_path() /
                ("sobol-test-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The names of the entries, sorted.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path path_;
};

// A temporary file that removes itself.
class TempFile {
  public:
    explicit TempFile(const std::string& name, const std::string& content = "")
        : path_(std::filesystem::temp_directory_path() /
                ("sobol-test-" + std::to_string(std::random_device{}()) + "-" + name)) {
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path() const { return path_.string(); }
    std::string read() const { return readFile(path_); }

  private:
    std::filesystem::path path_;
};

}  // namespace sobol_command_test
