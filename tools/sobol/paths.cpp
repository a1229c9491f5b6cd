// sobol paths: Brownian paths of the points' normals (sobol::BrownianMotion over the engine), one
// path per record.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "paths/brownian_motion.hpp"
#include "tools/sobol/output.hpp"
#include "tools/sobol/randomization.hpp"
#include "tools/sobol/record_formats.hpp"
#include "tools/sobol/record_writer.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

// The constructions and the orderings of --construction and --ordering, the default first.
struct ConstructionKind {
    std::string_view name;
    PathConstruction construction;
};

// pick() falls back to the first row, so moving a row to the front changes the default. The order
// is also that of the names in its error message.
constexpr std::array<ConstructionKind, 3> kConstructions = {{
    {"bridge", PathConstruction::kBridge},
    {"pca", PathConstruction::kPca},
    {"standard", PathConstruction::kStandard},
}};

struct OrderingKind {
    std::string_view name;
    FactorOrdering ordering;
};

constexpr std::array<OrderingKind, 3> kOrderings = {{
    {"diagonal", FactorOrdering::kDiagonal},
    {"factors", FactorOrdering::kFactors},
    {"steps", FactorOrdering::kSteps},
}};

// The row of `rows` named by --option (the first when absent); a UsageError naming them all.
template <class Row, std::size_t kCount>
const Row& pick(std::string_view option, std::optional<std::string_view> text,
                const std::array<Row, kCount>& rows) {
    if (!text) {
        // The result refers into `rows`, so the table must outlive its use; the tables here are
        // static.
        return rows[0];
    }
    std::string names;
    for (std::size_t i = 0; i < kCount; ++i) {
        if (rows[i].name == *text) {
            return rows[i];
        }
        // Joins the names passed so far, so the list is complete only when no row matched. For
        // three rows it reads "bridge, pca or standard".
        names += i == 0 ? "" : i + 1 == kCount ? " or " : ", ";
        names += rows[i].name;
    }
    throw UsageError(std::string(option) + ": " + quoted(*text) + " is not " + names);
}

// A finite number, or a list of them separated by commas.
double parseReal(std::string_view option, std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requires the whole text to be consumed: "1.5x" stops at the x and is refused, as are an
    // empty text, a leading space and a leading '+'. from_chars accepts "inf" and "nan", so these
    // need the isfinite test.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw UsageError(std::string(option) + ": " + quoted(text) + " is not a finite number");
    }
    return value;
}

std::vector<double> parseReals(std::string_view option, std::string_view text) {
    std::vector<double> values;
    for (std::size_t at = 0;;) {
        // Without another comma find() gives npos, which min() turns into the end of the text.
        // Empty items reach parseReal and are refused, so "1,,2" and "1," are errors and the
        // result has at least one value.
        const std::size_t comma = std::min(text.find(',', at), text.size());
        values.push_back(parseReal(option, text.substr(at, comma - at)));
        if (comma == text.size()) {
            return values;
        }
        at = comma + 1;
    }
}

// The times of --times, or the M equal steps of --steps up to --t-final (default 1).
std::vector<double> timesOf(const Options& options) {
    const auto times = options.text("--times");
    const auto steps = options.number("--steps");
    const auto end = options.text("--t-final");
    // Refuses the mixture instead of letting one form win, so no option given is silently dropped.
    if (times && (steps || end)) {
        throw UsageError(
            "--times and --steps or --t-final: give the times, or a count of equal "
            "steps and the last time");
    }
    if (times) {
        // Only the numbers themselves are checked here, not that the times increase or lie above
        // 0.
        return parseReals("--times", *times);
    }
    if (!steps) {
        throw UsageError(
            "give the times of the paths: --times T1,T2,... or --steps M "
            "(with --t-final T, default 1)");
    }
    if (*steps == 0) {
        throw UsageError("--steps 0: a path takes 1 step or more");
    }
    const double last = end ? parseReal("--t-final", *end) : 1.0;
    // The default of 1.0 passes this test, so `end` is set whenever the message reads it.
    if (!(last > 0)) {
        throw UsageError("--t-final " + quoted(*end) + ": the last time must be above 0");
    }
    std::vector<double> grid(*steps);
    for (std::uint64_t j = 0; j < *steps; ++j) {
        // Each time is computed from its index, not by adding a step, so rounding errors do not
        // pile up. With T = 2 and M = 4 the grid is 0.5, 1, 1.5, 2; it starts at j + 1 because
        // time 0 is not part of it.
        grid[j] = last * static_cast<double>(j + 1) / static_cast<double>(*steps);
    }
    return grid;
}

