// Randomized points and their numbers: --scramble with --seed, and --interval.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kernels/randomization.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/help_text.hpp"
#include "tools/sobol/option_parser.hpp"

namespace sobol::cli {

// The option rows. The names of --scramble are those of kScrambleKinds, the first (no
// randomization) the default.
constexpr bool anyScramble(const ScrambleKind&) {
    return true;
}
inline constexpr HelpText<64> kScrambleChoice = scrambleChoice<64>(anyScramble);

constexpr HelpText<320> scrambleHelp() {
    HelpText<320> text;
    text.words("randomize the points (default")
        .phrase({kScrambleKinds[0].name, "):"})
        .words(
            "a digital shift, a linear matrix scramble of the direction numbers, both, or "
            "nested uniform (Owen) scrambling; the linear scramble alone keeps point 0 at 0 "
            "for every seed (biased estimates, -inf under an inverse normal CDF): add the "
            "shift");
    return text;
}
inline constexpr HelpText<320> kScrambleHelp = scrambleHelp();

inline constexpr OptionSpec kScrambleOption{"--scramble", kScrambleChoice.view(),
                                            kScrambleHelp.view()};
inline constexpr OptionSpec kSeedOption{"--seed", "N",
                                        "the 64-bit seed of --scramble (default: one drawn from\n"
                                        "the system's random source, printed on standard\n"
                                        "error so that the run can be repeated)"};

// The kind of --scramble (sobol::Scramble, the library's kinds) and its seed.
struct Randomization {
    Scramble scramble = Scramble::kNone;
    std::uint64_t seed = 0;
    bool seedDrawn = false;  // drawn from the system's random source: tell the user
};

// The names of the kinds that `takes` selects, as "a, b or c" (for a message).
std::string scrambleNames(bool (*takes)(const ScrambleKind&));

// The randomization of --scramble NAME and --seed N. A --seed needs a --scramble that randomizes
// (the message names those that `takes` selects: the subcommand's, every one by default); a
// --scramble that randomizes without a --seed draws a seed from the system's random source.
Randomization parseRandomization(const Options& options,
                                 bool (*takes)(const ScrambleKind&) = anyScramble);

// The interval of --interval half-open|open (default half-open).
Interval parseInterval(std::optional<std::string_view> text);

}  // namespace sobol::cli
