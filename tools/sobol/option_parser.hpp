// The options of the `sobol` subcommands, declared once in tables: each row gives the option's
// name, its value and its help line, and both the parser and the help text are made from them.
// A new option is a row in its command's table (or a shared row in subcommands.hpp) and a read of
// it in the command's runner (Options::text, number or flag); a new command is a Command in its
// own file and a row in the table of command_table.cpp.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sobol::cli {

struct Console;
class Options;

// What an option takes after its name.
enum class Takes {
    kValue,  // "--name VALUE" or "--name=VALUE"
    kPath,   // a value that names a file: an empty one is refused
    kFlag,   // nothing: "--name" alone; "--name=..." is refused
};

// One option: `value` is the placeholder in the help ("N", "FILE"; empty for a flag); `help` is
// its description, each '\n' starting a continuation line.
struct OptionSpec {
    std::string_view name;
    std::string_view value;
    std::string_view help;
    Takes takes = Takes::kValue;
};

// One subcommand: its row in `sobol --help`, its own help and options, and what runs it.
struct Command {
    std::string_view name;
    std::string_view summary;   // one line for the list of commands
    std::string_view synopsis;  // what follows "usage: sobol <name> "
    std::string_view about;     // the paragraph after the usage line
    std::span<const OptionSpec> options;
    int (*run)(const Options& options, const Console& console);
    // Writes the closing paragraph of the help (after the options), when there is one.
    void (*notes)(std::ostream& out) = nullptr;
};

// The parsed arguments of one subcommand: each declared option at most once, and --help (or -h).
// Anything else is a UsageError naming the argument.
class Options {
  public:
    Options(const Command& command, std::span<const std::string_view> args);

    bool help() const { return help_; }
    bool flag(std::string_view name) const;
    std::optional<std::string_view> text(std::string_view name) const;
    // A whole decimal number, or `fallback` when the option is absent.
    std::uint64_t number(std::string_view name, std::uint64_t fallback) const;
    std::optional<std::uint64_t> number(std::string_view name) const;

  private:
    // The declared option `name`; asking for an undeclared one is a fault of the command.
    const OptionSpec& declared(std::string_view name) const;

    const Command& command_;
    std::vector<std::pair<const OptionSpec*, std::string_view>> given_;
    bool help_ = false;
};

// The help of a command, made from its table.
void writeHelp(std::ostream& out, const Command& command);

// A whole decimal number given to `option`; anything else is a UsageError naming it.
std::uint64_t parseNumber(std::string_view option, std::string_view text);

// A user's text as a message shows it (the project's one quoting rule): a short prefix in quotes,
// control and non-ASCII bytes escaped.
std::string quoted(std::string_view text);

// Writes a message with every byte that a terminal could act on written as \xHH (the control
// characters, DEL, the C1 controls and bytes that are not well-formed UTF-8), so that text from
// elsewhere (a system's reason naming a file, say) cannot reach a terminal as a control. Asks
// for no memory. (File names in messages are quoted by quotedPath of
// directions/quoted_path.hpp.)
void writePrintable(std::ostream& out, std::string_view message);

}  // namespace sobol::cli
