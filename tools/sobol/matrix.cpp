// sobol matrix: the generator matrix of one dimension, computed by the bitmatrix module.
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "directions/direction_formats.hpp"
#include "directions/interlacing.hpp"
#include "engine/engine.hpp"
#include "kernels/point_kernels.hpp"
#include "tools/host/module_loader.hpp"
#include "tools/sobol/help_text.hpp"
#include "tools/sobol/output.hpp"
#include "tools/sobol/randomization.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

constexpr bool writable(const DirectionFormatKind& kind) {
    return kind.writable;
}

// The format that --format writes by default: the first writable one.
constexpr const DirectionFormatKind& defaultWrittenFormat() {
    for (const DirectionFormatKind& kind : kDirectionFormats) {
        if (kind.writable) {
            return kind;
        }
    }
    throw "no format is writable";  // a compile-time error
}

inline constexpr HelpText<64> kFormatChoice = formatChoice<64>(writable);

// The help of --format: each writable format by where it puts a column's row 1.
constexpr HelpText<256> formatHelp() {
    HelpText<256> text;
    text.words("with --dims: the format of the file (default")
        .phrase({defaultWrittenFormat().name, "),"})
        .words("with a column's row 1 in");
    std::size_t count = 0;
    for (const DirectionFormatKind& kind : kDirectionFormats) {
        count += kind.writable ? 1U : 0U;
    }
    std::size_t at = 0;
    for (const DirectionFormatKind& kind : kDirectionFormats) {
        if (kind.writable) {
            ++at;
            text.words(at > 1 && at == count ? "or its" : "its")
                .words(kind.rowOne == RowOne::kHighBit ? "most significant bit" : "least")
                .phrase({"(", kind.name, at < count && count > 2 ? ")," : ")"});
        }
    }
    return text;
}
inline constexpr HelpText<256> kFormatHelp = formatHelp();

constexpr HelpText<128> matrixSynopsis() {
    HelpText<128> text;
    text.append("--dim K --bits N [options] | --dims N [--format ")
        .append(kFormatChoice.view())
        .append("] [options]");
    return text;
}
inline constexpr HelpText<128> kMatrixSynopsis = matrixSynopsis();

// The kinds whose points are those of a table alone: a matrix made into another.
constexpr bool matrixKind(const ScrambleKind& kind) {
    return givesMatrices(kind);
}
inline constexpr HelpText<64> kMatrixScrambleChoice = scrambleChoice<64>(matrixKind);

constexpr std::array<OptionSpec, 10> kMatrixOptions = {{
    {"--dim", "K", "the dimension (1 up to the direction numbers' count)"},
    {"--bits", "N",
     "bits per direction number, 1 to 64 (with --dims: the\n"
     "rows written, default every row the set has: 64 once\n"
     "scrambled)"},
    {"--dims", "N",
     "write the generating matrices of dimensions 1..N in the\n"
     "format of --format instead, without the module"},
    {"--format", kFormatChoice.view(), kFormatHelp.view()},
    {"--module", "FILE",
     "the module file (default: bitmatrix beside this\n"
     "program, then in the installed module folder)",
     Takes::kPath},
    kDirectionsOption,
    kInterlaceOption,
    {"--scramble", kMatrixScrambleChoice.view(),
     "the matrix of the direction numbers as they are\n"
     "(default), or after a linear matrix scramble"},
    kSeedOption,
    kOutputOption,
}};

// The module file: --module, else the one beside the program, else the installed one.
std::string modulePath(const Options& options) {
    if (const auto file = options.text("--module")) {
        return std::string(*file);
    }
    const std::filesystem::path beside = defaultModulePath();
#if defined(SOBOL_INSTALLED_MODULE_DIR)
    std::error_code error;
    if (!std::filesystem::exists(beside, error)) {
        const auto installed =
            beside.parent_path() / SOBOL_INSTALLED_MODULE_DIR / beside.filename();
        if (std::filesystem::exists(installed, error)) {
            return installed.string();
        }
    }
#endif
    return beside.string();
}

// The randomization of a matrix: a kind whose points are a table's alone.
Randomization matrixRandomization(const Options& options, const Console& console) {
    const Randomization randomization = parseRandomization(options, matrixKind);
    if (!matrixKind(scrambleKind(randomization.scramble))) {
        throw UsageError("--scramble: " + quoted(*options.text("--scramble")) +
                         " does not change a generator matrix into another; matrix takes " +
                         scrambleNames(matrixKind));
    }
    if (randomization.seedDrawn) {
        console.err << "sobol: --seed " << randomization.seed << '\n';
    }
    return randomization;
}

// The writable format named by --format (by default the first); a UsageError names them.
const DirectionFormatKind& writtenFormat(const Options& options) {
    const auto text = options.text("--format");
    if (!text) {
        return defaultWrittenFormat();
    }
    const DirectionFormatKind* kind = directionFormatNamed(*text);
    if (kind != nullptr && kind->name == *text && kind->writable) {
        return *kind;
    }
    std::string names(kFormatChoice.view());
    const std::size_t bar = names.rfind('|');
    if (bar != std::string::npos) {
        names.replace(bar, 1, " or ");
    }
    for (char& c : names) {
        c = c == '|' ? ',' : c;
    }
    throw UsageError("--format: " + quoted(*text) + " is not " + names +
                     (kind != nullptr && kind->name == *text
                          ? " (" + std::string(kind->name) + " is read, not written)"
                          : ""));
}

