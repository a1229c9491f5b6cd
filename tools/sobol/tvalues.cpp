// sobol tvalues: the exact t-values of the pairs (or triples) of the first dimensions, as a table
// or as a heat map.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "directions/interlacing.hpp"
#include "engine/engine.hpp"
#include "quality/t_values.hpp"
#include "tools/sobol/output.hpp"
#include "tools/sobol/run_split.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

// The projections from which on a run draws its progress bar: fewer take a moment.
constexpr std::uint64_t kProgressProjections = std::uint64_t{1} << 16;

// The array size is written out: a row more does not compile, but a row fewer would leave an empty
// option at the end, so change the 8 along with the rows.
constexpr std::array<OptionSpec, 8> kTValuesOptions = {{
    {"--dims", "N", "projections of dimensions 1..N (default 8)"},
    {"--m", "M",
     "t-values of the first 2^M points (default 10; at most 64,\n"
     "and at most a net's k columns: it has 2^k points)"},
    {"--projections", "2|3", "pairs (default) or triples of dimensions"},
    {"--format", "tsv|svg",
     "a table with a header line, one projection per line\n"
     "(default), or a heat map of the pairs' t-values"},
    kDirectionsOption,
    kInterlaceOption,
    {"--threads", "N", "threads that share the projections (default: every core)"},
    kOutputOption,
}};

// The row order promised here is the one that the loops of runTValues produce.
void writeTValuesNotes(std::ostream& out) {
    out << "The t-value of a projection is the least t such that every elementary box of\n"
           "volume 2^(t-M) holds exactly 2^t of the first 2^M points: t = 0 is a perfect net.\n"
           "It is computed exactly from the generating matrices. Dimensions are 1-based;\n"
           "the rows are \"i j t\" (or \"i j k t\"), i < j < k <= N, in that order.\n";
}

// The heat map's colours, from t = 0 (light) to the largest t (dark), as "#rrggbb".
std::string colour(unsigned t, unsigned largest) {
    // When every t is 0 there is no scale to divide by, and all cells take the light end.
    const double f = largest == 0 ? 0 : static_cast<double>(t) / static_cast<double>(largest);
    // The light and dark end of red, green and blue in turn: t = 0 gives #fff7bc and the largest t
    // gives #780026.
    constexpr std::array<std::array<double, 2>, 3> kEnds = {{{255, 120}, {247, 0}, {188, 38}}};
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string text = "#";
    for (const auto& [low, high] : kEnds) {
        // f runs from 0 to 1, so v stays between the two ends, within 0 to 255, and two hex digits
        // always hold it.
        const auto v = static_cast<std::size_t>(std::lround(low + (high - low) * f));
        text += kHex[v / 16];
        text += kHex[v % 16];
    }
    return text;
}

