// The text of a number in the estimators' messages.
#pragma once

#include <array>
#include <charconv>
#include <string>

namespace sobol::estimators::internal {

// The shortest text that reads back as `value` ("0.95", "1e-09", "nan").
inline std::string shown(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
    return {text.data(), end};
}

}  // namespace sobol::estimators::internal
