// sobol plot: an SVG scatter of two dimensions, over the 2^-k grid that shows the stratification.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tools/sobol/output.hpp"
#include "tools/sobol/randomization.hpp"
#include "tools/sobol/subcommands.hpp"

namespace sobol::cli {

namespace {

// The array size is written out, so a new option needs the 14 raised as well: too many entries do
// not compile, and too few leave an empty spec at the end. The defaults named in the texts are
// literals repeated in runPlot (1, 2, 256 and 512) and must change together with them.
constexpr std::array<OptionSpec, 14> kPlotOptions = {{
    {"--x", "D", "the dimension on the horizontal axis (default 1)"},
    {"--y", "D", "the dimension on the vertical axis (default 2)"},
    {"--count", "N", "number of points (default 256, at most 1048576)"},
    {"--grid", "K",
     "grid lines every 2^-K (default: half the bits of the\n"
     "count, so 2^m points from index 0 put one point in\n"
     "each square for the first dimensions; 0 draws the\n"
     "frame only)"},
    {"--size", "PIXELS", "side of the plot area (default 512)"},
    kFirstOption,
    kLeapOption,
    kOrderOption,
    kShiftOption,
    kScrambleOption,
    kSeedOption,
    kDirectionsOption,
    kInterlaceOption,
    kOutputOption,
}};

void writePlotNotes(std::ostream& out) {
    out << "A hex --shift takes two words: x, y.\n";
}

// Each point becomes a circle element of its own, so this cap also bounds the length of the
// picture. The help of --count quotes it as 1048576.
constexpr std::uint64_t kMaxPlotPoints = std::uint64_t{1} << 20;
// The default grid of the largest plot just fits: a count of 2^20 has bit width 21, and (21 - 1) /
// 2 = 10.
constexpr std::uint64_t kMaxGrid = 10;
// Room around the plot area for the title, the tick values and the axis labels.
constexpr double kMargin = 64;
// The tick values on both axes.
constexpr std::array<std::pair<double, const char*>, 5> kTicks = {
    {{0, "0"}, {0.25, "0.25"}, {0.5, "0.5"}, {0.75, "0.75"}, {1, "1"}}};

// Coordinates with no more digits than the picture needs.
std::string fixed(double value) {
    // The widest value that runPlot prints is the full side, at most 8192 + 2 * 64 = 8320, and
    // "8320.00" is well within 32 characters. A caller with other values must make sure that they
    // fit too.
    std::array<char, 32> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
    std::string s(text.data(), result.ptr);
    // Two decimals are asked for, so there is a point in the text, and it stops the loop before
    // any zero of the whole part: "100.00" becomes "100." and then "100", while "0.50" becomes
    // "0.5".
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// What the title says of the set beyond its indices and dimensions: its leap, interlacing and
// randomization ("interlaced with order 2, scramble owen with seed 7"), or empty.
std::string setDescription(const Options& options, const PointRequest& request) {
    std::vector<std::string> parts;
    if (request.leap > 0) {
        parts.push_back("leap " + std::to_string(request.leap));
    }
    if (request.interlace > 1) {
        parts.push_back("interlaced with order " + std::to_string(request.interlace));
    }
    // A shift is described only when there is no scramble, so the text names at most one
    // randomization.
    if (request.scramble != Scramble::kNone) {
        // A name of the table of kinds: nothing in it needs escaping in the SVG.
        parts.push_back("scramble " + std::string(scrambleKind(request.scramble).name) +
                        " with seed " + std::to_string(request.seed));
    } else if (const auto shift = options.text("--shift")) {
        // A leading '@' or an x anywhere marks words, as in "0x1F"; any other text is a seed, as
        // in "7". The words themselves are not copied, which keeps the argument's own characters
        // out of the SVG.
        const bool words =
            shift->starts_with('@') || shift->find_first_of("xX") != std::string_view::npos;
        parts.push_back(words ? std::string("digital shift by the words given")
                              : "digital shift with seed " +
                                    std::to_string(parseNumber("--shift", *shift)));
    }
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// Options are checked and the engines prepared before the output is opened. The SVG then goes out
// in painting order, since later elements cover earlier ones: background, grid, frame and ticks,
// labels, and the points on top.
int runPlot(const Options& options, const Console& console) {
    std::optional<DirectionNumbers> loaded;
    const std::uint64_t askedX = options.number("--x", 1);
    const std::uint64_t askedY = options.number("--y", 2);
    // One table serves both axes, so it is asked for the larger dimension. `loaded` lives until
    // the function returns, which keeps a reference into it valid for every use below.
    const DirectionNumbers& numbers = directionsFor(options, loaded, std::max(askedX, askedY));
    const std::uint64_t order = interlaceOrder(options);
    // The last argument is true when the option was not given, so the check can tell a default
    // from a dimension that was asked for.
    const std::uint64_t x = checkedDimension("--x", askedX, numbers, order, !options.text("--x"));
    const std::uint64_t y = checkedDimension("--y", askedY, numbers, order, !options.text("--y"));
    // The order {x, y} fixes the columns: x is the first and y the second, as the drawing of the
    // circles assumes.
    PointRequest request = pointRequest(options, {x, y}, 256, kMaxPlotPoints, numbers);
    // For 256 points the bit width is 9 and (9 - 1) / 2 = 4, giving 16 by 16 squares, one per
    // point. For 512 points 9 / 2 rounds down to 4 again, two points per square.
    const auto grid = options.number(
        "--grid", static_cast<std::uint64_t>((std::bit_width(request.count) - 1) / 2));
    // This has to come before the shift that computes `cells`, which is undefined for 64 or more.
    if (grid > kMaxGrid) {
        throw UsageError("--grid " + std::to_string(grid) + " is above " +
                         std::to_string(kMaxGrid));
    }
    const std::uint64_t sizeOption = options.number("--size", 512);
    if (sizeOption < 64 || sizeOption > 8192) {
        throw UsageError("--size " + std::to_string(sizeOption) + " is not between 64 and 8192");
    }
    const auto size = static_cast<double>(sizeOption);
    reportSeed(request, console);
    // Must precede generatePoints: makePoints walks the prepared engines, and with none it would
    // leave the block at zero and put every circle in one corner.
    prepareEngines(request, numbers);
    // Points of about a quarter of the square each point has, so that the spread stays visible
    // however many there are, and a frame that clears every point.
    const double radius = std::min(2.0, size / (4 * std::sqrt(static_cast<double>(request.count))));
    // A circle centred on the edge reaches `radius` outwards. Rounding up and adding 1 leaves room
    // for the frame's own line: a radius of 2 gives a pad of 3.
    const double pad = std::ceil(radius) + 1;
    const double low = kMargin - pad;          // the frame's top and left edges
    const double high = kMargin + size + pad;  // its bottom and right edges

    Output output(options, console);
    const Activity activity("writing the plot");
    std::ostream& out = output.stream();
    const std::string full = fixed(size + 2 * kMargin);
    // The last index counts the skipped ones: 4 points from 0 with leap 2 are 0, 3, 6 and 9, and 0
    // + 3 * 3 = 9.
    const std::string title =
        "Sobol points " + std::to_string(request.first) + " to " +
        std::to_string(request.first + (request.count - 1) * (request.leap + 1)) + ", dimensions " +
        std::to_string(x) + " and " + std::to_string(y);
    // The rest of the description goes on a line of its own under the title.
    const std::string subtitle = setDescription(options, request);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << full << "\" height=\"" << full
        << "\" viewBox=\"0 0 " << full << ' ' << full << "\">\n"
        << "<title>" << title << (subtitle.empty() ? "" : ", ") << subtitle << "</title>\n"
        << "<rect x=\"0\" y=\"0\" width=\"" << full << "\" height=\"" << full
        << "\" fill=\"white\"/>\n";
    // Grid lines at j / 2^grid, then the frame and its ticks.
    out << "<g stroke=\"#c8c8c8\" stroke-width=\"1\">\n";
    const std::uint64_t cells = std::uint64_t{1} << grid;
    // The lines at 0 and 1 are left out because the frame stands there. Grid 0 makes one cell and
    // so draws no line.
    for (std::uint64_t j = 1; j < cells; ++j) {
        // One position serves as x of the vertical line and y of the horizontal one. No flip of y
        // is needed, as the set of lines is symmetric about the middle.
        const std::string at =
            fixed(kMargin + size * static_cast<double>(j) / static_cast<double>(cells));
        out << "<line x1=\"" << at << "\" y1=\"" << kMargin << "\" x2=\"" << at << "\" y2=\""
            << fixed(kMargin + size) << "\"/>\n"
            << "<line x1=\"" << kMargin << "\" y1=\"" << at << "\" x2=\"" << fixed(kMargin + size)
            << "\" y2=\"" << at << "\"/>\n";
    }
    out << "</g>\n"
        << "<rect x=\"" << fixed(low) << "\" y=\"" << fixed(low) << "\" width=\""
        << fixed(high - low) << "\" height=\"" << fixed(high - low)
        << "\" fill=\"none\" stroke=\"black\"/>\n"
        << "<path stroke=\"black\" d=\"";
    // SVG's y grows downwards, hence 1 - at for the left axis: with a side of 512, the tick 0.25
    // is at x = 192 and at y = 448. Each tick starts on the frame and points outwards.
    for (const auto& [at, label] : kTicks) {
        out << 'M' << fixed(kMargin + size * at) << ' ' << fixed(high) << "v5M" << fixed(low) << ' '
            << fixed(kMargin + size * (1 - at)) << "h-5";
    }
    out << "\"/>\n"
        << "<g font-family=\"sans-serif\" font-size=\"12\">\n";
    for (const auto& [at, label] : kTicks) {
        // The 4 added to y lowers the baseline so that the digits sit about level with their tick;
        // the 8 clears its length of 5.
        out << "<text x=\"" << fixed(kMargin + size * at) << "\" y=\"" << fixed(high + 18)
            << "\" text-anchor=\"middle\">" << label << "</text>\n"
            << "<text x=\"" << fixed(low - 8) << "\" y=\"" << fixed(kMargin + size * (1 - at) + 4)
            << "\" text-anchor=\"end\">" << label << "</text>\n";
    }
    out << "</g>\n"
        << "<g font-family=\"sans-serif\" font-size=\"14\" text-anchor=\"middle\">\n"
        << "<text x=\"" << fixed(kMargin + size / 2) << "\" y=\"" << fixed(kMargin / 2)
        << "\" font-size=\"16\">" << title << "</text>\n";
    if (!subtitle.empty()) {
        out << "<text x=\"" << fixed(kMargin + size / 2) << "\" y=\"" << fixed(kMargin / 2 + 18)
            << "\" font-size=\"12\">" << subtitle << "</text>\n";
    }
    // The vertical label is turned about its own anchor point, so it stays centred on the axis and
    // reads upwards.
    out << "<text x=\"" << fixed(kMargin + size / 2) << "\" y=\"" << fixed(high + 40)
        << "\">dimension " << x << "</text>\n"
        << "<text x=\"16\" y=\"" << fixed(kMargin + size / 2) << "\" transform=\"rotate(-90 16 "
        << fixed(kMargin + size / 2) << ")\">dimension " << y << "</text>\n"
        << "</g>\n";
    // The points, y upwards.
    const std::string r = fixed(radius);
    out << "<g fill=\"#1f5fbf\">\n";
    // The y column starts n words after the x column, where n is the size of this block. The last
    // block may be shorter, so a fixed stride would read the wrong words.
    generatePoints(request, [&](const std::uint64_t* block, std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i) {
            out << "<circle cx=\"" << fixed(kMargin + size * toUnit(block[i])) << "\" cy=\""
                << fixed(kMargin + size * (1 - toUnit(block[i + n]))) << "\" r=\"" << r << "\"/>\n";
        }
    });
    out << "</g>\n</svg>\n";
    output.finish();
    return 0;
}

}  // namespace

constexpr Command kPlotCommand = {
    .name = "plot",
    .summary = "write an SVG scatter plot of two dimensions",
    .synopsis = "[options]",
    .about =
        "Writes an SVG scatter plot of two dimensions of a run of Sobol points, with the grid\n"
        "lines at multiples of 2^-k.",
    .options = kPlotOptions,
    .run = runPlot,
    .notes = writePlotNotes,
};

}  // namespace sobol::cli
