// sobol matrix: the generator matrix of one dimension, computed by the bitmatrix module.
#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "tools/host/module_loader.hpp"
#include "tools/sobol/arguments.hpp"

namespace sobol::cli {

namespace {

constexpr std::string_view kMatrixHelp =
    "usage: sobol matrix --dim K --bits N [options]\n"
    "\n"
    "Prints the N-by-N generator matrix of dimension K as rows of 0 and 1: column j holds the\n"
    "N bits of direction number j, the most significant bit in the top row. The matrix is\n"
    "computed by the bitmatrix module through the host layer.\n"
    "\n"
    "  --dim K             the dimension (1 up to the direction numbers' count)\n"
    "  --bits N            bits per direction number, 1 to 64\n"
    "  --module FILE       the module file (default: bitmatrix beside this program, then in\n"
    "                      the installed module folder)\n"
    "  --directions FILE   direction numbers from FILE instead of the embedded set\n";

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

}  // namespace

int runMatrix(std::span<const std::string_view> args, const Console& console) {
    static constexpr std::array<std::string_view, 4> kKnown = {"--dim", "--bits", "--module",
                                                               "--directions"};
    const Options options("matrix", args, kKnown);
    if (options.help()) {
        console.out << kMatrixHelp;
        return 0;
    }
    const auto dim = options.number("--dim");
    const auto bits = options.number("--bits");
    if (!dim || !bits) {
        throw UsageError(std::string("matrix needs ") + (dim ? "--bits N" : "--dim K"));
    }
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded);
    if (*dim == 0 || *dim > numbers.dimensionCount()) {
        throw UsageError("--dim " + std::to_string(*dim) +
                         ": the direction numbers cover dimensions 1 to " +
                         std::to_string(numbers.dimensionCount()));
    }
    if (*bits == 0 || *bits > kMaxTableLevels) {
        throw UsageError("--bits " + std::to_string(*bits) + " is not between 1 and 64");
    }
    // Level b of an N-bit matrix is m_(b+1) << (N - 1 - b): the table's 64-bit number moved
    // down to the N low bits that the module reads.
    const auto levels = static_cast<std::uint32_t>(*bits);
    std::vector<std::uint64_t> directions = numbers.table(std::array{*dim}, levels);
    for (auto& v : directions) {
        v >>= 64 - levels;
    }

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
    console.out.flush();
    if (!console.out) {
        throw std::runtime_error("writing to standard output failed");
    }
    return 0;
}

}  // namespace sobol::cli
