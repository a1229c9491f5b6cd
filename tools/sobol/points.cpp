// sobol points: the points of a run, block by block, as text or raw little-endian binary.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kernels/normal_quantile.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/output.hpp"
#include "tools/sobol/randomization.hpp"
#include "tools/sobol/record_formats.hpp"
#include "tools/sobol/record_writer.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

// The numbers of the text and f64 formats: the top 53 bits of each coordinate, in [0, 1) or in
// (0, 1).
template <Interval kInterval>
void unitNumbers(const std::uint64_t* values, double* out, std::uint64_t count) {
    // The interval is a template argument so that each instance has the plain signature of
    // ToNumbers, which has no room for an interval.
    toUnitInterval(values, out, count, 53, kInterval);
}

template <Interval kInterval>
void unitNumberRows(const std::uint64_t* block, std::uint64_t columnStride, std::uint64_t dimCount,
                    std::uint64_t rowCount, double* out) {
    toUnitIntervalRows(block, columnStride, dimCount, rowCount, out, 53, kInterval);
}

// The normals of the text and f64 formats: the inverse normal CDF of the top 53 bits of each
// coordinate in (0, 1), as Engine::normal makes them.
void normalNumbers(const std::uint64_t* values, double* out, std::uint64_t count) {
    // The open interval matters: the quantiles of 0 and 1 are infinite. The conversion to normals
    // then runs in place over `out`.
    toUnitInterval(values, out, count, 53, Interval::kOpen);
    ndtri(out, out, count);
}

void normalNumberRows(const std::uint64_t* block, std::uint64_t columnStride,
                      std::uint64_t dimCount, std::uint64_t rowCount, double* out) {
    toUnitIntervalRows(block, columnStride, dimCount, rowCount, out, 53, Interval::kOpen);
    // The order of the values does not matter to ndtri, so the rows are passed as one run of
    // dimCount * rowCount numbers.
    ndtri(out, out, dimCount * rowCount);
}

// The distributions of --distribution, the default first.
struct DistributionKind {
    std::string_view name;
    std::string_view help;
    Distribution distribution;
};

// runPoints takes the first entry when --distribution is absent, so reordering the table changes
// the default.
constexpr std::array<DistributionKind, 2> kDistributions = {{
    {"uniform", "the points' coordinates in [0, 1) (or (0, 1))", Distribution::kUniform},
    {"normal", "standard normals of the points in (0, 1)", Distribution::kNormal},
}};

// The list of names is built up during the search and used only if nothing matches. With the two
// entries it reads "uniform or normal"; a third would give "a, b or c".
Distribution parseDistribution(std::string_view text) {
    std::string names;
    for (std::size_t i = 0; i < kDistributions.size(); ++i) {
        if (kDistributions[i].name == text) {
            return kDistributions[i].distribution;
        }
        names += i == 0 ? "" : i + 1 == kDistributions.size() ? " or " : ", ";
        names += kDistributions[i].name;
    }
    throw UsageError("--distribution: " + quoted(text) + " is not " + names);
}

}  // namespace

const Format& parseFormat(std::string_view text, bool numbersOnly) {
    // With numbersOnly the raw-word format is left out before the search, so it is neither
    // accepted nor offered in the error message. The vector holds pointers into kFormats, so the
    // reference returned does not depend on this local.
    std::vector<const Format*> taken;
    for (const Format& format : kFormats) {
        if (!numbersOnly || format.kind != RecordKind::kWords) {
            taken.push_back(&format);
        }
    }
    std::string names;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        if (taken[i]->name == text) {
            return *taken[i];
        }
        names += i == 0 ? "" : i + 1 == taken.size() ? " or " : ", ";
        names += taken[i]->name;
    }
    throw UsageError("--format: " + quoted(text) + " is not " + names);
}

// Sums the options and not the engines, so the width is known before the engines are prepared.
std::uint64_t PointRequest::dims() const {
    std::uint64_t dims = 0;
    for (const EngineOptions& part : parts) {
        dims += part.dims;
    }
    return dims;
}

// All the engines get the same run, so row i holds the same index in every column. The pointer
// moves on by each engine's own columns: after an engine of 1 dimension and 100 points, the next
// one starts at word 100.
void makePoints(const PointRequest& request, std::uint64_t slot, std::uint64_t pointCount,
                std::uint64_t* columns) {
    const IndexRun run = request.runOf(slot, pointCount);
    for (const Engine& engine : request.engines) {
        engine.wordsAt(run, columns);
        columns += engine.dims() * pointCount;
    }
}