// sobol matrix --dims N: the generating matrices of dimensions 1..N in a standard format, with
// every column that the set supports (the levels the kernels use for a sequence).
int writeMatrices(const Options& options, const Console& console, std::uint64_t dimCount) {
    if (options.text("--dim") || options.text("--module")) {
        throw UsageError(std::string(options.text("--dim") ? "--dim" : "--module") +
                         " and --dims: --dims writes the matrices of dimensions 1..N itself");
    }
    const DirectionFormatKind& format = writtenFormat(options);
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded, dimCount);
    const std::uint64_t order = interlaceOrder(options);
    checkedDimension("--dims", dimCount, numbers, order);
    const auto columns = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(numbers.columnCount(), numbers.isNet() ? 64 : kMaxLevels));
    const Randomization randomization = matrixRandomization(options, console);
    // Every row the matrices have: a net's r (A r interlaced), but all 64 once scrambled.
    const std::uint64_t setRows = randomization.scramble != Scramble::kNone
                                      ? kMaxTableLevels
                                      : interlacedRowCount(numbers, order);
    const std::uint64_t rows = options.number("--bits", setRows);
    if (rows == 0 || rows > kMaxTableLevels) {
        throw UsageError("--bits " + std::to_string(rows) + " is not between 1 and 64");
    }
    const Activity building("building the generating matrices");
    // The engine's matrices (interlaced, after the scramble's table step), their first columns.
    const Engine engine({.dims = dimCount,
                         .scramble = randomization.scramble,
                         .seed = randomization.seed,
                         .interlace = order,
                         .bits = 64},
                        numbers);
    const std::vector<std::uint64_t> table(
        engine.table().begin(),
        engine.table().begin() + static_cast<std::ptrdiff_t>(columns * dimCount));
    Output output(options, console);
    const Activity writing("writing the generating matrices");
    writeNetFile(output.stream(), format.format, table, dimCount, columns,
                 static_cast<std::uint32_t>(rows));
    output.finish();
    return 0;
}

int runMatrix(const Options& options, const Console& console) {
    if (const auto dims = options.number("--dims")) {
        return writeMatrices(options, console, *dims);
    }
    if (options.text("--format")) {
        throw UsageError("--format needs --dims N");
    }
    const auto dim = options.number("--dim");
    const auto bits = options.number("--bits");
    if (!dim || !bits) {
        throw UsageError(std::string("matrix needs ") + (dim ? "--bits N" : "--dim K"));
    }
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded, *dim);
    const std::uint64_t order = interlaceOrder(options);
    checkedDimension("--dim", *dim, numbers, order);
    const Activity building("building the direction table");
    if (*bits == 0 || *bits > kMaxTableLevels) {
        throw UsageError("--bits " + std::to_string(*bits) + " is not between 1 and 64");
    }
    // Level b of an N-bit matrix is m_(b+1) << (N - 1 - b): the table's 64-bit number moved
    // down to the N low bits that the module reads.
    const Randomization randomization = matrixRandomization(options, console);
    const auto levels = static_cast<std::uint32_t>(*bits);
    // The engine's matrix of the dimension: the scramble keeps the top N bits of a number a
    // function of its top N bits, so the N-bit matrix is that of the scrambled 64-bit numbers.
    const Engine engine({.dims = 1,
                         .scramble = randomization.scramble,
                         .seed = randomization.seed,
                         .interlace = order,
                         .bits = 64,
                         .firstDimension = *dim},
                        numbers);
    std::vector<std::uint64_t> directions(engine.table().begin(), engine.table().begin() + levels);
    for (auto& v : directions) {
        v >>= 64 - levels;
    }

    const Activity activity("calling the module");
    std::string error;
    const auto module = loadModule(modulePath(options), error);
    if (!module) {
        throw std::runtime_error(error);
    }
    const BitMatrix matrix = callBitMatrix(*module, directions);
    if (!matrix.ok) {
        throw std::runtime_error("the module reported " + matrix.errorIdentifier + ": " +
                                 matrix.errorMessage);
    }
    Output output(options, console);
    writeBitMatrixRows(output.stream(), matrix);
    output.finish();
    return 0;
}

}  // namespace

constexpr Command kMatrixCommand = {
    .name = "matrix",
    .summary = "print the generator matrix of one dimension, computed by the bitmatrix module",
    .synopsis = kMatrixSynopsis.view(),
    .about =
        "Prints the N-by-N generator matrix of dimension K as rows of 0 and 1: column j holds the\n"
        "N bits of direction number j, the most significant bit in the top row. The matrix is\n"
        "computed by the bitmatrix module through the host layer.\n"
        "With --dims N it writes instead the generating matrices of dimensions 1..N as a file\n"
        "that --directions reads back, in the format of --format: every column the set has\n"
        "(53 for a sequence, the levels that the points use), --bits rows, and in the header\n"
        "the point count 2^k of k columns (2^64 - 1 for 64).",
    .options = kMatrixOptions,
    .run = runMatrix,
};

}  // namespace sobol::cli
