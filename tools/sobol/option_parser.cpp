/*
 * Checks a command's arguments against its table of OptionSpec entries and writes the help from
 * that same table. The constructor goes through the words once and pairs each value with the
 * address of its table entry; the getters search by that address and convert to a number only on
 * request. The table therefore has to outlive the Options made from it. Mistakes of the user throw
 * UsageError, while a command that reads an option missing from its own table gets a logic_error.
 * Error texts quote their input through `quoted`, and writePrintable escapes what a terminal
 * should not receive raw.
 */
#include "tools/sobol/option_parser.hpp"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include "directions/internal/text_fields.hpp"
#include "tools/sobol/point_pipeline.hpp"

namespace sobol::cli {

namespace {

// The help's option column: names and values up to this width share a line with their help.
constexpr std::size_t kHelpColumn = 22;

// Writes `text` with every line after the first indented to the help column.
void writeIndented(std::ostream& out, std::string_view text) {
    // Each line is ended here, and the indent is written only when another line follows: "a\nb"
    // gives a, a line break, 22 spaces, b and a line break.
    for (std::size_t pos = 0;;) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        out << text.substr(pos, end - pos) << '\n';
        if (end == text.size()) {
            return;
        }
        pos = end + 1;
        out << std::string(kHelpColumn, ' ');
    }
}

void writeOption(std::ostream& out, std::string_view left, std::string_view help) {
    out << "  " << left;
    const std::size_t used = 2 + left.size();
    // At least two spaces must separate the columns, so up to 18 characters share the line with
    // their help and 19 push it to the next. "--dims N" uses 10 columns with its indent and gets
    // 12 spaces.
    if (used + 2 > kHelpColumn) {
        out << '\n' << std::string(kHelpColumn, ' ');
    } else {
        out << std::string(kHelpColumn - used, ' ');
    }
    writeIndented(out, help);
}

}  // namespace

// Takes "--name value", "--name=value" and bare flags. Finding --help only sets a mark; the
// remaining words are still checked.
Options::Options(const Command& command, std::span<const std::string_view> args)
    : command_(command) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        // The name is split off before this test, so "--help=x" gets its own message instead of
        // counting as an unknown option.
        if (name == "--help" || name == "-h") {
            if (equals != std::string_view::npos) {
                throw UsageError(std::string(name) + " takes no value");
            }
            help_ = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            throw UsageError(std::string(command.name) + ": unexpected argument " + quoted(arg));
        }
        const auto option = std::find_if(command.options.begin(), command.options.end(),
                                         [&](const OptionSpec& s) { return s.name == name; });
        if (option == command.options.end()) {
            throw UsageError(std::string(command.name) + ": unknown option " + quoted(name));
        }
        std::string_view value;
        // A flag is stored with an empty value: being present in given_ is its whole meaning. It
        // leaves the next word alone.
        if (option->takes == Takes::kFlag) {
            if (equals != std::string_view::npos) {
                throw UsageError(std::string(name) + " takes no value");
            }
        } else if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is the value even if it begins with "--"; skipping it here keeps it
            // from being parsed as an option.
            value = args[++i];
        } else {
            throw UsageError(std::string(name) + " needs a value");
        }
        // Catches both "--output=" and an empty next word for an option declared as a path; other
        // options may hold an empty text.
        if (option->takes == Takes::kPath && value.empty()) {
            throw UsageError(std::string(name) + " needs a path");
        }
        // Comparing addresses suffices, as find_if returns the same table entry for the same name.
        const bool repeated = std::any_of(given_.begin(), given_.end(),
                                          [&](const auto& g) { return g.first == &*option; });
        if (repeated) {
            throw UsageError(std::string(name) + " is given more than once");
        }
        given_.emplace_back(&*option, value);
    }
}

// Without this check, a misspelled name in a command's code would look like an option that the
// user never gave.
const OptionSpec& Options::declared(std::string_view name) const {
    const auto option = std::find_if(command_.options.begin(), command_.options.end(),
                                     [&](const OptionSpec& s) { return s.name == name; });
    if (option == command_.options.end()) {
        throw std::logic_error(std::string(command_.name) + " reads the undeclared option " +
                               std::string(name));
    }
    return *option;
}

// True for any option that was given, whatever its value, including the empty one stored for a
// flag.
bool Options::flag(std::string_view name) const {
    return text(name).has_value();
}