namespace {

// Whether the records of the request's points are made straight from the run, point after point
// in the order of the records, as raw words or doubles of the machine (little-endian, the
// format): where its one engine makes such rows.
bool recordsFromRun(const PointRequest& request, RecordKind kind) {
    // The size test comes first, so engines[0] is read only when it exists. A run of one point is
    // enough to ask with, since it carries the request's first index and leap. Text is excluded
    // because its numbers still have to be printed.
    return request.engines.size() == 1 && request.engines[0].rowsFromRun(request.runOf(0, 1)) &&
           (kind == RecordKind::kWords || kind == RecordKind::kDoubles) &&
           std::endian::native == std::endian::little;
}

// The records of slots [slot, slot + pointCount) of such a run into `out` (on a cache line):
// the engine's rows, on the calling thread.
std::uint64_t makeRunRecords(const PointRequest& request, const PointFormat& format,
                             std::uint64_t slot, std::uint64_t pointCount, char* out) {
    const Engine& engine = request.engines[0];
    const Layout rows = Layout::rowMajor(engine.dims());
    // writePoints already spreads the chunks over request.threads, so each chunk stays on the
    // thread that asked for it.
    const CallControl here{.threads = 1};
    // recordsFromRun has let through only words and doubles, so whatever is not words here is
    // doubles. The buffer must be aligned for 8-byte values, as it is written through a cast
    // pointer.
    if (format.kind == RecordKind::kWords) {
        engine.rawAt(request.runOf(slot, pointCount), reinterpret_cast<std::uint64_t*>(out), rows,
                     here);
    } else if (format.distribution == Distribution::kNormal) {
        engine.normalAt(request.runOf(slot, pointCount), reinterpret_cast<double*>(out), rows,
                        here);
    } else {
        engine.randomAt(request.runOf(slot, pointCount), reinterpret_cast<double*>(out), rows,
                        format.interval, here);
    }
    return 8 * engine.dims() * pointCount;
}

}  // namespace

bool writePoints(std::ostream& out, const PointRequest& request, const PointFormat& format,
                 const std::function<void(std::uint64_t)>& progress) {
    const std::uint64_t dims = request.dims();
    // 3 dimensions give 131072 / 3 = 43690 points a chunk. Above 131072 dimensions the quotient is
    // 0 and is raised to 1, so a chunk then exceeds kBlockValues.
    const std::uint64_t chunkPoints = std::max<std::uint64_t>(kBlockValues / dims, 1);
    // The direct route needs neither a column block nor a transpose; the lambda turns the slots
    // [begin, end) into a start and a length.
    if (recordsFromRun(request, format.kind)) {
        return writeRecordsInOrder(
            out, format.kind, dims, request.count, chunkPoints, request.threads,
            [&](std::uint64_t begin, std::uint64_t end, char* records) {
                return makeRunRecords(request, format, begin, end - begin, records);
            },
            progress);
    }
    const bool open = format.interval == Interval::kOpen;
    const bool normal = format.distribution == Distribution::kNormal;
    // Normal is tested before the interval, since the normals use the open interval whatever
    // `format.interval` says.
    const ToNumbers numbers = normal ? normalNumbers
                              : open ? unitNumbers<Interval::kOpen>
                                     : unitNumbers<Interval::kHalfOpen>;
    // Has to be the same conversion as `numbers`, chosen by the same tests: writeRecords uses one
    // or the other depending on the kind, the machine and the alignment of the buffer, and the
    // bytes must not depend on that.
    const ToNumberRows numberRows = normal ? normalNumberRows
                                    : open ? unitNumberRows<Interval::kOpen>
                                           : unitNumberRows<Interval::kHalfOpen>;
    return writeRecordsInOrder(
        out, {format.kind, numbers, format.separator, numberRows}, dims, request.count, chunkPoints,
        request.threads,
        [&](std::uint64_t begin, std::uint64_t end, std::uint64_t* columns) {
            makePoints(request, begin, end - begin, columns);
        },
        progress);
}

void generatePoints(const PointRequest& request,
                    const std::function<void(const std::uint64_t*, std::uint64_t)>& emit) {
    const std::uint64_t dims = request.dims();
    // A short run gets a block of its own size: 8 points of 2 dimensions allocate 16 words, not
    // 131072. The count must be at least 1, because clamp requires its lower bound not to exceed
    // the upper.
    const std::uint64_t perBlock = std::clamp<std::uint64_t>(kBlockValues / dims, 1, request.count);
    std::vector<std::uint64_t> block(perBlock * dims);
    for (std::uint64_t done = 0; done < request.count;) {
        // The last block is cut to what is left: with 2 dimensions, 100000 points come as 65536
        // and then 34464. Its columns are then n apart, which is why `emit` is told n.
        const std::uint64_t n = std::min(perBlock, request.count - done);
        makePoints(request, done, n, block.data());
        // The same buffer is filled again in the next round, so `emit` must be done with the
        // words, or have copied them, when it returns.
        emit(block.data(), n);
        done += n;
    }
}

