#include "tools/sobol/randomization.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <random>
#include <string>

#include "kernels/scrambling.hpp"
#include "tools/sobol/arguments.hpp"

namespace sobol::cli {

namespace {

struct ScrambleName {
    std::string_view name;
    Scramble scramble;
};

constexpr std::array<ScrambleName, 5> kScrambles = {{
    {"none", Scramble::kNone},
    {"shift", Scramble::kShift},
    {"lms", Scramble::kLms},
    {"lms+shift", Scramble::kLmsShift},
    {"owen", Scramble::kOwen},
}};

Scramble scrambleNamed(std::string_view text) {
    std::string names;
    for (const auto& s : kScrambles) {
        if (s.name == text) {
            return s.scramble;
        }
        names += (names.empty() ? "" : s.name == kScrambles.back().name ? " or " : ", ");
        names += s.name;
    }
    throw UsageError("--scramble: '" + std::string(text) + "' is not " + names);
}

// 64 bits from the system's random source.
std::uint64_t drawSeed() {
    std::random_device source;
    std::uint64_t seed = 0;
    for (int i = 0; i < 2; ++i) {
        seed = (seed << 32) | (source() & 0xFFFFFFFFU);
    }
    return seed;
}

std::vector<std::uint64_t> parseShiftWords(std::string_view text, std::size_t count) {
    std::vector<std::uint64_t> words;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        std::string_view item = text.substr(pos, comma - pos);
        std::uint64_t value = 0;
        const bool prefixed = item.starts_with("0x") || item.starts_with("0X");
        if (prefixed) {
            item.remove_prefix(2);
        }
        const auto* end = item.data() + item.size();
        const auto [ptr, ec] = std::from_chars(item.data(), end, value, 16);
        if (!prefixed || item.empty() || item.size() > 16 || ec != std::errc() || ptr != end) {
            throw UsageError("--shift: '" + std::string(text.substr(pos, comma - pos)) +
                             "' is not a hex word such as 0x8000000000000000");
        }
        words.push_back(value);
        if (comma == text.size()) {
            break;
        }
        pos = comma + 1;
    }
    if (words.size() != count) {
        throw UsageError("--shift: " + std::to_string(words.size()) + " hex word" +
                         (words.size() == 1 ? "" : "s") + " for " + std::to_string(count) +
                         " dimension" + (count == 1 ? "" : "s"));
    }
    return words;
}

}  // namespace

Randomization parseRandomization(std::optional<std::string_view> scramble,
                                 std::optional<std::string_view> seed) {
    Randomization r;
    if (!scramble) {
        if (seed) {
            throw UsageError("--seed needs --scramble (shift, lms, lms+shift or owen)");
        }
        return r;
    }
    r.scramble = scrambleNamed(*scramble);
    if (seed) {
        r.seed = parseNumber("--seed", *seed);
    } else if (r.scramble != Scramble::kNone) {
        r.seed = drawSeed();
        r.seedDrawn = true;
    }
    return r;
}

std::vector<std::uint64_t> shiftWords(std::uint64_t seed,
                                      std::span<const std::uint64_t> dimensions) {
    std::vector<std::uint64_t> words(dimensions.size());
    digitalShiftWords(seed, dimensions.data(), dimensions.size(), words.data());
    return words;
}

std::vector<std::uint64_t> parseShift(std::string_view text,
                                      std::span<const std::uint64_t> dimensions) {
    if (text.find("0x") != std::string_view::npos || text.find("0X") != std::string_view::npos) {
        return parseShiftWords(text, dimensions.size());
    }
    return shiftWords(parseNumber("--shift", text), dimensions);
}

}  // namespace sobol::cli
