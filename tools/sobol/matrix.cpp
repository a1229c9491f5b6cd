// sobol matrix: the generator matrix of one dimension, computed by the bitmatrix module.
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "kernels/scrambling.hpp"
#include "tools/host/module_loader.hpp"
#include "tools/sobol/output.hpp"
#include "tools/sobol/randomization.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

constexpr std::array<OptionSpec, 6> kMatrixOptions = {{
    {"--dim", "K", "the dimension (1 up to the direction numbers' count)"},
    {"--bits", "N", "bits per direction number, 1 to 64"},
    {"--module", "FILE",
     "the module file (default: bitmatrix beside this\n"
     "program, then in the installed module folder)",
     Takes::kPath},
    kDirectionsOption,
    {"--scramble", "none|lms",
     "the matrix of the direction numbers as they are\n"
     "(default), or after a linear matrix scramble"},
    kSeedOption,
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

int runMatrix(const Options& options, const Console& console) {
    const auto dim = options.number("--dim");
    const auto bits = options.number("--bits");
    if (!dim || !bits) {
        throw UsageError(std::string("matrix needs ") + (dim ? "--bits N" : "--dim K"));
    }
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded);
    checkedDimension("--dim", *dim, numbers);
    const Activity building("building the direction table");
    if (*bits == 0 || *bits > kMaxTableLevels) {
        throw UsageError("--bits " + std::to_string(*bits) + " is not between 1 and 64");
    }
    // Level b of an N-bit matrix is m_(b+1) << (N - 1 - b): the table's 64-bit number moved
    // down to the N low bits that the module reads.
    const Randomization randomization = parseRandomization(options);
    if (randomization.scramble != Scramble::kNone && randomization.scramble != Scramble::kLms) {
        throw UsageError("--scramble: " + quoted(*options.text("--scramble")) +
                         " does not change a generator matrix into another; matrix takes none "
                         "or lms");
    }
    if (randomization.seedDrawn) {
        console.err << "sobol: --seed " << randomization.seed << '\n';
    }
    const auto levels = static_cast<std::uint32_t>(*bits);
    std::vector<std::uint64_t> directions = numbers.table(std::array{*dim}, levels);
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
    writeBitMatrixRows(console.out, matrix);
    checkWritten(console.out, "standard output");
    return 0;
}

}  // namespace

constexpr Command kMatrixCommand = {
    .name = "matrix",
    .summary = "print the generator matrix of one dimension, computed by the bitmatrix module",
    .synopsis = "--dim K --bits N [options]",
    .about =
        "Prints the N-by-N generator matrix of dimension K as rows of 0 and 1: column j holds the\n"
        "N bits of direction number j, the most significant bit in the top row. The matrix is\n"
        "computed by the bitmatrix module through the host layer.",
    .options = kMatrixOptions,
    .run = runMatrix,
};

}  // namespace sobol::cli
