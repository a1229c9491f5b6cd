// Index codes: which table rows the point of an index, or the step between two points, selects.
#pragma once

#include <bit>
#include <cstdint>

#include "kernels/point_kernels.hpp"

namespace sobol::internal {

// The levels of a code that select rows: only those below kMaxLevels in the capped kernels,
// every level in the uncapped ones (Gray-code runs and whole-block fills).
inline constexpr std::uint64_t kCappedLevels = (std::uint64_t{1} << kMaxLevels) - 1;
inline constexpr std::uint64_t kAllLevels = ~std::uint64_t{0};

// The code of an index: the index itself (standard order) or its Gray code.
constexpr std::uint64_t indexCode(std::uint64_t index, bool useGray) noexcept {
    return useGray ? grayCode(index) : index;
}

// The code of an index with the levels that the capped kernels apply.
constexpr std::uint64_t cappedCode(std::uint64_t index, bool useGray) noexcept {
    return indexCode(index, useGray) & kCappedLevels;
}

// The Gray step: the one row by which grayCode(index) differs from grayCode(index - 1)
// (index >= 1).
constexpr std::uint64_t grayStepRow(std::uint64_t index) noexcept {
    return static_cast<std::uint64_t>(std::countr_zero(index));
}

}  // namespace sobol::internal
