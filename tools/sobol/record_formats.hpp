// The output formats of the commands that write records (points, paths): one table, the
// default first, and its parser.
#pragma once

#include <array>
#include <string_view>

#include "tools/sobol/point_records.hpp"

namespace sobol::cli {

struct Format {
    std::string_view name;
    std::string_view help;
    RecordKind kind;
    char separator;
};

inline constexpr std::array<Format, 4> kFormats = {{
    {"csv", "text, comma-separated", RecordKind::kText, ','},
    {"tsv", "text, tab-separated", RecordKind::kText, '\t'},
    {"u64", "raw little-endian binary: the 64-bit coordinates", RecordKind::kWords, 0},
    {"f64", "raw little-endian binary: the numbers' doubles", RecordKind::kDoubles, 0},
}};

// The format named `text` (--format); a UsageError naming the formats otherwise. With
// `numbersOnly`, the formats of numbers alone (not u64) are taken and named.
const Format& parseFormat(std::string_view text, bool numbersOnly = false);

}  // namespace sobol::cli