namespace {

// The size is written out here too and must grow with the list. The defaults in the texts (3
// dimensions, 8 points, csv) are decided in runPoints, so both places change together.
constexpr std::array<OptionSpec, 17> kPointsOptions = {{
    {"--dims", "N",
     "dimensions 1..N (default 3; at most the direction\n"
     "numbers' count)"},
    {"--count", "N", "number of points (default 8)"},
    kFirstOption,
    kLeapOption,
    kOrderOption,
    kShiftOption,
    kScrambleOption,
    kSeedOption,
    {"--format", "FORMAT",
     "how points are written: one of the formats below\n"
     "(default csv)"},
    {"--interval", "half-open|open",
     "numbers of the text and f64 formats in [0, 1)\n"
     "(default) or in (0, 1)"},
    {"--distribution", "uniform|normal",
     "numbers of the text and f64 formats: the points\n"
     "(default) or their standard normals"},
    kOutputOption,
    kDirectionsOption,
    kInterlaceOption,
    {"--threads", "N",
     "threads that make and format the points (default,\n"
     "or 0: every core); the output is the same for every N"},
    kShardOption,
    kQuietOption,
}};

void writePointsNotes(std::ostream& out) {
    out << "formats:\n";
    // Listed from the table that parseFormat searches, so a new format appears in the help by
    // itself.
    for (const Format& format : kFormats) {
        out << "  " << format.name << "   " << format.help << '\n';
    }
    out << "\ndistributions:\n";
    for (const DistributionKind& kind : kDistributions) {
        // Pads the names to a column of 9: "uniform" gets 2 spaces and "normal" 3. A name must not
        // be longer than 9 characters, as the unsigned difference would wrap to a huge length.
        out << "  " << kind.name << std::string(9 - kind.name.size(), ' ') << kind.help << '\n';
    }
    out << "\n"
           "A coordinate as a number in [0, 1) is its top 53 bits over 2^53; it is never 1.0.\n"
           "With --interval open it is the centre of its cell of width 2^-52: never 0 or 1.\n"
           "With --distribution normal it is the inverse normal CDF of that centre: always\n"
           "finite, within 2 ulp of the exact quantile, and moved by no squeeze.\n"
           "The last index visited, first + (count - 1) * (leap + 1), must be below 2^53,\n"
           "and below 2^k for a net of k columns (--directions).\n"
           "\n"
        << kShardAndBalanceNotes;
}

// Arguments are read and checked against each other first, and the output is created only after
// that, so a refused combination of options is reported before any output is set up.
int runPoints(const Options& options, const Console& console) {
    std::optional<DirectionNumbers> loaded;
    const std::uint64_t asked = options.number("--dims", 3);
    const DirectionNumbers& numbers = directionsFor(options, loaded, asked);
    const std::uint64_t dims = checkedDimension("--dims", asked, numbers, interlaceOrder(options),
                                                !options.text("--dims"));
    std::vector<std::uint64_t> dimensions(dims);
    for (std::uint64_t k = 0; k < dims; ++k) {
        // Dimensions count from 1: --dims 3 asks for {1, 2, 3}.
        dimensions[k] = k + 1;
    }
    // 8 is the default count, and the all-ones limit sets no cap of its own, unlike the plot's,
    // because the points are written in chunks.
    PointRequest request = pointRequest(options, dimensions, 8, ~std::uint64_t{0}, numbers);
    // The first entry of kFormats is the default.
    const Format& format = parseFormat(options.text("--format").value_or(kFormats[0].name));
    // Kept as an optional so that the checks below can tell a given option from its default: raw
    // words go with the default interval, but an explicit --interval is refused, even one that
    // names the default.
    const auto intervalText = options.text("--interval");
    const Interval interval = parseInterval(intervalText);
    if (intervalText && format.kind == RecordKind::kWords) {
        throw UsageError("--interval: the " + std::string(format.name) +
                         " format writes the 64-bit coordinates, not numbers");
    }
    const auto distributionText = options.text("--distribution");
    const Distribution distribution =
        parseDistribution(distributionText.value_or(kDistributions[0].name));
    if (distributionText && format.kind == RecordKind::kWords) {
        throw UsageError("--distribution: the " + std::string(format.name) +
                         " format writes the 64-bit coordinates, not numbers");
    }
    // Refused for either interval, "open" included, since the option could have no effect on the
    // normals.
    if (intervalText && distribution == Distribution::kNormal) {
        throw UsageError("--interval " + quoted(*intervalText) +
                         " with --distribution normal: the normals are always those of the "
                         "points in (0, 1)");
    }
    // The request passes through here before writePoints reads its engines, so this call must stay
    // ahead of it.
    beginRecordRun(options, console, format.name, format.kind, request, numbers);
    Output output(options, console);
    const Activity activity("computing the points");
    // The step is the chunk size that writePoints computes from the same expression; a change to
    // one belongs in the other.
    RunProgress progress(output, console, request.count,
                         std::max<std::uint64_t>(kBlockValues / dims, 1));
    const bool written =
        writePoints(output.stream(), request,
                    {format.kind, format.separator, interval, distribution}, progress.callback());
    if (!written) {
        output.finish();  // names the destination
    }
    progress.erase();
    output.finish();
    return 0;
}

}  // namespace

constexpr Command kPointsCommand = {
    .name = "points",
    .summary = "write Sobol points (with no options: the first 8 points of 3 dimensions)",
    .synopsis = "[options]",
    .about = "Writes Sobol points, one point per line (or record), dimensions in order.",
    .options = kPointsOptions,
    .run = runPoints,
    .notes = writePointsNotes,
};

}  // namespace sobol::cli
