/*
 * Turns the shared options into a PointRequest and makes it ready to run. directionsFor picks the
 * direction numbers first, because checkedDimension and pointRequest test their limits against
 * them. pointRequest then checks the index range, settles the shift or scramble and cuts the
 * columns into engine parts. beginRecordRun finishes the request: it judges the balance, takes the
 * shard, reports, and has prepareEngines build one engine per part. Bad option values end in a
 * UsageError, while unreadable files give a runtime error.
 */
#include "tools/sobol/subcommands.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "directions/interlacing.hpp"
#include "directions/internal/text_fields.hpp"
#include "directions/quoted_path.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/randomization.hpp"
#include "tools/sobol/run_split.hpp"

namespace sobol::cli {

namespace {

// The most bytes of a --shift @FILE: far above the 21201 words of the embedded set.
constexpr std::size_t kMaxShiftFileBytes = std::size_t{16} << 20;

// The text of --shift @FILE, read whole.
std::string readShiftFile(const std::string& label, const std::string& file) {
    // The unique_ptr closes the file on every way out, including the throws below; it does not
    // call fclose on a null pointer.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"),
                                                             &std::fclose);
    if (!in) {
        throw std::runtime_error(label + ": cannot be read: " + std::strerror(errno));
    }
    std::string text;
    char chunk[1 << 14];
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, in.get());
        text.append(chunk, got);
        // Tested after each chunk, so an endless or huge input is given up at most one chunk (16
        // KiB) past the limit.
        if (text.size() > kMaxShiftFileBytes) {
            throw std::runtime_error(label + ": larger than " +
                                     std::to_string(kMaxShiftFileBytes >> 20) + " MiB");
        }
        // A short read means either the end of the file or an error; ferror after the loop tells
        // the two apart.
        if (got < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(in.get()) != 0) {
        throw std::runtime_error(label + ": cannot be read: " + std::strerror(errno));
    }
    return text;
}

// A fixed set of characters, so that the splitting does not depend on the locale as std::isspace
// does.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The number parser also takes decimal, so the prefix is tested separately: "12" parses as a
// number but is refused here, and so is the empty word.
std::uint64_t parseShiftWord(const std::string& label, std::string_view word) {
    const bool prefixed = word.starts_with("0x") || word.starts_with("0X");
    const internal::WholeNumber number =
        internal::parseWholeNumber(word, internal::NumberForm::kDecimalOrHex);
    if (!prefixed || number.outcome != internal::NumberOutcome::kOk) {
        throw UsageError(label + ": " + quoted(word) +
                         " is not a hex word such as 0x8000000000000000");
    }
    return number.value;
}

// Hex words separated by white space or commas: white space around a comma is part of the
// separator, and a comma with no word on either side is refused as an empty word.
std::vector<std::uint64_t> parseShiftWords(const std::string& label, std::string_view text,
                                           std::size_t count) {
    std::vector<std::uint64_t> words;
    bool afterComma = false;
    // Each pass skips white space and then takes one comma or one word. For "0x1 , 0x2" the passes
    // take 0x1, the comma and 0x2, and a last pass finds the end. afterComma holds exactly while a
    // comma still waits for its word.
    for (std::size_t i = 0;;) {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        const bool comma = i < text.size() && text[i] == ',';
        // Refuses a trailing comma ("0x1,"), a doubled one ("0x1,,0x2") and a leading one
        // (",0x1"). A text of nothing but white space passes here with no words and is left to the
        // count check below.
        if ((i == text.size() && afterComma) || (comma && (afterComma || words.empty()))) {
            parseShiftWord(label, {});  // refuses the empty word
        }
        if (i == text.size()) {
            break;
        }
        if (comma) {
            afterComma = true;
            ++i;
            continue;
        }
        // text[i] is neither white space nor a comma here, so the word has at least one character
        // and the loop always moves forward.
        std::size_t end = i;
        while (end < text.size() && !isSpace(text[end]) && text[end] != ',') {
            ++end;
        }
        words.push_back(parseShiftWord(label, text.substr(i, end - i)));
        afterComma = false;
        i = end;
    }
    if (words.size() != count) {
        throw UsageError(label + ": " + std::to_string(words.size()) + " hex word" +
                         (words.size() == 1 ? "" : "s") + " for " + std::to_string(count) +
                         " dimension" + (count == 1 ? "" : "s"));
    }
    return words;
}

