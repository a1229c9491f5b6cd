// Randomized points: --scramble and --seed, and the --shift of explicit words or of a seed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sobol::cli {

enum class Scramble { kNone, kShift, kLms, kLmsShift, kOwen };

struct Randomization {
    Scramble scramble = Scramble::kNone;
    std::uint64_t seed = 0;
    bool seedDrawn = false;  // drawn from the system's random source: tell the user
};

// The randomization of --scramble NAME and --seed N. A --seed needs a --scramble; a --scramble
// other than none without a --seed draws one from the system's random source.
Randomization parseRandomization(std::optional<std::string_view> scramble,
                                 std::optional<std::string_view> seed);

// The starting content of the columns `dimensions` (1-based) for --shift TEXT: one 0x hex word
// per column, or the digital shift of a decimal seed (the words of --scramble shift).
std::vector<std::uint64_t> parseShift(std::string_view text,
                                      std::span<const std::uint64_t> dimensions);

// The digital shift of `seed` for the columns `dimensions`.
std::vector<std::uint64_t> shiftWords(std::uint64_t seed,
                                      std::span<const std::uint64_t> dimensions);

}  // namespace sobol::cli
