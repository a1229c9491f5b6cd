#include "tools/sobol/subcommands.hpp"

#include <algorithm>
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
#include "kernels/scrambling.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/randomization.hpp"

namespace sobol::cli {

namespace {

// The most bytes of a --shift @FILE: far above the 21201 words of the embedded set.
constexpr std::size_t kMaxShiftFileBytes = std::size_t{16} << 20;

// The text of --shift @FILE, read whole.
std::string readShiftFile(const std::string& label, const std::string& file) {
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
        if (text.size() > kMaxShiftFileBytes) {
            throw std::runtime_error(label + ": larger than " +
                                     std::to_string(kMaxShiftFileBytes >> 20) + " MiB");
        }
        if (got < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(in.get()) != 0) {
        throw std::runtime_error(label + ": cannot be read: " + std::strerror(errno));
    }
    return text;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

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
    for (std::size_t i = 0;;) {
        while (i < text.size() && isSpace(text[i])) {
            ++i;
        }
        const bool comma = i < text.size() && text[i] == ',';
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

// The digital shift of a seed: one word per column, that column's alone.
std::vector<std::uint64_t> seededShift(std::uint64_t seed,
                                       const std::vector<std::uint64_t>& dimensions) {
    std::vector<std::uint64_t> words(dimensions.size());
    digitalShiftWords(seed, dimensions.data(), dimensions.size(), words.data());
    return words;
}

std::vector<std::uint64_t> shiftWords(std::string_view shift,
                                      const std::vector<std::uint64_t>& dimensions) {
    if (shift.starts_with('@')) {
        const std::string file(shift.substr(1));
        const std::string label = "--shift @" + quotedPath(file);
        const Activity activity("reading --shift @FILE");
        return parseShiftWords(label, readShiftFile(label, file), dimensions.size());
    }
    if (shift.find("0x") != std::string_view::npos || shift.find("0X") != std::string_view::npos) {
        return parseShiftWords("--shift", shift, dimensions.size());
    }
    return seededShift(parseNumber("--shift", shift), dimensions);
}

}  // namespace

const DirectionNumbers& directionsFor(const Options& options,
                                      std::optional<DirectionNumbers>& storage,
                                      std::uint64_t dimensions) {
    const Activity activity("reading the direction numbers");
    const auto file = options.text("--directions");
    if (!file) {
        return DirectionNumbers::embedded();
    }
    const std::uint64_t order = interlaceOrder(options);
    const std::uint64_t kept =
        dimensions > kAllDimensions / order ? kAllDimensions : dimensions * order;
    try {
        storage = DirectionNumbers::load(std::string(*file), kept);
    } catch (const DirectionFileError& e) {
        // A fault of the file ("'FILE': cannot be read: ...") names it already.
        if (e.line() == 0) {
            throw;
        }
        throw std::runtime_error(quotedPath(*file) + ": " + e.what());
    }
    return *storage;
}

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

PointRequest pointRequest(const Options& options, std::vector<std::uint64_t> dimensions,
                          std::uint64_t defaultCount, std::uint64_t limit,
                          const DirectionNumbers& numbers) {
    PointRequest request;
    request.dimensions = std::move(dimensions);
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
    request.gray = order == "gray";
    if (const auto shift = options.text("--shift")) {
        request.shift = shiftWords(*shift, request.dimensions);
    }
    const Randomization randomization = parseRandomization(options);
    if (randomization.scramble != Scramble::kNone && !request.shift.empty()) {
        throw UsageError(
            "--shift and --scramble: give one of them (--scramble shift --seed N "
            "is --shift N)");
    }
    request.seed = randomization.seed;
    request.seedDrawn = randomization.seedDrawn;
    const ScrambleKind& kind = scrambleKind(randomization.scramble);
    request.lms = kind.scramblesTable;
    request.owen = kind.scramblesBlock;
    if (request.owen && request.interlace > 1) {
        request.inputDimensions = interlacedInputs(request.dimensions, request.interlace);
    }
    if (kind.shifts) {
        request.shift = seededShift(request.seed, request.dimensions);
    }
    return request;
}

void reportSeed(const PointRequest& request, const Console& console) {
    if (request.seedDrawn) {
        console.err << "sobol: --seed " << request.seed << '\n';
    }
}

std::vector<std::uint64_t> pointTable(const PointRequest& request,
                                      const DirectionNumbers& numbers) {
    const Activity activity("building the direction table");
    // A net's indices stay below 2^k (pointRequest checks it), so no kernel reads a row past
    // its k columns: a net of few columns takes a table of as few rows.
    const auto levels =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kMaxLevels, numbers.columnCount()));
    if (!request.inputDimensions.empty()) {
        return numbers.table(request.inputDimensions, levels);
    }
    std::vector<std::uint64_t> table =
        interlacedTable(numbers, request.dimensions, levels, request.interlace);
    if (request.lms) {
        scrambleTable(request.seed, request.dimensions.data(), levels, request.dimensions.size(),
                      table.data(), table.data());
    }
    return table;
}

double toUnit(std::uint64_t value) {
    double unit = 0;
    toUnitInterval(&value, &unit, 1, 53, Interval::kHalfOpen);
    return unit;
}

}  // namespace sobol::cli
