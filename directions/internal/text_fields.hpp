// Fields of text that users and files give us: reading whole numbers from them, and quoting them
// in messages.
//
// Header-only, so that the direction-file reader and the programs in tools/ share one parser and
// one quoting rule without a library between them (tools/host links nothing of directions/).
// Not installed.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace sobol::internal {

// The forms a caller accepts: decimal digits only, or also 0x (or 0X) then hex digits.
enum class NumberForm { kDecimal, kDecimalOrHex };

enum class NumberOutcome {
    kOk,          // value holds the number
    kNotANumber,  // empty, a sign, a space, a fraction, a digit of the wrong base, a bare "0x"...
    kTooLarge,    // digits only, but 2^64 or more
};

struct WholeNumber {
    NumberOutcome outcome = NumberOutcome::kNotANumber;
    std::uint64_t value = 0;  // 0 unless outcome is kOk
};

// The whole of `text` as an unsigned 64-bit number: nothing before or after the digits.
inline WholeNumber parseWholeNumber(std::string_view text,
                                    NumberForm form = NumberForm::kDecimal) noexcept {
    int base = 10;
    if (form == NumberForm::kDecimalOrHex && text.size() >= 2 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ptr != end) {
        return {};
    }
    if (ec == std::errc::result_out_of_range) {
        return {NumberOutcome::kTooLarge, 0};
    }
    if (ec != std::errc()) {
        return {};
    }
    return {NumberOutcome::kOk, value};
}

// How many bytes of a field a message quotes.
inline constexpr std::size_t kQuotedFieldBytes = 32;

// `field` in single quotes for a message: at most its first `maxBytes` bytes, each byte outside
// printable ASCII, the quote and the backslash written as \xNN, so that no terminal control code
// or binary byte reaches the terminal. A longer field is followed by "... (N bytes)".
inline std::string quoteField(std::string_view field, std::size_t maxBytes = kQuotedFieldBytes) {
    constexpr char kHex[] = "0123456789abcdef";
    const std::string_view shown = field.substr(0, std::min(field.size(), maxBytes));
    std::string out;
    out.reserve(shown.size() + 2);
    out += '\'';
    for (const char c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\'' && c != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[byte >> 4U];
            out += kHex[byte & 0xfU];
        }
    }
    out += '\'';
    if (shown.size() < field.size()) {
        out += "... (" + std::to_string(field.size()) + " bytes)";
    }
    return out;
}

}  // namespace sobol::internal
