#include "directions/quoted_path.hpp"

#include <cstddef>
#include <cstdint>

namespace sobol {

namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point, or 0.
std::size_t utf8Sequence(std::string_view text, char32_t& point) noexcept {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        least = 0x80;
        point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        least = 0x800;
        point = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        least = 0x10000;
        point = lead & 0x07U;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0U) != 0x80U) {
            return 0;
        }
        point = (point << 6U) | (next & 0x3FU);
    }
    // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
    if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
        return 0;
    }
    return length;
}

// Characters that a message must not show as they are: C1 controls, and the marks that reorder
// or hide the text around them.
bool hidden(char32_t point) noexcept {
    return (point >= 0x80 && point <= 0x9F) || point == 0x061C ||
           (point >= 0x200B && point <= 0x200F) || (point >= 0x202A && point <= 0x202E) ||
           (point >= 0x2060 && point <= 0x2069) || point == 0xFEFF;
}

void escape(std::string& out, std::string_view bytes) {
    constexpr char kHex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += "\\x";
        out += kHex[byte >> 4U];
        out += kHex[byte & 0xFU];
    }
}

}  // namespace

std::string quotedPath(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '\'';
    while (!name.empty()) {
        const auto byte = static_cast<unsigned char>(name[0]);
        std::size_t length = 1;
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F || byte == '\'') {
                escape(out, name.substr(0, 1));
            } else {
                out += name[0];
            }
        } else {
            char32_t point = 0;
            length = utf8Sequence(name, point);
            if (length == 0) {
                length = 1;
                escape(out, name.substr(0, 1));
            } else if (hidden(point)) {
                escape(out, name.substr(0, length));
            } else {
                out += name.substr(0, length);
            }
        }
        name.remove_prefix(length);
    }
    out += '\'';
    return out;
}

}  // namespace sobol
