// sobol points: the points of a run, block by block, as text or raw little-endian binary.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <optional>
#include <ostream>
#include <string>

#include "kernels/point_kernels.hpp"
#include "tools/sobol/arguments.hpp"
#include "tools/sobol/record_writer.hpp"
#include "tools/sobol/run_split.hpp"

namespace sobol::cli {

namespace {

constexpr std::string_view kPointsHelp =
    "usage: sobol points [options]\n"
    "\n"
    "Writes Sobol points, one point per line (or record), dimensions in order.\n"
    "\n"
    "  --dims N            dimensions 1..N (default 3; at most the direction numbers' count)\n"
    "  --count N           number of points (default 8)\n"
    "  --first I           index of the first point (default 0)\n"
    "  --leap L            skip L indices between points: indices first + i * (L + 1)\n"
    "  --order gray|standard\n"
    "                      index code of a point: its Gray code (default) or the index\n"
    "  --shift SEED        digital shift: XOR every point with words drawn from SEED\n"
    "  --shift 0xW,0xW...  digital shift by explicit hex words, one per dimension\n"
    "  --format csv|tsv|u64|f64\n"
    "                      text in [0, 1) (default csv), or raw little-endian binary: the\n"
    "                      64-bit coordinates (u64) or their doubles (f64)\n"
    "  --output FILE       write to FILE instead of standard output\n"
    "  --directions FILE   direction numbers from FILE instead of the embedded set\n"
    "\n"
    "A coordinate as a number in [0, 1) is its top 53 bits over 2^53; it is never 1.0.\n"
    "Every index must be below 2^53.\n";

enum class Format { kCsv, kTsv, kU64, kF64 };

Format parseFormat(std::string_view text) {
    if (text == "csv") {
        return Format::kCsv;
    }
    if (text == "tsv") {
        return Format::kTsv;
    }
    if (text == "u64") {
        return Format::kU64;
    }
    if (text == "f64") {
        return Format::kF64;
    }
    throw UsageError("--format: '" + std::string(text) + "' is not csv, tsv, u64 or f64");
}

// A bar on standard error, redrawn when the percentage moves, erased at the end.
class ProgressBar {
  public:
    ProgressBar(std::ostream& err, std::uint64_t total) : err_(err), total_(total) {}
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() {
        if (shown_) {
            err_ << '\r' << std::string(kWidth + 16, ' ') << '\r' << std::flush;
        }
    }

    void update(std::uint64_t done) {
        const auto percent =
            static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total_));
        if (percent == percent_) {
            return;
        }
        percent_ = percent;
        shown_ = true;
        const auto filled = static_cast<std::size_t>(percent * static_cast<int>(kWidth) / 100);
        err_ << "\rsobol: [" << std::string(filled, '#') << std::string(kWidth - filled, ' ')
             << "] " << percent << "%" << std::flush;
    }

  private:
    static constexpr std::size_t kWidth = 40;
    std::ostream& err_;
    std::uint64_t total_;
    int percent_ = -1;
    bool shown_ = false;
};

}  // namespace

void makePoints(const PointRequest& request, const std::uint64_t* table, std::uint64_t slot,
                std::uint64_t pointCount, std::uint64_t* columns) {
    const std::uint64_t dims = request.dimensions.size();
    const std::uint64_t index = request.first + slot * (request.leap + 1);
    for (std::uint64_t k = 0; k < dims; ++k) {
        columns[k * pointCount] = request.shift.empty() ? 0 : request.shift[k];
    }
    if (request.gray && request.leap == 0) {
        grayRun(index, pointCount, dims, table, columns);
    } else {
        stridedRun(index, request.leap, pointCount, dims, table, request.gray, columns);
    }
}

void generatePoints(const PointRequest& request, std::span<const std::uint64_t> table,
                    const std::function<void(const std::uint64_t*, std::uint64_t)>& emit) {
    const std::uint64_t dims = request.dimensions.size();
    const std::uint64_t perBlock = std::clamp<std::uint64_t>(kBlockValues / dims, 1, request.count);
    std::vector<std::uint64_t> block(perBlock * dims);
    for (std::uint64_t done = 0; done < request.count;) {
        const std::uint64_t n = std::min(perBlock, request.count - done);
        makePoints(request, table.data(), done, n, block.data());
        emit(block.data(), n);
        done += n;
    }
}

int runPoints(std::span<const std::string_view> args, const Console& console) {
    static constexpr std::array<std::string_view, 10> kKnown = {
        "--dims",  "--count",  "--first",  "--leap",       "--order",
        "--shift", "--format", "--output", "--directions", "--threads"};
    const Options options("points", args, kKnown);
    if (options.help()) {
        console.out << kPointsHelp;
        return 0;
    }
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded);
    const std::uint64_t dims = options.number("--dims", 3);
    if (dims == 0 || dims > numbers.dimensionCount()) {
        throw UsageError("--dims " + std::to_string(dims) + ": the direction numbers cover 1 to " +
                         std::to_string(numbers.dimensionCount()) + " dimensions");
    }
    std::vector<std::uint64_t> dimensions(dims);
    for (std::uint64_t k = 0; k < dims; ++k) {
        dimensions[k] = k + 1;
    }
    PointRequest request = pointRequest(options, std::move(dimensions), 8, ~std::uint64_t{0});
    const Format format = parseFormat(options.text("--format").value_or("csv"));
    request.threads = threadCount(options.text("--threads"));

    const auto table = numbers.table(request.dimensions, static_cast<std::uint32_t>(kMaxLevels));
    Output output(options, console);
    RecordFormat records{format == Format::kCsv || format == Format::kTsv ? RecordKind::kText
                         : format == Format::kU64                         ? RecordKind::kWords
                                                                          : RecordKind::kDoubles,
                         [](const std::uint64_t* values, double* out, std::uint64_t count) {
                             for (std::uint64_t j = 0; j < count; ++j) {
                                 out[j] = toUnit(values[j]);
                             }
                         },
                         format == Format::kTsv ? '\t' : ','};
    std::optional<ProgressBar> bar;
    // A chunk of points fits the second-level cache, with its records.
    const std::uint64_t chunkPoints = std::max<std::uint64_t>(kBlockValues / dims, 1);
    if (console.errIsTerminal && request.count > chunkPoints) {
        bar.emplace(console.err, request.count);
    }
    const bool written = writeRecordsInOrder(
        output.stream(), records, dims, request.count, chunkPoints, request.threads,
        [&](std::uint64_t begin, std::uint64_t end, std::uint64_t* columns) {
            makePoints(request, table.data(), begin, end - begin, columns);
        },
        [&](std::uint64_t done) {
            if (bar) {
                bar->update(done);
            }
        });
    if (!written) {
        output.finish();  // names the destination
    }
    bar.reset();
    output.finish();
    return 0;
}

}  // namespace sobol::cli
