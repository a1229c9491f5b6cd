// Help texts made at compile time from the project's tables (the file formats of
// directions/direction_formats.hpp, the kinds of scramble of kernels/randomization.hpp), so that an
// option's help names what the table holds. A text is made as the option tables write theirs: lines
// of at most kHelpWidth characters, each '\n' starting a continuation line.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "directions/direction_formats.hpp"
#include "kernels/randomization.hpp"

namespace sobol::cli {

// The longest line of an option's help.
inline constexpr std::size_t kHelpWidth = 56;

// A text of at most kCapacity characters, built word by word.
template <std::size_t kCapacity>
class HelpText {
  public:
    // Appends the words of `text` (separated by single spaces), each on the current line where
    // it fits and on a new line otherwise.
    constexpr HelpText& words(std::string_view text) {
        while (!text.empty()) {
            const std::size_t space = text.find(' ');
            phrase(text.substr(0, space));
            text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
        }
        return *this;
    }

    // Appends the pieces as one word: never cut between lines.
    constexpr HelpText& phrase(std::initializer_list<std::string_view> pieces) {
        std::size_t length = 0;
        for (const std::string_view piece : pieces) {
            length += piece.size();
        }
        if (size_ > lineStart_) {
            if (size_ - lineStart_ + 1 + length > kHelpWidth) {
                put('\n');
                lineStart_ = size_;
            } else {
                put(' ');
            }
        }
        for (const std::string_view piece : pieces) {
            append(piece);
        }
        return *this;
    }
    constexpr HelpText& phrase(std::string_view text) { return phrase({text}); }

    constexpr std::string_view view() const { return {chars_.data(), size_}; }

    // Appends `text` as it is: no space before it, no line cut (for a text that is not
    // wrapped, such as an option's value).
    constexpr HelpText& append(std::string_view text) {
        for (const char c : text) {
            put(c);
        }
        return *this;
    }

  private:
    constexpr void put(char c) {
        if (size_ == kCapacity) {
            throw "HelpText: the text is longer than its capacity";  // a compile-time error
        }
        chars_[size_++] = c;
    }

    std::array<char, kCapacity> chars_{};
    std::size_t size_ = 0;
    std::size_t lineStart_ = 0;
};

// Appends the names of the file formats that `pick` selects, in the order of kDirectionFormats,
// as "a, b or c": each name a phrase between `before` and `after`, `end` after the last.
template <std::size_t kCapacity, class Pick>
constexpr void appendFormatNames(HelpText<kCapacity>& text, Pick pick, std::string_view before,
                                 std::string_view after, std::string_view end) {
    std::size_t count = 0;
    for (const DirectionFormatKind& kind : kDirectionFormats) {
        count += pick(kind) ? 1U : 0U;
    }
    std::size_t at = 0;
    for (const DirectionFormatKind& kind : kDirectionFormats) {
        if (pick(kind)) {
            ++at;
            text.phrase({before, kind.name, after, at + 1 < count ? "," : at == count ? end : ""});
            if (at + 1 == count) {
                text.phrase("or");
            }
        }
    }
}

// The names of the file formats that `pick` selects, joined by '|' (as an option's value).
template <std::size_t kCapacity, class Pick>
constexpr HelpText<kCapacity> formatChoice(Pick pick) {
    HelpText<kCapacity> text;
    bool first = true;
    for (const DirectionFormatKind& kind : kDirectionFormats) {
        if (pick(kind)) {
            text.append(first ? "" : "|").append(kind.name);
            first = false;
        }
    }
    return text;
}

// The names of the kinds of scramble that `pick` selects, in the order of kScrambleKinds, joined
// by '|' (as an option's value).
template <std::size_t kCapacity, class Pick>
constexpr HelpText<kCapacity> scrambleChoice(Pick pick) {
    HelpText<kCapacity> text;
    bool first = true;
    for (const ScrambleKind& kind : kScrambleKinds) {
        if (pick(kind)) {
            text.append(first ? "" : "|").append(kind.name);
            first = false;
        }
    }
    return text;
}

}  // namespace sobol::cli
