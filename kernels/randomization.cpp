/*
 * Turns the flags of a kind in kScrambleKinds into calls on the scrambling kernels: table and
 * start are prepared before the points are made, the block is finished after, all with the same
 * seed and dimension numbers.
 */
#include "kernels/randomization.hpp"

#include "kernels/scrambling.hpp"

namespace sobol {

namespace {

constexpr bool inOrder() {
    for (unsigned i = 0; i < kScrambleKinds.size(); ++i) {
        if (static_cast<unsigned>(kScrambleKinds[i].scramble) != i) {
            return false;
        }
    }
    return true;
}
// scrambleKind() indexes the array by enum value without a search, so a misplaced entry would give
// one kind another's flags; here it stops the build.
static_assert(inOrder(), "one kind per Scramble, in its order");

}  // namespace

void prepareScramble(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                     std::uint64_t dimCount, std::uint64_t levels, std::uint64_t* table,
                     std::uint64_t* start) noexcept {
    prepareTable(scramble, seed, dimensions, dimCount, levels, table);
    prepareStart(scramble, seed, dimensions, dimCount, start);
}

void prepareTable(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                  std::uint64_t dimCount, std::uint64_t levels, std::uint64_t* table) noexcept {
    if (scrambleKind(scramble).scramblesTable) {
        // The table is both input and output, so a second call would scramble the scrambled
        // numbers again.
        scrambleTable(seed, dimensions, levels, dimCount, table, table);
    }
}

void prepareStart(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                  std::uint64_t dimCount, std::uint64_t* start) noexcept {
    if (scrambleKind(scramble).shifts) {
        digitalShiftWords(seed, dimensions, dimCount, start);
    } else {
        // Zeros must be written out: the start content carries into every point of the run.
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            start[k] = 0;
        }
    }
}

void finishScramble(Scramble scramble, std::uint64_t seed, const std::uint64_t* dimensions,
                    std::uint64_t pointCount, std::uint64_t dimCount, PointBlock block,
                    std::uint64_t columnStride) noexcept {
    if (scrambleKind(scramble).scramblesBlock) {
        // Works in place, so pieces of a run must not overlap, or shared points are scrambled
        // twice.
        owenScramble(seed, dimensions, pointCount, dimCount, block, columnStride);
    }
}

}  // namespace sobol