// --correlation: factors^2 values row-major, or one value for every pair of factors.
std::vector<double> correlationOf(const Options& options, std::uint32_t factors) {
    const auto text = options.text("--correlation");
    if (!text) {
        // An empty matrix stands for independent factors, which is the documented default.
        return {};
    }
    std::vector<double> values = parseReals("--correlation", *text);
    // Multiplied in 64 bits: 65536 factors give 2^32, which would wrap to 0 in 32 bits.
    const std::uint64_t size = std::uint64_t{factors} * factors;
    if (values.size() == 1) {
        // Fills the matrix with the one value and then puts 1 on the diagonal: 0.5 for 3 factors
        // gives the rows 1 0.5 0.5, 0.5 1 0.5 and 0.5 0.5 1. With a single factor the matrix is
        // just 1, whatever value was given.
        std::vector<double> matrix(size, values[0]);
        for (std::uint64_t f = 0; f < factors; ++f) {
            matrix[f * factors + f] = 1.0;
        }
        return matrix;
    }
    if (values.size() != size) {
        throw UsageError("--correlation: " + std::to_string(values.size()) + " values for " +
                         std::to_string(factors) + " factors: give one value for every pair, or " +
                         std::to_string(size) + " (the matrix by rows)");
    }
    return values;
}

// The size must follow the number of rows: too small does not compile, and too large leaves rows
// with empty names. An option that runPaths or a helper asks for by name needs a row here.
constexpr std::array<OptionSpec, 23> kPathsOptions = {{
    {"--times", "T1,T2,...", "the times of a path, increasing, the first above 0"},
    {"--steps", "M", "or M equal steps up to --t-final"},
    {"--t-final", "T", "the last time of --steps (default 1)"},
    {"--construction", "bridge|pca|standard",
     "how a path is made from its normals (default bridge)"},
    {"--factors", "F", "Brownian motions of a path (default 1)"},
    {"--correlation", "R|R11,R12,...",
     "the factors' correlation: one value for every pair,\n"
     "or the F x F matrix by rows (default: independent)"},
    {"--ordering", "diagonal|factors|steps",
     "which normal of a point goes to which factor and step\n"
     "(default diagonal)"},
    {"--drift", "MU|MU1,...", "drift of every factor, or of each (default 0)"},
    {"--diffusion", "S|S1,...", "diffusion of every factor, or of each (default 1)"},
    {"--count", "N", "number of paths (default 8)"},
    {"--format", "FORMAT",
     "how paths are written: csv, tsv or f64 of the formats\n"
     "below (default csv)"},
    kFirstOption,
    kLeapOption,
    kOrderOption,
    kShiftOption,
    kScrambleOption,
    kSeedOption,
    kOutputOption,
    kDirectionsOption,
    kInterlaceOption,
    {"--threads", "N",
     "threads that make and format the paths (default, or\n"
     "0: every core); the output is the same for every N"},
    kShardOption,
    kQuietOption,
}};

void writePathsNotes(std::ostream& out) {
    out << "formats:\n";
    for (const Format& format : kFormats) {
        // Paths are real numbers, so the formats for words are left out of the list.
        if (format.kind != RecordKind::kWords) {
            out << "  " << format.name << "   " << format.help << '\n';
        }
    }
    out << "\n"
           "Path i is made from point i of the run (of --first, --leap, --order and the\n"
           "randomization, as for `sobol points`), of M x F dimensions for M times and F\n"
           "factors: the standard normals of its numbers in (0, 1), never infinite, then the\n"
           "construction. A record holds, for t_1 .. t_M in turn, the F factors' values\n"
           "drift_f t + diffusion_f (L W(t))_f, L the Cholesky factor of the correlation.\n"
           "The bridge and pca give the first dimensions, whose points are the best, the\n"
           "largest scales of the path.\n"
           "\n"
        << kShardAndBalanceNotes;
}

