// sobol matrix: the generator matrix of one dimension, computed by the bitmatrix module.
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "directions/interlacing.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"
#include "tools/host/module_loader.hpp"
#include "tools/sobol/output.hpp"
#include "tools/sobol/randomization.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

constexpr std::array<OptionSpec, 10> kMatrixOptions = {{
    {"--dim", "K", "the dimension (1 up to the direction numbers' count)"},
    {"--bits", "N",
     "bits per direction number, 1 to 64 (with --dims: the\n"
     "rows written, default every row the set has: 64 once\n"
     "scrambled)"},
    {"--dims", "N",
     "write the generating matrices of dimensions 1..N in the\n"
     "format of --format instead, without the module"},
    {"--format", "dnet|dnetup",
     "with --dims: a column's row 1 in its most (dnet, the\n"
     "default) or least (dnetup) significant bit"},
    {"--module", "FILE",
     "the module file (default: bitmatrix beside this\n"
     "program, then in the installed module folder)",
     Takes::kPath},
    kDirectionsOption,
    kInterlaceOption,
    {"--scramble", "none|lms",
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

// The randomization of a matrix: none or lms.
Randomization matrixRandomization(const Options& options, const Console& console) {
    const Randomization randomization = parseRandomization(options, "lms");
    if (randomization.scramble != Scramble::kNone && randomization.scramble != Scramble::kLms) {
        throw UsageError("--scramble: " + quoted(*options.text("--scramble")) +
                         " does not change a generator matrix into another; matrix takes none "
                         "or lms");
    }
    if (randomization.seedDrawn) {
        console.err << "sobol: --seed " << randomization.seed << '\n';
    }
    return randomization;
}

// The 64-bit word's top `rows` digits as a dnet (row 1 leading) or dnetup (row 1 in bit 0)
// integer.
std::uint64_t columnInteger(std::uint64_t word, unsigned rows, bool up) {
    const std::uint64_t top = word >> (64 - rows);
    if (!up) {
        return top;
    }
    std::uint64_t reversed = 0;
    for (unsigned b = 0; b < rows; ++b) {
        reversed |= ((top >> b) & 1U) << (rows - 1 - b);
    }
    return reversed;
}

// sobol matrix --dims N: the generating matrices of dimensions 1..N in a standard format, with
// every column that the set supports (the levels the kernels use for a sequence).
int writeMatrices(const Options& options, const Console& console, std::uint64_t dimCount) {
    if (options.text("--dim") || options.text("--module")) {
        throw UsageError(std::string(options.text("--dim") ? "--dim" : "--module") +
                         " and --dims: --dims writes the matrices of dimensions 1..N itself");
    }
    const auto format = options.text("--format").value_or("dnet");
    if (format != "dnet" && format != "dnetup") {
        throw UsageError("--format: " + quoted(format) + " is not dnet or dnetup");
    }
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded);
    const std::uint64_t order = interlaceOrder(options);
    checkedDimension("--dims", dimCount, numbers, order);
    const auto columns = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(numbers.columnCount(), numbers.isNet() ? 64 : kMaxLevels));
    const Randomization randomization = matrixRandomization(options, console);
    // Every row the matrices have: a net's r (A r interlaced), but all 64 once scrambled.
    const std::uint64_t setRows = randomization.scramble == Scramble::kLms
                                      ? kMaxTableLevels
                                      : interlacedRowCount(numbers, order);
    const std::uint64_t rows = options.number("--bits", setRows);
    if (rows == 0 || rows > kMaxTableLevels) {
        throw UsageError("--bits " + std::to_string(rows) + " is not between 1 and 64");
    }
    const Activity building("building the generating matrices");
    std::vector<std::uint64_t> table = interlacedTable(numbers, dimCount, columns, order);
    if (randomization.scramble == Scramble::kLms) {
        std::vector<std::uint64_t> dimensions(dimCount);
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            dimensions[k] = k + 1;
        }
        scrambleTable(randomization.seed, dimensions.data(), columns, dimCount, table.data(),
                      table.data());
    }
    Output output(options, console);
    const Activity writing("writing the generating matrices");
    std::ostream& out = output.stream();
    out << "# " << format << "\n"
        << "2 # base\n"
        << dimCount << " # dimensions\n"
        << columns << " # columns (2^" << columns << " points)\n"
        << rows << " # rows\n";
    const bool up = format == "dnetup";
    std::string line;
    for (std::uint64_t k = 0; k < dimCount; ++k) {
        line.clear();
        for (std::uint32_t b = 0; b < columns; ++b) {
            line += b == 0 ? "" : " ";
            line += std::to_string(
                columnInteger(table[b * dimCount + k], static_cast<unsigned>(rows), up));
        }
        line += '\n';
        out << line;
    }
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
    const DirectionNumbers& numbers = directionsFor(options, loaded);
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
    std::vector<std::uint64_t> directions =
        interlacedTable(numbers, std::array{*dim}, levels, order);
    if (randomization.scramble == Scramble::kLms) {
        // The scramble keeps the top N bits of a number a function of its top N bits, so the
        // N-bit matrix is that of the scrambled 64-bit numbers.
        scrambleTable(randomization.seed, &*dim, levels, 1, directions.data(), directions.data());
    }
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
    .synopsis = "--dim K --bits N [options] | --dims N [--format dnet|dnetup] [options]",
    .about =
        "Prints the N-by-N generator matrix of dimension K as rows of 0 and 1: column j holds the\n"
        "N bits of direction number j, the most significant bit in the top row. The matrix is\n"
        "computed by the bitmatrix module through the host layer.\n"
        "With --dims N it writes instead the generating matrices of dimensions 1..N as a file\n"
        "that --directions reads back: in the dnet format (or dnetup), every column the set\n"
        "has (53 for a sequence, the levels that the points use), --bits rows.",
    .options = kMatrixOptions,
    .run = runMatrix,
};

}  // namespace sobol::cli