std::optional<std::string_view> Options::text(std::string_view name) const {
    const OptionSpec* option = &declared(name);
    const auto it = std::find_if(given_.begin(), given_.end(),
                                 [&](const auto& g) { return g.first == option; });
    if (it == given_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Empty only if the option is absent; a malformed value throws, so the fallback of the overload
// below cannot hide it.
std::optional<std::uint64_t> Options::number(std::string_view name) const {
    const auto value = text(name);
    if (!value) {
        return std::nullopt;
    }
    return parseNumber(name, *value);
}

std::uint64_t Options::number(std::string_view name, std::uint64_t fallback) const {
    return number(name).value_or(fallback);
}

void writeHelp(std::ostream& out, const Command& command) {
    out << "usage: sobol " << command.name << ' ' << command.synopsis << "\n\n";
    out << command.about << "\n\n";
    for (const OptionSpec& option : command.options) {
        std::string left(option.name);
        if (!option.value.empty()) {
            left.append(" ").append(option.value);
        }
        writeOption(out, left, option.help);
    }
    // The constructor handles --help itself and no table needs to list it, so its line is added
    // here.
    writeOption(out, "--help", "print this help");
    if (command.notes != nullptr) {
        out << '\n';
        command.notes(out);
    }
}

// The first parse alone decides acceptance; everything after the switch only chooses the message
// for a text already refused.
std::uint64_t parseNumber(std::string_view option, std::string_view text) {
    const internal::WholeNumber number = internal::parseWholeNumber(text);
    switch (number.outcome) {
        case internal::NumberOutcome::kOk:
            return number.value;
        case internal::NumberOutcome::kTooLarge:
            throw UsageError(std::string(option) + ": " + quoted(text) + " is too large");
        case internal::NumberOutcome::kNotANumber:
            break;
    }
    // "-4" is a number, only not one that the option takes ("-0" is no negative number).
    const internal::WholeNumber magnitude =
        text.starts_with('-') ? internal::parseWholeNumber(text.substr(1)) : number;
    // A magnitude too large for 64 bits still counts as negative: "-99999999999999999999" is told
    // about its sign, not its size.
    if (text.starts_with('-') &&
        (magnitude.outcome == internal::NumberOutcome::kTooLarge ||
         (magnitude.outcome == internal::NumberOutcome::kOk && magnitude.value > 0))) {
        throw UsageError(std::string(option) + ": " + quoted(text) + " is negative; " +
                         std::string(option) + " takes a whole number");
    }
    // "+5" is a number too, in a spelling that the options do not take.
    if (text.starts_with('+') && internal::parseWholeNumber(text.substr(1)).outcome !=
                                     internal::NumberOutcome::kNotANumber) {
        throw UsageError(std::string(option) + ": " + quoted(text) +
                         " has a sign; write the whole number without it");
    }
    throw UsageError(std::string(option) + ": " + quoted(text) + " is not a whole number");
}

std::string quoted(std::string_view text) {
    return internal::quoteField(text);
}

namespace {

// The length of the well-formed UTF-8 sequence of a printable character at the start of `text`,
// or 0 (a control character, DEL, a C1 control, or bytes that are not well-formed UTF-8).
std::size_t printableLength(std::string_view text) {
    // char may be signed, and then bytes from 0x80 up would compare as negative. The text must not
    // be empty, since byte 0 is read at once.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7f ? 1 : 0;
    }
    // The sequence's length and the range of its second byte (which rules out overlong forms,
    // surrogates and code points above U+10FFFF); C1 controls are U+0080 .. U+009F.
    std::size_t length = 0;
    // The full range of a continuation byte; the branches below narrow it for particular lead
    // bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        // U+00A0 is encoded as c2 a0, so a smaller second byte after c2 would be a C1 control.
        low = lead == 0xc2 ? 0xa0 : 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        // ed 9f bf is U+D7FF, the last code point before the surrogates; ed a0 would begin them.
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        // Bytes 80 to bf only continue a sequence, c0 and c1 could only start overlong forms, and
        // f5 and above lie past U+10FFFF.
        return 0;
    }
    // The size test comes first so that a sequence cut off at the end of the text is not read past
    // it.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) {
            return 0;
        }
    }
    return length;
}

}  // namespace

// Writes piece by piece without building a string, which lets the error handlers use it when
// memory is short. Line breaks are escaped too, as \x0a, so a message stays on one line.
void writePrintable(std::ostream& out, std::string_view message) {
    constexpr std::string_view kHex = "0123456789abcdef";
    while (!message.empty()) {
        std::size_t length = printableLength(message);
        // A bad sequence gives up just its first byte, and reading resumes at the next: the byte
        // e2 followed by A comes out as \xe2A, with the A kept.
        if (length == 0) {
            const auto byte = static_cast<unsigned char>(message[0]);
            out << '\\' << 'x' << kHex[byte >> 4U] << kHex[byte & 0xfU];
            length = 1;
        } else {
            out << message.substr(0, length);
        }
        message.remove_prefix(length);
    }
}

}  // namespace sobol::cli
