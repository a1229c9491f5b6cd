// Direction files from arbitrary text, in every format of kDirectionFormats. The reader either
// refuses the text with a DirectionFileError that names its line and quotes no raw control or
// non-ASCII byte, or gives a set whose every dimension follows the rules of the format: each m_k
// odd and below 2^k for all 64 levels, and table rows m_(b+1) << (63 - b); for a net (dnet,
// dnetup), columns within its rows and no table row past its columns, and an interlacing that
// moves the digits where they belong. Read in pieces, the text gives the same outcome as read
// whole; under smaller bounds it may be refused, but never read differently. Keeping fewer
// dimensions (a number taken from the text) gives the same refusal, or the first dimensions of
// the same set; and a net written out by writeNetFile, in every writable format, reads back as
// the net.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_formats.hpp"
#include "directions/direction_numbers.hpp"
#include "directions/interlacing.hpp"
#include "directions/internal/direction_reader.hpp"
#include "directions/internal/text_fields.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

// Enough dimensions to reach past the first few records without making a run slow.
constexpr std::uint64_t kDimensionsChecked = 8;

// A net: k columns of at most r digits each, the table's rows past k zero, and its interlacing
// of order 2 the digits of its dimensions 1 and 2.
void checkNet(const sobol::DirectionNumbers& numbers, const std::vector<std::uint64_t>& table,
              std::uint64_t dims, sobol_fuzz::Context& context) {
    const std::uint32_t columns = numbers.columnCount();
    const std::uint32_t rows = numbers.rowCount();
    context.require(
        columns >= 1 && columns <= 64 && rows >= 1 && rows <= 64,
        "a net of " + std::to_string(columns) + " columns, " + std::to_string(rows) + " rows");
    for (std::uint32_t b = 0; b < sobol::kMaxTableLevels; ++b) {
        for (std::uint64_t k = 0; k < dims; ++k) {
            const std::uint64_t word = table[b * dims + k];
            context.require(b < columns || word == 0, "a table row past the net's columns");
            context.require(rows == 64 || (word << rows) == 0, "a digit past the net's rows");
        }
    }
    if (numbers.dimensionCount() >= 2) {
        const std::vector<std::uint64_t> pair = numbers.table(2, sobol::kMaxTableLevels);
        const std::vector<std::uint64_t> mixed =
            sobol::interlacedTable(numbers, 1, sobol::kMaxTableLevels, 2);
        for (std::uint32_t b = 0; b < sobol::kMaxTableLevels; ++b) {
            std::uint64_t expected = 0;
            for (unsigned l = 0; l < 64; ++l) {  // digit l + 1 from digit l / 2 + 1 of input l % 2
                expected |= ((pair[2 * b + l % 2] >> (63 - l / 2)) & 1U) << (63 - l);
            }
            context.require(mixed[b] == expected, "interlaced row " + std::to_string(b));
        }
    }
}

void checkSet(const sobol::DirectionNumbers& numbers, sobol_fuzz::Context& context) {
    const std::uint64_t dims = numbers.dimensionCount() < kDimensionsChecked
                                   ? numbers.dimensionCount()
                                   : kDimensionsChecked;
    const std::uint32_t levels = sobol::kMaxTableLevels;
    const std::vector<std::uint64_t> table = numbers.table(dims, levels);
    context.require(table.size() == dims * levels, "table size");
    if (numbers.isNet()) {
        checkNet(numbers, table, dims, context);
        return;
    }
    for (std::uint64_t d = 1; d <= dims; ++d) {
        const std::vector<std::uint64_t> m = numbers.mValues(d, levels);
        context.require(m.size() == levels, "m values of dimension " + std::to_string(d));
        for (std::uint32_t b = 0; b < levels; ++b) {
            const std::uint64_t mk = m[b];  // m_(b+1)
            context.require((mk & 1U) == 1U, "an even m in dimension " + std::to_string(d));
            context.require(b + 1 == 64 || mk < (std::uint64_t{1} << (b + 1)),
                            "an m_k of 2^k or more in dimension " + std::to_string(d));
            context.require(
                table[b * dims + (d - 1)] == mk << (63 - b),
                "table row " + std::to_string(b) + " of dimension " + std::to_string(d));
        }
    }
}

// The outcome of reading: the numbers, or the refusal's message.
struct Outcome {
    std::optional<sobol::DirectionNumbers> numbers;
    std::string refusal;
};