// `t` must hold one value per pair, in the order (1,2), (1,3), ..., (2,3), ..., because the cells
// read it by a running slot and not by a computed index. Colours are scaled to the largest t
// present, so the same colour can mean different values in two maps.
void writeHeatMap(std::ostream& out, const std::vector<std::uint8_t>& t, std::uint64_t dims,
                  unsigned m, std::uint64_t order) {
    const unsigned largest = t.empty() ? 0 : *std::max_element(t.begin(), t.end());
    // Whole pixels that fill about 640: 8 dimensions get cells of 80, while 300 get cells of 2 and
    // a side of 600. Above 640 dimensions the cell stays at 1 and the map grows instead.
    const std::uint64_t cell = std::max<std::uint64_t>(1, 640 / std::max<std::uint64_t>(dims, 1));
    const std::uint64_t side = cell * dims;
    const std::uint64_t margin = 48;
    const std::uint64_t legendWidth = 120;
    const std::uint64_t width = margin + side + 24 + legendWidth;
    // The taller of the map and the legend decides. With a side of 640 the map needs 728, and a
    // largest t of 40 makes a legend of 48 + 20 * 41 + 40 = 908.
    const std::uint64_t height = std::max<std::uint64_t>(
        margin + side + 40, margin + 20 * (static_cast<std::uint64_t>(largest) + 1) + 40);
    const std::string title =
        "t-values of the pairs of dimensions 1 to " + std::to_string(dims) +
        (order == 1 ? std::string() : " interlaced with order " + std::to_string(order)) +
        ", first 2^" + std::to_string(m) + " points";
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n"
        << "<title>" << title << "</title>\n"
        << "<rect x=\"0\" y=\"0\" width=\"" << width << "\" height=\"" << height
        << "\" fill=\"white\"/>\n"
        << "<text x=\"" << margin << "\" y=\"28\" font-family=\"sans-serif\" font-size=\"15\">"
        << title << "</text>\n"
        << "<g shape-rendering=\"crispEdges\">\n";
    // Pair (i, j) at column i, row j, named in its title, and mirrored at column j, row i; the
    // diagonal stays white.
    std::size_t slot = 0;
    // The slot advances with the inner loop only and is not reset for a new i: for 4 dimensions, i
    // = 0 uses slots 0 to 2, i = 1 uses 3 and 4, and i = 2 uses 5.
    for (std::uint64_t i = 0; i < dims; ++i) {
        for (std::uint64_t j = i + 1; j < dims; ++j, ++slot) {
            const std::string fill = colour(t[slot], largest);
            // i and j count from 0 for the positions and are raised by 1 for the title. The
            // t-value is cast because a stream writes a std::uint8_t as a character.
            out << "<rect x=\"" << margin + i * cell << "\" y=\"" << margin + j * cell
                << "\" width=\"" << cell << "\" height=\"" << cell << "\" fill=\"" << fill
                << "\"><title>" << i + 1 << ", " << j + 1
                << ": t = " << static_cast<unsigned>(t[slot]) << "</title></rect>\n"
                << "<rect x=\"" << margin + j * cell << "\" y=\"" << margin + i * cell
                << "\" width=\"" << cell << "\" height=\"" << cell << "\" fill=\"" << fill
                << "\"/>\n";
        }
    }
    // SVG paints in document order, so the frame follows the cells to stay visible over them.
    out << "</g>\n"
        << "<rect x=\"" << margin << "\" y=\"" << margin << "\" width=\"" << side << "\" height=\""
        << side << "\" fill=\"none\" stroke=\"black\"/>\n"
        << "<g font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<text x=\"" << margin << "\" y=\"" << margin + side + 16 << "\">1</text>\n"
        << "<text x=\"" << margin + side << "\" y=\"" << margin + side + 16
        << "\" text-anchor=\"end\">" << dims << "</text>\n"
        << "<text x=\"" << margin + side / 2 << "\" y=\"" << margin + side + 32
        << "\" text-anchor=\"middle\">dimension</text>\n"
        // The vertical axis runs down from dimension 1 at the top.
        << "<text x=\"" << margin - 6 << "\" y=\"" << margin + 12
        << "\" text-anchor=\"end\">1</text>\n"
        << "<text x=\"" << margin - 6 << "\" y=\"" << margin + side << "\" text-anchor=\"end\">"
        << dims << "</text>\n"
        << "<text x=\"16\" y=\"" << margin + side / 2 << "\" transform=\"rotate(-90 16 "
        << margin + side / 2 << ")\" text-anchor=\"middle\">dimension</text>\n";
    // The legend: one swatch per t-value.
    const std::uint64_t lx = margin + side + 24;
    out << "<text x=\"" << lx << "\" y=\"" << margin - 8 << "\">t</text>\n";
    // The bound is inclusive, so even a map whose values are all 0 gets one swatch. The swatches
    // use the same scaling as the cells and match them exactly.
    for (unsigned v = 0; v <= largest; ++v) {
        const std::uint64_t y = margin + 20 * static_cast<std::uint64_t>(v);
        out << "<rect x=\"" << lx << "\" y=\"" << y << "\" width=\"16\" height=\"16\" fill=\""
            << colour(v, largest) << "\" stroke=\"black\" stroke-width=\"0.5\"/>\n"
            << "<text x=\"" << lx + 22 << "\" y=\"" << y + 12 << "\">" << v << "</text>\n";
    }
    out << "</g>\n</svg>\n";
}

