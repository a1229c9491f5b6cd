// What the subcommands of `sobol` share: their option rows, the checks of dimensions and point
// runs, and the commands themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "tools/sobol/help_text.hpp"
#include "tools/sobol/option_parser.hpp"
#include "tools/sobol/point_pipeline.hpp"
#include "tools/sobol/point_records.hpp"

namespace sobol::cli {

// The commands of `sobol`, one table row each (command_table.cpp).
extern const Command kPointsCommand;
extern const Command kPathsCommand;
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
// The help of --directions, naming the formats of kDirectionFormats.
constexpr HelpText<512> directionsHelp() {
    HelpText<512> text;
    text.words(
        "direction numbers or a net from FILE instead of the embedded set, in the format "
        "that line 1 names:");
    appendFormatNames(
        text, [](const DirectionFormatKind& kind) { return &kind != &kDirectionFormats[0]; },
        "\"# ", "\"", ";");
    text.words("any other line 1 is the header line of").phrase({kDirectionFormats[0].name, ":"});
    text.words("one line").phrase("\"d s a m_1 ... m_s\"");
    text.words("per dimension d = 2, 3, ... follows");
    return text;
}
inline constexpr HelpText<512> kDirectionsHelp = directionsHelp();

inline constexpr OptionSpec kDirectionsOption{"--directions", "FILE", kDirectionsHelp.view(),
                                              Takes::kPath};
inline constexpr OptionSpec kInterlaceOption{
    "--interlace", "A",
    "higher-order points: dimension j interlaces the digits\n"
    "of dimensions A(j-1)+1 .. Aj of the set (A = 1 to 8,\n"
    "default 1)"};

inline constexpr OptionSpec kShardOption{"--shard", "K/S",
                                         "write only shard K (1 to S) of S of the run; the S\n"
                                         "outputs, concatenated in order, are the whole run\n"
                                         "(with --scramble, every shard needs the same --seed)"};
inline constexpr OptionSpec kQuietOption{
    "--quiet", "", "no warning of a run that is not a whole net", Takes::kFlag};

// The notes of --help on --shard and on the balance warning, for the commands that take them.
inline constexpr std::string_view kShardAndBalanceNotes =
    "Shards: with g the largest power of two such that count / g >= S, the run is cut\n"
    "into units of g points, dealt out in order (the first shards take one unit more\n"
    "where the units do not divide evenly). Every shard is a contiguous range of the\n"
    "run; in a run of 2^m points from index 0 each shard is a set of whole elementary\n"
    "blocks. S may not exceed the count. Any split of a scrambled run, by --shard or\n"
    "by hand (--first and --count), is one run only when every piece has the same\n"
    "--seed.\n"
    "\n"
    "A run whose count is not a power of two 2^m, or whose first index is not a\n"
    "multiple of 2^m, or that leaps (--leap, with two points or more), is not a whole\n"
    "net and loses the balance of the points: it is warned about once on standard\n"
    "error, naming the count and the first index or the leap (judged on the whole\n"
    "run, so the shards of a balanced run do not warn), unless --quiet.\n";

// The direction numbers of --directions (read into `storage`), or the embedded set. Of a file,
// dimensions 1 .. `dimensions` times the --interlace order are kept (`dimensions`: the most the
// command uses, before interlacing): the rest of the file is read and checked but takes no
// memory, and a file with fewer has all of them.
const DirectionNumbers& directionsFor(const Options& options,
                                      std::optional<DirectionNumbers>& storage,
                                      std::uint64_t dimensions);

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
PointRequest pointRequest(const Options& options, const std::vector<std::uint64_t>& dimensions,
                          std::uint64_t defaultCount, std::uint64_t limit,
                          const DirectionNumbers& numbers);

// Tells the user the seed of the run when it was drawn ("sobol: --seed N" on standard error),
// so that the run can be repeated.
void reportSeed(const PointRequest& request, const Console& console);

// The warning (a line for standard error) of a run whose points are not the whole net of 2^m
// points of a block of the sequence (2^m consecutive indices from a multiple of 2^m), naming its
// count and first index or its leap; empty for a whole net. Judge the whole run, before --shard.
std::string balanceWarning(const PointRequest& request);

// Makes the engines of the request's parts over `numbers` (request.engines): each prepares its
// table, interlaced and scrambled, and its shift, once.
void prepareEngines(PointRequest& request, const DirectionNumbers& numbers);

// Begins a run of records (`points`, `paths`) in the format `formatName` of `kind`: refuses a
// binary format bound for a terminal, takes --threads, judges the whole run's balance before
// --shard takes its part (unless --quiet), tells the drawn seed and the warning, and prepares the
// engines.
void beginRecordRun(const Options& options, const Console& console, std::string_view formatName,
                    RecordKind kind, PointRequest& request, const DirectionNumbers& numbers);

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
