// What the subcommands of `sobol` share: their option rows, the checks of dimensions and point
// runs, and the commands themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "tools/sobol/option_parser.hpp"
#include "tools/sobol/point_pipeline.hpp"

namespace sobol::cli {

// The commands of `sobol`, one table row each (command_table.cpp).
extern const Command kPointsCommand;
extern const Command kMatrixCommand;
extern const Command kPlotCommand;
extern const Command kTValuesCommand;

// Option rows that several commands share.
inline constexpr OptionSpec kFirstOption{"--first", "I", "index of the first point (default 0)"};
inline constexpr OptionSpec kLeapOption{"--leap", "L",
                                        "skip L indices between points: indices\n"
                                        "first + i * (L + 1)"};
inline constexpr OptionSpec kOrderOption{"--order", "gray|standard",
                                         "index code of a point: its Gray code (default) or\n"
                                         "the index"};
inline constexpr OptionSpec kShiftOption{"--shift", "SEED|0xW,...|@FILE",
                                         "digital shift: XOR every point with words drawn from\n"
                                         "the decimal SEED, or with explicit hex words, one per\n"
                                         "dimension, listed or read from FILE (words separated by\n"
                                         "white space or commas)"};
inline constexpr OptionSpec kOutputOption{"--output", "FILE",
                                          "write to FILE instead of standard output (an existing\n"
                                          "FILE is replaced only once the run has finished)",
                                          Takes::kPath};
inline constexpr OptionSpec kDirectionsOption{
    "--directions", "FILE",
    "direction numbers from FILE instead of the embedded set;\n"
    "line 1 of FILE is a header line, then one line\n"
    "\"d s a m_1 ... m_s\" per dimension d = 2, 3, ...; or a\n"
    "net or sequence in a format named by line 1: \"# dnet\",\n"
    "\"# dnetup\", \"# soboljk\" or \"# sobol\"",
    Takes::kPath};
inline constexpr OptionSpec kInterlaceOption{
    "--interlace", "A",
    "higher-order points: dimension j interlaces the digits\n"
    "of dimensions A(j-1)+1 .. Aj of the set (A = 1 to 8,\n"
    "default 1)"};

// The direction numbers of --directions (read into `storage`), or the embedded set.
const DirectionNumbers& directionsFor(const Options& options,
                                      std::optional<DirectionNumbers>& storage);

// The order of --interlace (default 1), or a UsageError.
std::uint64_t interlaceOrder(const Options& options);

// `dimension` given to `option` (a dimension, or a count of dimensions from 1), or a UsageError
// naming the dimensions that `numbers` cover when interlaced with `order` (and saying that the
// value is the option's default where `byDefault`: the user gave no such option).
std::uint64_t checkedDimension(std::string_view option, std::uint64_t dimension,
                               const DirectionNumbers& numbers, std::uint64_t order = 1,
                               bool byDefault = false);

// The options that choose points, shared by `points` and `plot`: --count, --first, --leap,
// --order, --shift, --scramble, --seed, --interlace. `dimensions` are the columns; `limit` is the
// most points allowed; the last index visited stays below 2^53 and below a net's size.
PointRequest pointRequest(const Options& options, std::vector<std::uint64_t> dimensions,
                          std::uint64_t defaultCount, std::uint64_t limit,
                          const DirectionNumbers& numbers);

// Tells the user the seed of the run when it was drawn ("sobol: --seed N" on standard error),
// so that the run can be repeated.
void reportSeed(const PointRequest& request, const Console& console);

// The direction table of the request's columns (kMaxLevels rows), interlaced and scrambled when
// it asks for a linear matrix scramble; for Owen scrambling of interlaced points, the table of
// the input dimensions (request.inputDimensions).
std::vector<std::uint64_t> pointTable(const PointRequest& request, const DirectionNumbers& numbers);

// What the run is doing, for the message when memory runs out: "out of memory while <what>".
// The innermost activity left by an exception is the one that the message names.
class Activity {
  public:
    explicit Activity(const char* what) noexcept;
    ~Activity();
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

    // The activity that an exception left last since the previous call, or nullptr; forgets it.
    static const char* takeFailed() noexcept;

  private:
    const char* what_;
    int exceptions_;
};

}  // namespace sobol::cli
