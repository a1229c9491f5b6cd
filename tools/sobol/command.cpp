/*
 * Turns command-line words into checked values and ends with an exit status: `run` picks the
 * command by the first word and hands it the rest, a UsageError becomes status 2 and another
 * std::exception status 1. Options stores each value as text under its name; a number is parsed,
 * and can fail, only when it is asked for. pointRequest combines these values into one request and
 * checks the range that they give together. Output chooses the destination stream, and its
 * `finish` has to follow the last write for a late write failure to be seen.
 */
#include "tools/sobol/command.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <ostream>

#include "kernels/point_kernels.hpp"
#include "tools/sobol/arguments.hpp"

namespace sobol::cli {

namespace {

constexpr std::string_view kUsage =
    "usage: sobol <command> [options]\n"
    "\n"
    "commands:\n"
    "  points   write Sobol points (with no options: the first 8 points of 3 dimensions)\n"
    "  matrix   print the generator matrix of one dimension, computed by the bitmatrix module\n"
    "  plot     write an SVG scatter plot of two dimensions\n"
    "\n"
    "'sobol <command> --help' describes the options of a command.\n";

// The last index a run may reach: the capped kernels apply code bits below kMaxLevels only.
constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << kMaxLevels;

// Reads one word per item between commas and insists on exactly `count` of them: "0x1,0xff" with a
// count of 2 gives {1, 255}. An empty item, as in "0x1,,0x2", lacks the prefix and is refused.
std::vector<std::uint64_t> parseShiftWords(std::string_view text, std::size_t count) {
    std::vector<std::uint64_t> words;
    std::size_t pos = 0;
    while (true) {
        // With no comma left, find returns npos; the minimum turns that into the text's size,
        // which ends the last item and, further down, the loop.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        std::string_view item = text.substr(pos, comma - pos);
        std::uint64_t value = 0;
        const bool prefixed = item.starts_with("0x") || item.starts_with("0X");
        // from_chars knows no "0x" in base 16: it would read the 0 and stop at the x.
        if (prefixed) {
            item.remove_prefix(2);
        }
        const auto* end = item.data() + item.size();
        const auto [ptr, ec] = std::from_chars(item.data(), end, value, 16);
        // Sixteen hex digits fill 64 bits, so overflow is ruled out by length, and a 17-digit word
        // is refused even if its extra digits are zeros. Comparing ptr with end catches trailing
        // characters, as in "0x1g".
        if (!prefixed || item.empty() || item.size() > 16 || ec != std::errc() || ptr != end) {
            throw UsageError("--shift: '" + std::string(text.substr(pos, comma - pos)) +
                             "' is not a hex word such as 0x8000000000000000");
        }
        words.push_back(value);
        if (comma == text.size()) {
            break;
        }
        // After a trailing comma, pos equals the text's size, which substr still accepts; the
        // empty item it yields is then refused.
        pos = comma + 1;
    }
    if (words.size() != count) {
        throw UsageError("--shift: " + std::to_string(words.size()) + " hex word" +
                         (words.size() == 1 ? "" : "s") + " for " + std::to_string(count) +
                         " dimension" + (count == 1 ? "" : "s"));
    }
    return words;
}

}  // namespace

// Accepts "--name value" and "--name=value" for the names in `known`. A help flag does not end the
// loop, so a bad argument after it still throws.
Options::Options(std::string_view command, std::span<const std::string_view> args,
                 std::span<const std::string_view> known) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help_ = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            throw UsageError(std::string(command) + ": unexpected argument '" + std::string(arg) +
                             "'");
        }
        // Only the first '=' splits, so a value may contain more of them. Without one, npos makes
        // the name the whole argument.
        const std::size_t equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw UsageError(std::string(command) + ": unknown option '" + std::string(name) + "'");
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Advancing i consumes the value, so the loop does not take it for an argument. The
            // next word is taken whatever it looks like, even "--help".
            value = args[++i];
        } else {
            throw UsageError(std::string(name) + " needs a value");
        }
        // emplace leaves an existing entry alone and reports false, which is how a repeated option
        // is found.
        if (!values_.emplace(std::string(name), std::string(value)).second) {
            throw UsageError(std::string(name) + " is given more than once");
        }
    }
}

// The view points into the string held by values_, so it must not outlive this Options.
std::optional<std::string_view> Options::text(std::string_view name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return std::string_view(it->second);
}

// Empty means that the option was not given; a value that is not a number throws instead.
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

// The whole text must be decimal digits. from_chars skips no spaces and takes no sign for an
// unsigned value, so " 5", "+5" and "-5" all throw, and "12x" fails because ptr stops at the x.
std::uint64_t parseNumber(std::string_view option, std::string_view text) {
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc::result_out_of_range) {
        throw UsageError(std::string(option) + ": " + std::string(text) + " is too large");
    }
    if (text.empty() || ec != std::errc() || ptr != end) {
        throw UsageError(std::string(option) + ": '" + std::string(text) +
                         "' is not a whole number");
    }
    return value;
}