// Turns the options into a motion, a set of dimensions and a point request, then has chunks of
// paths computed and written in order. The option values are examined before Output is built, so a
// usage error found there leaves no temporary file and does not open the destination.
int runPaths(const Options& options, const Console& console) {
    BrownianMotionOptions motionOptions;
    motionOptions.times = timesOf(options);
    const std::uint64_t factors = options.number("--factors", 1);
    // The upper limit also keeps the cast to 32 bits below free of loss.
    if (factors == 0 || factors > (std::uint64_t{1} << 16)) {
        throw UsageError("--factors " + std::to_string(factors) + " is not between 1 and 65536");
    }
    motionOptions.factors = static_cast<std::uint32_t>(factors);
    motionOptions.construction =
        pick("--construction", options.text("--construction"), kConstructions).construction;
    motionOptions.ordering = pick("--ordering", options.text("--ordering"), kOrderings).ordering;
    motionOptions.correlation = correlationOf(options, motionOptions.factors);
    if (const auto drift = options.text("--drift")) {
        motionOptions.drift = parseReals("--drift", *drift);
    }
    if (const auto diffusion = options.text("--diffusion")) {
        motionOptions.diffusion = parseReals("--diffusion", *diffusion);
    }
    // Built in a lambda called at once so that `motion` can be const while a rejected setting
    // becomes a UsageError with the same text. motionOptions is moved from here and must not be
    // read afterwards.
    const std::optional<BrownianMotion> motion = [&] {
        try {
            return std::optional<BrownianMotion>(std::move(motionOptions));
        } catch (const std::invalid_argument& e) {
            throw UsageError(e.what());
        }
    }();
    const Format& format = parseFormat(options.text("--format").value_or(kFormats[0].name), true);
    // Each path uses one dimension of the point for each of its normals: 12 times and 3 factors
    // make 36.
    const std::uint64_t d = motion->dimensions();
    // Declared out here because `numbers` may refer to it for the rest of the run.
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded, d);
    checkedDimension("--factors x the steps,", d, numbers, interlaceOrder(options), false);
    std::vector<std::uint64_t> dimensions(d);
    for (std::uint64_t k = 0; k < d; ++k) {
        // Dimensions are counted from 1, so the request names 1 to d.
        dimensions[k] = k + 1;
    }
    PointRequest request = pointRequest(options, dimensions, 8, ~std::uint64_t{0}, numbers);
    beginRecordRun(options, console, format.name, format.kind, request, numbers);
    Output output(options, console);
    const Activity activity("computing the paths");
    // Sizes a chunk by values, not paths, so that longer paths mean fewer per chunk. A path with
    // more than kBlockValues values makes the division 0, and the maximum keeps one path in the
    // chunk.
    const std::uint64_t chunkPoints = std::max<std::uint64_t>(kBlockValues / d, 1);
    RunProgress progress(output, console, request.count, chunkPoints);
    const Engine& engine = request.engines.at(0);
    // Each chunk is computed with one thread, because the writer already receives request.threads
    // to spread the chunks over.
    const CallControl here{.threads = 1};
    // On a little-endian machine the doubles in memory already have the byte layout of a binary
    // record, so they can be computed straight into the output block. Other formats and machines
    // go through writeNumberRecords.
    const bool inPlace =
        format.kind == RecordKind::kDoubles && std::endian::native == std::endian::little;
    const bool written = writeRecordsInOrder(
        output.stream(), format.kind, d, request.count, chunkPoints, request.threads,
        [&](std::uint64_t begin, std::uint64_t end, char* out) -> std::uint64_t {
            const IndexRun run = request.runOf(begin, end - begin);
            if (inPlace) {
                // Needs `out` to be aligned for double and to have room for d * run.count of them.
                motion->pathsAt(engine, run, reinterpret_cast<double*>(out), here);
                // Returns the bytes filled, 8 for each double: 100 paths of 12 values make 9600.
                return 8 * d * run.count;
            }
            // Local to the call, so chunks computed at the same time do not share a buffer.
            std::vector<double> rows(d * run.count);
            motion->pathsAt(engine, run, rows.data(), here);
            return writeNumberRecords(format.kind, format.separator, rows.data(), d, run.count,
                                      out);
        },
        progress.callback());
    // A failed write has left the stream in error, so finish() throws here with the system's
    // reason. Unwinding then erases the bar, and the destructor of `output` removes a temporary
    // file.
    if (!written) {
        output.finish();  // names the destination
    }
    // Erased before finish(), which can still throw, so that an error message does not land on the
    // line of the bar.
    progress.erase();
    // A replacement takes the target's name only here; leaving by an exception before this point
    // keeps the old file.
    output.finish();
    return 0;
}

}  // namespace

// The span and the function pointers refer to the table and functions above, which last for the
// whole program.
constexpr Command kPathsCommand = {
    .name = "paths",
    .summary = "write Brownian paths of the points' normals (bridge, pca or standard)",
    .synopsis = "--times T1,T2,... | --steps M [--t-final T] [options]",
    .about =
        "Writes Brownian paths, one path per line (or record), made from the standard\n"
        "normals of Sobol points.",
    .options = kPathsOptions,
    .run = runPaths,
    .notes = writePathsNotes,
};

}  // namespace sobol::cli