// Checks the options, builds an unscrambled engine for its table, computes all t-values into one
// vector and then writes that as a table or a map. The direction numbers are read early because
// the limits on --dims and --m depend on them. The remaining options are checked before the engine
// is built, so a mistyped one costs no long computation.
int runTValues(const Options& options, const Console& console) {
    // Declared first because `numbers` may refer into it, so it must outlive everything that uses
    // them.
    std::optional<DirectionNumbers> loaded;
    // Passed to directionsFor unchecked, as the limit is known only once the numbers are there;
    // checkedDimension refuses 0 or too many right after.
    const std::uint64_t asked = options.number("--dims", 8);
    const DirectionNumbers& numbers = directionsFor(options, loaded, asked);
    const std::uint64_t order = interlaceOrder(options);
    const std::uint64_t dims =
        checkedDimension("--dims", asked, numbers, order, !options.text("--dims"));
    const std::uint64_t m = options.number("--m", 10);
    if (m > quality::kMaxNetColumns) {
        throw UsageError("--m " + std::to_string(m) + " is above " +
                         std::to_string(quality::kMaxNetColumns));
    }
    if (m > numbers.columnCount()) {
        const std::string k = std::to_string(numbers.columnCount());
        throw UsageError("--m " + std::to_string(m) + " is above the net's " + k +
                         " columns: the net has 2^" + k + " points");
    }
    const std::uint64_t projections = options.number("--projections", 2);
    if (projections != 2 && projections != 3) {
        throw UsageError("--projections " + std::to_string(projections) + " is not 2 or 3");
    }
    const std::string_view format = options.text("--format").value_or("tsv");
    if (format != "tsv" && format != "svg") {
        throw UsageError("--format: " + quoted(format) + " is not tsv or svg");
    }
    // The map has only two axes, so a triple has no place on it.
    if (format == "svg" && projections != 2) {
        throw UsageError("--format svg draws pairs: it takes no --projections 3");
    }
    if (dims < projections) {
        // No projection to measure: a table of its header alone would say nothing.
        throw UsageError("--dims " + std::to_string(dims) + " has no " +
                         (projections == 2 ? "pairs" : "triples") +
                         " of dimensions to measure: give --dims " + std::to_string(projections) +
                         " or more");
    }
    const unsigned threads = threadCount(options.text("--threads"));
    // The cast loses nothing: m is at most kMaxNetColumns, which the option's help gives as 64.
    const auto columns = static_cast<unsigned>(m);
    // The generating matrices of the unscrambled engine of dimensions 1..dims: its table, whose
    // first m rows the t-values read.
    const Engine engine = [&] {
        const Activity activity("building the direction table");
        return Engine({.dims = dims, .scramble = Scramble::kNone, .interlace = order}, numbers);
    }();
    // A reference into the engine, which must therefore stay alive until the t-values are
    // computed.
    const std::vector<std::uint64_t>& table = engine.table();
    Output output(options, console);
    std::vector<std::uint8_t> t;
    {
        const Activity activity("computing the t-values");
        // The number of pairs or triples: 8 dimensions have 28 pairs or 56 triples. The divisions
        // are exact, since two neighbouring integers contain an even one and three contain a
        // multiple of 3 as well. The bar thus starts at 363 dimensions for pairs and at 75 for
        // triples.
        const std::uint64_t total =
            projections == 2 ? dims * (dims - 1) / 2 : dims * (dims - 1) * (dims - 2) / 6;
        // Declared before `progress`, whose lambda refers to it, and destroyed at the end of this
        // block, before any result is written.
        std::optional<ProgressBar> bar;
        if (output.leavesRoomForProgress(console) && total >= kProgressProjections) {
            bar.emplace(console.err, total);
        }
        // Stays empty when no bar is drawn.
        quality::TValuesProgress progress;
        if (bar) {
            progress = [&bar](std::uint64_t done) {
                bar->update(done);
                return true;
            };
        }
        t = projections == 2
                ? quality::pairTValues(table.data(), dims, columns, threads, progress)
                : quality::tripleTValues(table.data(), dims, columns, threads, progress);
    }
    const Activity activity("writing the t-values");
    std::ostream& out = output.stream();
    if (format == "svg") {
        writeHeatMap(out, t, dims, columns, order);
    } else {
        out << (projections == 2 ? "i\tj\tt\n" : "i\tj\tk\tt\n");
        // Walks the vector in the order of the projections, one slot per row, as the heat map does
        // for pairs. For 3 dimensions the pairs are 1 2, 1 3 and 2 3. A change to the loops here
        // would put values beside the wrong dimensions without any error.
        std::size_t slot = 0;
        for (std::uint64_t i = 1; i <= dims; ++i) {
            for (std::uint64_t j = i + 1; j <= dims; ++j) {
                if (projections == 2) {
                    out << i << '\t' << j << '\t' << static_cast<unsigned>(t[slot++]) << '\n';
                    // Pairs are done after one row; only triples go on to the loop over k.
                    continue;
                }
                for (std::uint64_t k = j + 1; k <= dims; ++k) {
                    out << i << '\t' << j << '\t' << k << '\t' << static_cast<unsigned>(t[slot++])
                        << '\n';
                }
            }
        }
    }
    // Reached only after every row has been written. An exception before this point skips it, in
    // keeping with the promise of --output to replace an existing FILE only once the run has
    // finished.
    output.finish();
    return 0;
}

}  // namespace

// The extern declaration in subcommands.hpp gives this constant external linkage; without it a
// constexpr at namespace scope would be local to this source, and the command table could not
// refer to it.
constexpr Command kTValuesCommand = {
    .name = "tvalues",
    .summary = "write the exact t-values of the pairs or triples of dimensions",
    .synopsis = "[options]",
    .about =
        "Writes the t-value of every pair (or triple) of dimensions 1..N of the first 2^M\n"
        "points, computed exactly from the generating matrices (interlaced with --interlace).",
    .options = kTValuesOptions,
    .run = runTValues,
    .notes = writeTValuesNotes,
};

}  // namespace sobol::cli
