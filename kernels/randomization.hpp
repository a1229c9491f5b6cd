// The randomizations of Sobol points by kind: their names, and the two steps of each (preparing
// the direction table and the starting content of a run, finishing a block of its points), over
// the functions of kernels/scrambling.hpp. Every part of the project that offers a choice of
// scramble takes the kinds and names from here, so a new kind is its entry in kScrambleKinds, its
// steps in randomization.cpp, its tests, a Python name if it needs one, and its docs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "kernels/point_kernels.hpp"

namespace sobol {

enum class Scramble : unsigned { kNone, kShift, kLms, kLmsShift, kOwen };

// A kind of randomization: its name as users give it, and what its steps do.
struct ScrambleKind {
    Scramble scramble;
    std::string_view name;
    bool scramblesTable;  // preparing: a linear matrix scramble of the table (scrambleTable)
    bool shifts;          // preparing: the starting content is the digital shift (else zero)
    bool scramblesBlock;  // finishing: nested uniform scrambling of the block (owenScramble)
};

// Every kind, in the order of Scramble.
inline constexpr std::array<ScrambleKind, 5> kScrambleKinds = {{
    {Scramble::kNone, "none", false, false, false},
    {Scramble::kShift, "shift", false, true, false},
    {Scramble::kLms, "lms", true, false, false},
    {Scramble::kLmsShift, "lms+shift", true, true, false},
    {Scramble::kOwen, "owen", false, false, true},
}};

constexpr const ScrambleKind& scrambleKind(Scramble scramble) noexcept {
    return kScrambleKinds[static_cast<unsigned>(scramble)];
}

// The kind named `name`, or nullptr when no kind has that name.
constexpr const ScrambleKind* scrambleNamed(std::string_view name) noexcept {
    for (const ScrambleKind& kind : kScrambleKinds) {
        if (kind.name == name) {
            return &kind;
        }
    }
    return nullptr;
}

// Whether the kind's points are those of a direction table alone, with no shift and no nested
// scramble: a generator matrix made into another (what `sobol matrix --scramble` writes).
constexpr bool givesMatrices(const ScrambleKind& kind) noexcept {
    return !kind.shifts && !kind.scramblesBlock;
}

// Whether every point of the kind, point 0 among them, is uniform over seeds (a shift, or a
// nested scramble that flips every digit at random): replicas of it give unbiased estimates.
constexpr bool randomizesEveryPoint(const ScrambleKind& kind) noexcept {
    return kind.shifts || kind.scramblesBlock;
}

// Prepares a run of the dimensions dimensions[0..dimCount) (1-based numbers in the direction
// set) randomized by `scramble` under `seed`: prepareTable, then prepareStart, for the same
// dimensions. Any kernel then makes the run's points from `table` with `start` as slot 0 (or,
// for a continued run, from the point of the index before it), and finishScramble finishes them.
// Requires: `table` holds levels * dimCount values, `dimensions` and `start` dimCount values.
void prepareScramble(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                     std::uint64_t dimCount, std::uint64_t levels, std::uint64_t* table,
                     std::uint64_t* start) noexcept;

// The table step alone: scrambles rows 0..levels-1 of `table` (dimCount numbers per row, column
// k of dimension dimensions[k]) in place where the kind scrambles tables; leaves it otherwise.
// An interlaced run takes it on the table of its input dimensions, before they are interlaced.
// Requires: `table` holds levels * dimCount values, `dimensions` dimCount values.
void prepareTable(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                  std::uint64_t dimCount, std::uint64_t levels, std::uint64_t* table) noexcept;

// The start step alone: start[k] = the shift word of dimensions[k] where the kind shifts, 0
// otherwise, for k < dimCount. An interlaced run takes it on its own (interlaced) dimensions:
// its points are shifted after they are interlaced.
// Requires: `dimensions` and `start` hold dimCount values.
void prepareStart(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                  std::uint64_t dimCount, std::uint64_t* start) noexcept;

// Finishes points 0..pointCount-1 of a block of the prepared run (dimension k of point i at
// block[i + k * columnStride], column k of dimension dimensions[k]): the nested uniform scramble
// where the kind has one, nothing otherwise. Every value is finished on its own, so any piece of
// a run (rows, columns, a thread's range) may be finished apart.
// Requires: columnStride >= pointCount; those elements of `block` exist; `dimensions` holds
// dimCount values.
void finishScramble(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                    std::uint64_t pointCount, std::uint64_t dimCount, PointBlock block,
                    std::uint64_t columnStride) noexcept;

}  // namespace sobol
