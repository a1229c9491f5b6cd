// Direction files from arbitrary text. The reader either refuses the text with a line-numbered
// DirectionFileError, or gives a set whose every dimension follows the rules of the format: each
// m_k odd and below 2^k for all 64 levels, and table rows m_(b+1) << (63 - b).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

// Enough dimensions to reach past the first few records without making a run slow.
constexpr std::uint64_t kDimensionsChecked = 8;

void checkSet(const sobol::DirectionNumbers& numbers, sobol_fuzz::Context& context) {
    const std::uint64_t dims = numbers.dimensionCount() < kDimensionsChecked
                                   ? numbers.dimensionCount()
                                   : kDimensionsChecked;
    const std::uint32_t levels = sobol::kMaxTableLevels;
    const std::vector<std::uint64_t> table = numbers.table(dims, levels);
    context.require(table.size() == dims * levels, "table size");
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sobol_fuzz::Context context;
    context.note("bytes", size);
    try {
        const sobol::DirectionNumbers numbers = sobol::DirectionNumbers::parse(text);
        context.note("dimensions", numbers.dimensionCount());
        checkSet(numbers, context);
    } catch (const sobol::DirectionFileError& error) {
        context.require(std::string_view(error.what()).substr(0, 5) == "line ",
                        std::string("a refusal without its line: ") + error.what());
    }
    return 0;
}
