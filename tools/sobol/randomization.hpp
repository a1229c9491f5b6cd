// Randomized points and their numbers: --scramble with --seed, and --interval.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kernels/randomization.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/option_parser.hpp"

namespace sobol::cli {

// The option rows.
inline constexpr OptionSpec kScrambleOption{
    "--scramble", "none|shift|lms|lms+shift|owen",
    "randomize the points (default none): a digital shift,\n"
    "a linear matrix scramble of the direction numbers,\n"
    "both, or nested uniform (Owen) scrambling; lms alone\n"
    "keeps point 0 at 0 for every seed (biased estimates,\n"
    "-inf under an inverse normal CDF): use lms+shift"};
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

// The randomization of --scramble NAME and --seed N. A --seed needs a --scramble other than
// none (`takes` spells the ones the subcommand takes, for the message); a --scramble other than
// none without a --seed draws a seed from the system's random source.
Randomization parseRandomization(const Options& options,
                                 std::string_view takes = "shift, lms, lms+shift or owen");

// The interval of --interval half-open|open (default half-open).
Interval parseInterval(std::optional<std::string_view> text);

}  // namespace sobol::cli