// A loaded set lives in the caller's `storage` and the returned reference points into it, so
// `storage` must outlive every use of the result. Without --directions, `storage` stays untouched.
const DirectionNumbers& directionsFor(const Options& options,
                                      std::optional<DirectionNumbers>& storage) {
    const auto file = options.text("--directions");
    if (!file) {
        return DirectionNumbers::embedded();
    }
    try {
        storage = DirectionNumbers::load(std::string(*file));
    } catch (const DirectionFileError& e) {
        if (e.line() == 0) {
            throw;
        }
        throw std::runtime_error(std::string(*file) + ": " + e.what());
    }
    return *storage;
}

PointRequest pointRequest(const Options& options, std::vector<std::uint64_t> dimensions,
                          std::uint64_t defaultCount, std::uint64_t limit) {
    PointRequest request;
    request.dimensions = std::move(dimensions);
    request.count = options.number("--count", defaultCount);
    request.first = options.number("--first", 0);
    request.leap = options.number("--leap", 0);
    // This has to precede the index check, where count - 1 would wrap around for a count of 0.
    if (request.count == 0) {
        throw UsageError("--count must be at least 1");
    }
    if (request.count > limit) {
        throw UsageError("--count " + std::to_string(request.count) + " is above the limit of " +
                         std::to_string(limit));
    }
    // Every index of the run, first + i * (leap + 1), must stay below 2^53.
    if (request.first >= kIndexLimit || request.leap >= kIndexLimit ||
        (request.count - 1) > (kIndexLimit - 1 - request.first) / (request.leap + 1)) {
        // The condition divides because (count - 1) * (leap + 1) could overflow 64 bits. Its first
        // two tests keep the subtraction from wrapping and leap + 1 from becoming 0. With first 0
        // and leap 1 the quotient is 2^52 - 1, so a count of 2^52 passes, with last index 2^53 -
        // 2.
        throw UsageError(
            "the last index, first + (count - 1) * (leap + 1), must be below 2^53 "
            "(9007199254740992)");
    }
    const auto order = options.text("--order").value_or("gray");
    if (order != "gray" && order != "standard") {
        throw UsageError("--order: '" + std::string(order) + "' is not gray or standard");
    }
    request.gray = order == "gray";
    if (const auto shift = options.text("--shift")) {
        // One hex prefix anywhere makes the text a word list, so "0x1,5" is refused for its second
        // item rather than read as a seed.
        if (shift->find("0x") != std::string_view::npos ||
            shift->find("0X") != std::string_view::npos) {
            request.shift = parseShiftWords(*shift, request.dimensions.size());
        } else {
            const std::uint64_t seed = parseNumber("--shift", *shift);
            // Each word depends on the seed and the dimension's own number, not on its place in
            // the list, so a dimension keeps its shift when others are added or left out.
            for (const auto d : request.dimensions) {
                request.shift.push_back(seedWord(seed, d));
            }
        }
    }
    return request;
}

// The SplitMix64 mixing steps, applied to a state moved `dimension` increments on from the seed;
// dimension 1 gives that generator's first output. Arithmetic wraps modulo 2^64. Every step is
// invertible, so under one seed different dimensions get different words.
std::uint64_t seedWord(std::uint64_t seed, std::uint64_t dimension) {
    std::uint64_t z = seed + dimension * 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Opening a file empties it at once, so its earlier contents are gone even if the command fails
// later.
Output::Output(const Options& options, const Console& console) : stream_(&console.out) {
    const auto file = options.text("--output");
    if (!file || *file == "-") {
        name_ = "standard output";
        return;
    }
    name_ = std::string(*file);
    // Binary mode keeps Windows from turning each '\n' into CR LF.
    file_ = std::make_unique<std::ofstream>(name_, std::ios::binary | std::ios::trunc);
    if (!*file_) {
        throw std::runtime_error(name_ + ": cannot be opened for writing");
    }
    // file_ owns the stream; stream_ only points at it, or at the console's stream.
    stream_ = file_.get();
}

// Flushing comes first because buffered bytes may fail only on their way out; a file stream's
// destructor would drop that error silently.
void Output::finish() {
    stream_->flush();
    if (!*stream_) {
        throw std::runtime_error("writing to " + name_ + " failed");
    }
}

int run(std::span<const std::string_view> args, const Console& console) {
    // Having no arguments is a usage error, with the text on the error stream and status 2; asking
    // for help is a success on standard output.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        (args.empty() ? console.err : console.out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string_view command = args[0];
    const auto rest = args.subspan(1);
    try {
        if (command == "points") {
            return runPoints(rest, console);
        }
        if (command == "plot") {
            return runPlot(rest, console);
        }
        if (command == "matrix") {
            return runMatrix(rest, console);
        }
        throw UsageError("unknown command '" + std::string(command) + "'");
    } catch (const UsageError& e) {
        // The hint names the command only if it exists: a bad option of plot suggests 'sobol plot
        // --help', an unknown command 'sobol --help'.
        const bool known = command == "points" || command == "plot" || command == "matrix";
        console.err << "sobol: " << e.what() << "\nTry 'sobol "
                    << (known ? std::string(command) + " " : "") << "--help'.\n";
        return 2;
    } catch (const std::exception& e) {
        console.err << "sobol: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace sobol::cli