// What --shift gives: the words themselves, one per column (listed, or read from @FILE), or the
// seed whose words they are (the digital shift of `--scramble shift --seed SEED`).
struct ShiftChoice {
    std::vector<std::uint64_t> words;
    std::uint64_t seed = 0;
};

// The order of the tests matters: "@" comes first, since a file name may itself contain "0x".
// After that, a "0x" anywhere selects the word list, so "12,0x3" fails on the word "12" and not as
// a seed. Only a text without the prefix is read as a decimal seed. `count` is the number of words
// that a list must have.
ShiftChoice shiftChoice(std::string_view shift, std::uint64_t count) {
    if (shift.starts_with('@')) {
        const std::string file(shift.substr(1));
        const std::string label = "--shift @" + quotedPath(file);
        // Covers both the reading and the parsing, so running out of memory in either is reported
        // as this activity.
        const Activity activity("reading --shift @FILE");
        return {parseShiftWords(label, readShiftFile(label, file), count)};
    }
    if (shift.find("0x") != std::string_view::npos || shift.find("0X") != std::string_view::npos) {
        return {parseShiftWords("--shift", shift, count)};
    }
    // Empty words mark the seed form; pointRequest tests for that when it hands out the words.
    return {{}, parseNumber("--shift", shift)};
}

}  // namespace

// With --directions the result refers into `storage`, so the caller must keep `storage` alive and
// unchanged for as long as it uses the numbers. Without the option `storage` is not touched.
const DirectionNumbers& directionsFor(const Options& options,
                                      std::optional<DirectionNumbers>& storage,
                                      std::uint64_t dimensions) {
    const Activity activity("reading the direction numbers");
    const auto file = options.text("--directions");
    if (!file) {
        return DirectionNumbers::embedded();
    }
    const std::uint64_t order = interlaceOrder(options);
    // Dividing first keeps the product from passing kAllDimensions or wrapping; a request that
    // large keeps everything instead. Usually it is the plain product: 8 dimensions at order 2
    // keep 16. The order is at least 1 here, because interlaceOrder refuses 0.
    const std::uint64_t kept =
        dimensions > kAllDimensions / order ? kAllDimensions : dimensions * order;
    try {
        storage = DirectionNumbers::load(std::string(*file), kept);
    } catch (const DirectionFileError& e) {
        // A fault of the file ("'FILE': cannot be read: ...") names it already.
        if (e.line() == 0) {
            throw;
        }
        // The message of a fault at a line lacks the file's name, so it is put in front.
        throw std::runtime_error(quotedPath(*file) + ": " + e.what());
    }
    return *storage;
}

// Refusing 0 also protects the division in directionsFor.
std::uint64_t interlaceOrder(const Options& options) {
    const std::uint64_t order = options.number("--interlace", 1);
    if (order == 0 || order > kMaxInterlaceOrder) {
        throw UsageError("--interlace " + std::to_string(order) + " is not between 1 and 8");
    }
    return order;
}

std::uint64_t checkedDimension(std::string_view option, std::uint64_t dimension,
                               const DirectionNumbers& numbers, std::uint64_t order,
                               bool byDefault) {
    // The limit counts dimensions after interlacing, and so do `dimension` and the range named in
    // the messages. The size of the set itself is added to the message only where the order is
    // above 1.
    const std::uint64_t available = interlacedDimensionCount(numbers, order);
    const std::string given =
        std::string(option) + " " + std::to_string(dimension) + (byDefault ? " (the default)" : "");
    if (available == 0) {
        // Too few dimensions to interlace even one.
        const std::uint64_t count = numbers.dimensionCount();
        throw UsageError(given + ": --interlace " + std::to_string(order) +
                         " makes each dimension from " + std::to_string(order) +
                         " dimensions of the set, and the direction numbers have only " +
                         std::to_string(count));
    }
    if (dimension == 0 || dimension > available) {
        const std::string range =
            available == 1 ? "dimension 1 only" : "dimensions 1 to " + std::to_string(available);
        const std::string interlaced =
            order == 1 ? std::string()
                       : " interlaced with order " + std::to_string(order) + " (" +
                             std::to_string(numbers.dimensionCount()) + " before)";
        // A count of dimensions (--dims) or a dimension's number (--x, --dim, ...).
        const std::string zero = option == "--dims" ? " is no dimensions: give 1 or more"
                                                    : " is not a dimension: they count from 1";
        throw UsageError(dimension == 0
                             ? given + zero + " (the direction numbers cover " + range +
                                   interlaced + ")"
                             : given + ": the direction numbers cover " + range + interlaced);
    }
    return dimension;
}

