#include "tools/sobol/randomization.hpp"

#include <random>
#include <string>
#include <vector>

#include "tools/sobol/point_pipeline.hpp"

namespace sobol::cli {

namespace {

// The kind named `text`; a UsageError lists the names.
Scramble scrambleOf(std::string_view text) {
    if (const ScrambleKind* kind = scrambleNamed(text)) {
        return kind->scramble;
    }
    throw UsageError("--scramble: " + quoted(text) + " is not " + scrambleNames(anyScramble));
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

namespace {

// The names of the kinds that `takes` selects, and that randomize where `randomizing`.
std::string namesOf(bool (*takes)(const ScrambleKind&), bool randomizing) {
    std::vector<std::string_view> names;
    for (const ScrambleKind& kind : kScrambleKinds) {
        if (takes(kind) && (!randomizing || kind.scramble != Scramble::kNone)) {
            names.push_back(kind.name);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? "" : i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

std::string scrambleNames(bool (*takes)(const ScrambleKind&)) {
    return namesOf(takes, false);
}

Randomization parseRandomization(const Options& options, bool (*takes)(const ScrambleKind&)) {
    Randomization r;
    const auto scramble = options.text("--scramble");
    const auto seed = options.text("--seed");
    r.scramble = scramble ? scrambleOf(*scramble) : Scramble::kNone;
    if (seed && r.scramble == Scramble::kNone) {
        // A seed that randomizes nothing is a mistake in the command line, with or without
        // --scramble none.
        throw UsageError("--seed needs --scramble (" + namesOf(takes, true) + ")");
    }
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
