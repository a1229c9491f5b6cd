// Whole numbers read from fields, and fields quoted in messages.
#include "directions/internal/text_fields.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using sobol::internal::NumberForm;
using sobol::internal::NumberOutcome;
using sobol::internal::parseWholeNumber;
using sobol::internal::quoteField;

// Each text is parsed twice, once with the default form, which is expected to refuse a 0x prefix,
// and once with kDecimalOrHex, so one row states both outcomes.
TEST(WholeNumbers, ReadEveryFormAndRefuseTheRest) {
    constexpr auto kOk = NumberOutcome::kOk;
    constexpr auto kNot = NumberOutcome::kNotANumber;
    constexpr auto kLarge = NumberOutcome::kTooLarge;
    struct Case {
        std::string_view text;
        NumberOutcome decimal;  // with NumberForm::kDecimal
        NumberOutcome hex;      // with NumberForm::kDecimalOrHex
        std::uint64_t value;    // when an outcome is kOk
    };
    // 18446744073709551615 is 2^64 - 1, the largest value that fits, and one more is kTooLarge.
    // Leading zeros do not count towards the size: 0x and twenty digits ending in 1 is still 1,
    // although sixteen hex digits already fill 64 bits.
    const Case cases[] = {
        {"0", kOk, kOk, 0},
        {"007", kOk, kOk, 7},
        {"18446744073709551615", kOk, kOk, 18446744073709551615U},
        {"18446744073709551616", kLarge, kLarge, 0},
        {"99999999999999999999999999999999999999", kLarge, kLarge, 0},
        {"0x10", kNot, kOk, 16},
        {"0XfF", kNot, kOk, 255},
        {"0x00000000000000000001", kNot, kOk, 1},
        {"0xffffffffffffffff", kNot, kOk, 18446744073709551615U},
        {"0x10000000000000000", kNot, kLarge, 0},
        // A number too large but followed by more is not a number at all.
        {"18446744073709551616x", kNot, kNot, 0},
        {"", kNot, kNot, 0},
        {"0x", kNot, kNot, 0},
        {"x10", kNot, kNot, 0},
        {"0x-1", kNot, kNot, 0},
        {"-1", kNot, kNot, 0},
        {"+1", kNot, kNot, 0},
        {" 1", kNot, kNot, 0},
        {"1 ", kNot, kNot, 0},
        {"1.5", kNot, kNot, 0},
        {"1e3", kNot, kNot, 0},
        {"12a", kNot, kNot, 0},
        {"0x1g", kNot, kNot, 0},
        {std::string_view("1\0", 2), kNot, kNot, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(quoteField(c.text));
        const auto decimal = parseWholeNumber(c.text);
        const auto hex = parseWholeNumber(c.text, NumberForm::kDecimalOrHex);
        EXPECT_EQ(decimal.outcome, c.decimal);
        EXPECT_EQ(hex.outcome, c.hex);
        // A refused text must also leave the value at 0, so no part of a number read before the
        // refusal leaks out.
        EXPECT_EQ(decimal.value, c.decimal == kOk ? c.value : 0);
        EXPECT_EQ(hex.value, c.hex == kOk ? c.value : 0);
    }
}

TEST(QuotedFields, EscapeEveryByteATerminalCouldActOn) {
    struct Case {
        std::string_view field;
        const char* quoted;
    };
    // The expected strings hold doubled backslashes, so \\x1b stands for four characters of
    // output. The last two rows sit on either side of the default limit: 32 bytes are quoted
    // whole, 33 are cut to 32 and followed by the full length.
    const Case cases[] = {
        {"", "''"},
        {"1.5", "'1.5'"},
        {"\x1b[2J\x1b]0;title\x07", "'\\x1b[2J\\x1b]0;title\\x07'"},
        {std::string_view("a\0b\r\n\t", 6), "'a\\x00b\\x0d\\x0a\\x09'"},
        {"\x7f\x80\xff", "'\\x7f\\x80\\xff'"},
        {"\xc3\xa9t\xc3\xa9", "'\\xc3\\xa9t\\xc3\\xa9'"},
        // The quote and the backslash, so that a quoted field always reads back one way.
        {"it's \\x41", "'it\\x27s \\x5cx41'"},
        {"12345678901234567890123456789012", "'12345678901234567890123456789012'"},
        {"123456789012345678901234567890123", "'12345678901234567890123456789012'... (33 bytes)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteField(c.field), c.quoted);
    }
    // The limit counts bytes of the field and not characters of the quote: two bytes are shown
    // here, as eight characters.
    EXPECT_EQ(quoteField("\x1b\x1b\x1b", 2), "'\\x1b\\x1b'... (3 bytes)");
}

// The bound is two quote marks, four characters for each of the 32 bytes shown, and 20 for the
// tail. For 1000 bytes the tail "... (1000 bytes)" takes 16.
TEST(QuotedFields, AHugeFieldGivesAShortQuote) {
    const std::string digits(5'000'000, '7');
    const std::string quoted = quoteField(digits);
    EXPECT_EQ(quoted, "'" + std::string(32, '7') + "'... (5000000 bytes)");
    // The worst case: every shown byte escaped.
    EXPECT_LE(quoteField(std::string(1000, '\x1b')).size(), 2 + 4 * 32 + 20);
}

}  // namespace