// Builds the request without its thread count and engines, which beginRecordRun fills in. The
// numeric limits are checked first, then --order, then the shift and the scramble, which exclude
// each other. `dimensions` gives the columns in output order, and the parts keep that order.
PointRequest pointRequest(const Options& options, const std::vector<std::uint64_t>& dimensions,
                          std::uint64_t defaultCount, std::uint64_t limit,
                          const DirectionNumbers& numbers) {
    PointRequest request;
    request.interlace = interlaceOrder(options);
    request.count = options.number("--count", defaultCount);
    request.first = options.number("--first", 0);
    request.leap = options.number("--leap", 0);
    if (request.count == 0) {
        throw UsageError("--count must be at least 1");
    }
    if (request.count > limit) {
        throw UsageError("--count " + std::to_string(request.count) + " is above the limit of " +
                         std::to_string(limit));
    }
    // The last index visited, first + (count - 1) * (leap + 1), must stay below 2^53. The leap
    // matters only when a second point is visited.
    // Every index stays below 2^53 (the capped kernels apply code bits below kMaxLevels only),
    // and a net of k columns has 2^k points, indices 0 to 2^k - 1.
    const std::uint64_t bits = std::min<std::uint64_t>(kMaxLevels, numbers.columnCount());
    const std::uint64_t indexLimit = std::uint64_t{1} << bits;
    const bool stepped = request.count > 1;
    // Written so that no step can wrap. first below the limit keeps the subtraction from going
    // under zero, and leap below the limit keeps leap + 1 from wrapping to 0. With a limit of
    // 1024, first 0 and leap 1, 512 points pass, as 511 is not above 1023 / 2 = 511 and the last
    // index is 1022; 513 points are refused.
    if (request.first >= indexLimit || (stepped && request.leap >= indexLimit) ||
        (stepped && request.count - 1 > (indexLimit - 1 - request.first) / (request.leap + 1))) {
        throw UsageError("the last index, first + (count - 1) * (leap + 1), must be below 2^" +
                         std::to_string(bits) + " (" + std::to_string(indexLimit) + ")" +
                         (bits < kMaxLevels ? ": the net has 2^" + std::to_string(bits) + " points"
                                            : std::string()));
    }
    const auto order = options.text("--order").value_or("gray");
    if (order != "gray" && order != "standard") {
        throw UsageError("--order: " + quoted(order) + " is not gray or standard");
    }
    const auto shift = options.text("--shift");
    ShiftChoice shifted;
    if (shift) {
        // One word is needed for each column, not for each dimension of the set.
        shifted = shiftChoice(*shift, dimensions.size());
    }
    const Randomization randomization = parseRandomization(options);
    if (randomization.scramble != Scramble::kNone && shift) {
        throw UsageError(
            "--shift and --scramble: give one of them (--scramble shift --seed N "
            "is --shift N)");
    }
    // With --shift these fields keep the unscrambled values; the shift goes only into the engine
    // options below.
    request.scramble = randomization.scramble;
    request.seed = randomization.seed;
    request.seedDrawn = randomization.seedDrawn;
    // Every digit of the points (the u64 records); their numbers take the top 53. The calls give
    // their own threads.
    EngineOptions base{.scramble = randomization.scramble,
                       .seed = randomization.seed,
                       .interlace = request.interlace,
                       .bits = 64,
                       .threads = 1,
                       .order = order == "gray" ? IndexOrder::kGray : IndexOrder::kStandard};
    // A digital shift is passed on as a scramble of kind kShift. For a word list the seed is just
    // the default 0, and the words are added to each part below.
    if (shift) {
        base.scramble = Scramble::kShift;
        base.seed = shifted.seed;
    }
    // One engine for each run of consecutive dimensions, with its share of the shift's words.
    for (std::size_t k = 0; k < dimensions.size();) {
        // Columns 1, 2, 3, 7 become two parts: first dimension 1 with 3 dims, and first dimension
        // 7 with 1. A repeated or descending dimension starts a new part, so any list of columns
        // is kept as given.
        std::size_t end = k + 1;
        while (end < dimensions.size() && dimensions[end] == dimensions[end - 1] + 1) {
            ++end;
        }
        EngineOptions part = base;
        part.firstDimension = dimensions[k];
        part.dims = end - k;
        // Words belong to positions in the list, not to dimension numbers: in the example above
        // the part of dimension 7 gets the fourth word.
        if (!shifted.words.empty()) {
            part.shiftWords.assign(shifted.words.begin() + static_cast<std::ptrdiff_t>(k),
                                   shifted.words.begin() + static_cast<std::ptrdiff_t>(end));
        }
        request.parts.push_back(std::move(part));
        k = end;
    }
    return request;
}

