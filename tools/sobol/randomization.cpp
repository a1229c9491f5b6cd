#include "tools/sobol/randomization.hpp"

#include <array>
#include <random>
#include <string>

#include "tools/sobol/point_pipeline.hpp"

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
    for (std::size_t i = 0; i < kScrambles.size(); ++i) {
        if (kScrambles[i].name == text) {
            return kScrambles[i].scramble;
        }
        names += i == 0 ? "" : i + 1 == kScrambles.size() ? " or " : ", ";
        names += kScrambles[i].name;
    }
    throw UsageError("--scramble: " + quoted(text) + " is not " + names);
}

// 64 bits from the system's random source.
std::uint64_t drawSeed() {
    std::random_device source;
    std::uint64_t seed = 0;
    for (int i = 0; i < 2; ++i) {
        seed = (seed << 32U) | (source() & 0xFFFFFFFFU);
    }
    return seed;
}

}  // namespace

Randomization parseRandomization(const Options& options) {
    Randomization r;
    const auto scramble = options.text("--scramble");
    const auto seed = options.text("--seed");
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

Interval parseInterval(std::optional<std::string_view> text) {
    const auto name = text.value_or("half-open");
    if (name == "half-open") {
        return Interval::kHalfOpen;
    }
    if (name == "open") {
        return Interval::kOpen;
    }
    throw UsageError("--interval: " + quoted(name) + " is not half-open or open");
}

}  // namespace sobol::cli
