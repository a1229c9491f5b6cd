/*
 * Turns the parsed options of a subcommand into checked values: a set of direction numbers, valid
 * dimensions, a PointRequest and the direction table built from it. Bad option values end in a
 * UsageError, so a PointRequest that is returned has passed the range checks. The dimensions must
 * be chosen before pointRequest, because shift words are counted and derived per column.
 * pointTable then uses the same dimensions and seed, so its columns line up with the request's
 * shift words.
 */
#include "tools/sobol/arguments.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/randomization.hpp"

namespace sobol::cli {

namespace {

// Every index of a run must stay below 2^53: the capped kernels apply code bits below
// kMaxLevels only.
constexpr std::uint64_t kIndexLimit = std::uint64_t{1} << kMaxLevels;

// Accepts 0x or 0X followed by 1 to 16 hex digits. The prefix is removed first because from_chars
// does not take it in base 16.
std::uint64_t parseShiftWord(const std::string& label, std::string_view word) {
    std::string_view digits = word;
    const bool prefixed = digits.starts_with("0x") || digits.starts_with("0X");
    if (prefixed) {
        digits.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, 16);
    // ptr != end catches trailing characters: for 0x12g the parse stops at g with 0x12 already
    // read. The length limit also refuses 17 digits whose leading zeros would let the value fit.
    if (!prefixed || digits.empty() || digits.size() > 16 || ec != std::errc() || ptr != end) {
        throw UsageError(label + ": " + quoted(word) +
                         " is not a hex word such as 0x8000000000000000");
    }
    return value;
}

// Hex words separated by commas.
std::vector<std::uint64_t> parseShiftWords(const std::string& label, std::string_view text,
                                           std::size_t count) {
    std::vector<std::uint64_t> words;
    for (std::size_t pos = 0;;) {
        // The minimum turns "no more commas" into the end of the text, so the last word takes the
        // same path as the others. For 0x1,0x2 the words end at 3 and 7. A trailing comma leaves
        // an empty last word, which parseShiftWord refuses.
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        words.push_back(parseShiftWord(label, text.substr(pos, comma - pos)));
        if (comma == text.size()) {
            break;
        }
        pos = comma + 1;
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
    // One 0x anywhere makes the whole text a word list; otherwise it is a decimal seed. So 7
    // derives a word for each column, 0x7 is itself the word of a single column, and 7,0x8 is
    // refused at its first word.
    if (shift.find("0x") != std::string_view::npos || shift.find("0X") != std::string_view::npos) {
        return parseShiftWords("--shift", shift, dimensions.size());
    }
    return seededShift(parseNumber("--shift", shift), dimensions);
}

}  // namespace

// The reference points into `storage` when a file is read, so the caller must keep `storage` alive
// and unchanged while using it.
const DirectionNumbers& directionsFor(const Options& options,
                                      std::optional<DirectionNumbers>& storage) {
    const auto file = options.text("--directions");
    if (!file) {
        return DirectionNumbers::embedded();
    }
    const Activity activity("reading the direction numbers");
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

std::uint64_t checkedDimension(std::string_view option, std::uint64_t dimension,
                               const DirectionNumbers& numbers) {
    // Dimensions count from 1, so 0 is refused along with those past the end of the set. The value
    // is returned so that the check can stand inside an expression.
    if (dimension == 0 || dimension > numbers.dimensionCount()) {
        throw UsageError(std::string(option) + " " + std::to_string(dimension) +
                         ": the direction numbers cover dimensions 1 to " +
                         std::to_string(numbers.dimensionCount()));
    }
    return dimension;
}

PointRequest pointRequest(const Options& options, std::vector<std::uint64_t> dimensions,
                          std::uint64_t defaultCount, std::uint64_t limit) {
    PointRequest request;
    request.dimensions = std::move(dimensions);
    request.count = options.number("--count", defaultCount);
    request.first = options.number("--first", 0);
    request.leap = options.number("--leap", 0);
    // Refused before the index check, where count - 1 would wrap round to 2^64 - 1.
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
        // The test divides because (count - 1) * (leap + 1) could overflow 64 bits. Its first two
        // conditions keep the subtraction from wrapping and leap + 1 from becoming 0. With first 0
        // and leap 1 the quotient is 2^52 - 1, so a count of 2^52 passes with last index 2^53 - 2,
        // and one more point would reach 2^53 and is refused.
        throw UsageError(
            "the last index, first + (count - 1) * (leap + 1), must be below 2^53 "
            "(9007199254740992)");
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
    // At this point request.shift can only have come from --shift, so a non-empty one means both
    // options were given. The scramble's own shift must therefore be filled in after this test.
    if (randomization.scramble != Scramble::kNone && !request.shift.empty()) {
        throw UsageError(
            "--shift and --scramble: give one of them (--scramble shift --seed N "
            "is --shift N)");
    }
    request.seed = randomization.seed;
    request.seedDrawn = randomization.seedDrawn;
    const Scramble scramble = randomization.scramble;
    // The combined mode sets both this flag and the shift below, from one seed.
    request.lms = scramble == Scramble::kLms || scramble == Scramble::kLmsShift;
    request.owen = scramble == Scramble::kOwen;
    if (scramble == Scramble::kShift || scramble == Scramble::kLmsShift) {
        // The same derivation as a decimal --shift, which is why the message above can call the
        // two forms equal.
        request.shift = seededShift(request.seed, request.dimensions);
    }
    return request;
}

void reportSeed(const PointRequest& request, const Console& console) {
    // Only a drawn seed is printed, in the form that can be given back to repeat the run. It goes
    // to the error stream so that it does not mix with the points.
    if (request.seedDrawn) {
        console.err << "sobol: --seed " << request.seed << '\n';
    }
}

std::vector<std::uint64_t> pointTable(const PointRequest& request,
                                      const DirectionNumbers& numbers) {
    const Activity activity("building the direction table");
    std::vector<std::uint64_t> table =
        numbers.table(request.dimensions, static_cast<std::uint32_t>(kMaxLevels));
    if (request.lms) {
        // Scrambles in place, with the table as both source and destination. Only the lms modes
        // change the table; the shift and owen settings stay in the request.
        scrambleTable(request.seed, request.dimensions.data(), kMaxLevels,
                      request.dimensions.size(), table.data(), table.data());
    }
    return table;
}

// Passes one value through the array conversion as a run of length 1, on the half-open interval,
// so 1 itself is not a result.
double toUnit(std::uint64_t value) {
    double unit = 0;
    toUnitInterval(&value, &unit, 1, 53, Interval::kHalfOpen);
    return unit;
}

}  // namespace sobol::cli