void reportSeed(const PointRequest& request, const Console& console) {
    if (request.seedDrawn) {
        console.err << "sobol: --seed " << request.seed << '\n';
    }
}

// A leaped run of two points or more is never a net: its indices are first, first + (leap + 1), ...
std::string balanceWarning(const PointRequest& request) {
    const std::uint64_t count = request.count;
    if (count > 1 && request.leap > 0) {
        const std::uint64_t step = request.leap + 1;
        std::string indices = std::to_string(request.first);
        // Names at most three indices: first 0 and leap 2 give "0, 3, 6", with ", ..." when there
        // are more points.
        for (std::uint64_t i = 1; i < std::min<std::uint64_t>(count, 3); ++i) {
            indices += ", " + std::to_string(request.first + i * step);
        }
        return "sobol: warning: --leap " + std::to_string(request.leap) + " visits indices " +
               indices + (count > 3 ? ", ..." : "") +
               ": the balance properties of Sobol' points hold for 2^m consecutive indices from a "
               "multiple of 2^m, not for a leaped run; leave --leap out, and to split a run among "
               "processes give each a --shard of it (--quiet silences this)\n";
    }
    // 8 points from index 16 are a whole net, 8 from index 12 are not. A count of 0 has no single
    // bit, so the remainder is never taken by zero. A single point always passes, whatever its
    // index or leap.
    if (std::has_single_bit(count) && request.first % count == 0) {
        return {};
    }
    return "sobol: warning: " + std::to_string(count) + " points from index " +
           std::to_string(request.first) +
           ": the balance properties of Sobol' points require the count to be a power of 2 and "
           "the first index a multiple of it (--quiet silences this)\n";
}

// The order of the steps matters: takeShard overwrites first and count, so the warning is made
// before it but printed after it, and a refused --shard therefore prints neither seed nor warning.
// The engines come last, so no table is built for options refused here.
void beginRecordRun(const Options& options, const Console& console, std::string_view formatName,
                    RecordKind kind, PointRequest& request, const DirectionNumbers& numbers) {
    // "--output -" counts as standard output, just like no --output at all.
    if (const auto file = options.text("--output");
        kind != RecordKind::kText && console.outIsTerminal && (!file || *file == "-")) {
        throw UsageError("--format " + std::string(formatName) +
                         " writes binary, and standard output is a terminal: give --output "
                         "FILE, or send standard output to a file or a pipe");
    }
    request.threads = threadCount(options.text("--threads"));
    const std::string warning = options.flag("--quiet") ? std::string() : balanceWarning(request);
    takeShard(options, request);
    // Prints nothing for a sharded run, since takeShard has already refused a drawn seed there.
    reportSeed(request, console);
    console.err << warning;
    prepareEngines(request, numbers);
}

// engines[i] belongs to parts[i]. Clearing first lets a second call rebuild the list instead of
// adding to it, and the reserve means that no engine is moved while the others are built.
void prepareEngines(PointRequest& request, const DirectionNumbers& numbers) {
    const Activity activity("building the direction table");
    request.engines.clear();
    request.engines.reserve(request.parts.size());
    for (const EngineOptions& part : request.parts) {
        request.engines.emplace_back(part, numbers);
    }
}

// Passes a batch of one value to the shared kernel instead of repeating its arithmetic here.
double toUnit(std::uint64_t value) {
    double unit = 0;
    toUnitInterval(&value, &unit, 1, 53, Interval::kHalfOpen);
    return unit;
}

}  // namespace sobol::cli