void checkRefusal(const sobol::DirectionFileError& error, sobol_fuzz::Context& context) {
    const std::string_view message = error.what();
    const std::string prefix = "line " + std::to_string(error.line()) + ": ";
    context.require(error.line() >= 1 && message.substr(0, prefix.size()) == prefix,
                    "a refusal without its line: " + sobol::internal::quoteField(message, 200));
    context.require(
        std::all_of(message.begin(), message.end(), [](char c) { return c >= 0x20 && c < 0x7f; }),
        "a raw control or non-ASCII byte in " + sobol::internal::quoteField(message, 200));
    // A field is quoted at most kQuotedFieldBytes bytes long, each byte at most 4 characters;
    // a text read in the assumed format adds a note of about 120.
    context.require(message.size() <= 520,
                    "a refusal of " + std::to_string(message.size()) + " bytes");
}

// Reads `text` in pieces of `piece` bytes under `limits`, keeping `keep` dimensions.
Outcome read(std::string_view text, std::size_t piece, sobol::DirectionTextLimits limits,
             sobol_fuzz::Context& context, std::uint64_t keep = sobol::kAllDimensions) {
    Outcome outcome;
    try {
        sobol::DirectionReader reader(limits, keep);
        for (std::size_t at = 0; at < text.size(); at += piece) {
            reader.feed(text.substr(at, piece));
        }
        outcome.numbers = reader.finish();
    } catch (const sobol::DirectionFileError& error) {
        checkRefusal(error, context);
        outcome.refusal = error.what();
    }
    return outcome;
}

// `kept`, read keeping `keep` dimensions, is the start of `whole`.
void checkKept(const sobol::DirectionNumbers& kept, const sobol::DirectionNumbers& whole,
               std::uint64_t keep, sobol_fuzz::Context& context) {
    const std::uint64_t dims = std::min(std::max<std::uint64_t>(keep, 1), whole.dimensionCount());
    context.require(kept.dimensionCount() == dims,
                    "kept " + std::to_string(kept.dimensionCount()) + " dimensions");
    context.require(kept.isNet() == whole.isNet() && kept.columnCount() == whole.columnCount() &&
                        kept.rowCount() == whole.rowCount(),
                    "the kept set is of another kind or size");
    const std::uint64_t checked = std::min(dims, kDimensionsChecked);
    context.require(
        kept.table(checked, sobol::kMaxTableLevels) == whole.table(checked, sobol::kMaxTableLevels),
        "the kept dimensions differ");
}

// The first dimensions of a net, written in each writable format, read back as those
// dimensions of the net.
void checkWritten(const sobol::DirectionNumbers& net, sobol_fuzz::Context& context) {
    const std::uint64_t dims = std::min(net.dimensionCount(), kDimensionsChecked);
    const std::uint32_t columns = net.columnCount();
    const std::vector<std::uint64_t> table = net.table(dims, columns);
    for (const sobol::DirectionFormatKind& kind : sobol::kDirectionFormats) {
        if (!kind.writable) {
            continue;
        }
        std::ostringstream out;
        sobol::writeNetFile(out, kind.format, table, dims, columns, net.rowCount());
        try {
            const sobol::DirectionNumbers back = sobol::DirectionNumbers::parse(out.str());
            checkKept(back, net, dims, context);
        } catch (const sobol::DirectionFileError& error) {
            context.require(false, std::string(kind.name) + " written, then refused: " +
                                       sobol::internal::quoteField(error.what(), 200));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sobol_fuzz::Context context;
    context.note("bytes", size);
    Outcome whole;
    try {
        whole.numbers = sobol::DirectionNumbers::parse(text);
    } catch (const sobol::DirectionFileError& error) {
        checkRefusal(error, context);
        whole.refusal = error.what();
    }
    if (whole.numbers) {
        context.note("dimensions", whole.numbers->dimensionCount());
        checkSet(*whole.numbers, context);
    }

    // In pieces cut anywhere (the size taken from the text), with the real bounds.
    const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 17U;
    context.note("piece", piece);
    const Outcome pieces = read(text, piece, {}, context);
    context.require(pieces.refusal == whole.refusal && pieces.numbers == whole.numbers,
                    "read in pieces: " + sobol::internal::quoteField(pieces.refusal, 200));

    // Bounds small enough for the fuzzer's inputs to cross.
    const Outcome bounded = read(text, piece, {24, 1024}, context);
    context.require(!bounded.numbers || bounded.numbers == whole.numbers,
                    "smaller bounds gave another set");

    // Fewer dimensions kept (0 to 8, from the text): the same refusal, or the set's start.
    const std::uint64_t keep = size < 2 ? 0 : data[size - 2] % 9U;
    context.note("keep", keep);
    const Outcome kept = read(text, piece, {}, context, keep);
    context.require(kept.refusal == whole.refusal,
                    "keeping fewer dimensions: " + sobol::internal::quoteField(kept.refusal, 200));
    if (whole.numbers && kept.numbers) {
        checkKept(*kept.numbers, *whole.numbers, keep, context);
    }
    if (whole.numbers && whole.numbers->isNet()) {
        checkWritten(*whole.numbers, context);
    }
    return 0;
}
