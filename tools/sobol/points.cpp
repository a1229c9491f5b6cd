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
#include "tools/sobol/output.hpp"

namespace sobol::cli {

namespace {

void appendLittleEndian(std::string& out, std::uint64_t word) {
    std::array<char, 8> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((word >> (8 * i)) & 0xFFU);
    }
    out.append(bytes.data(), bytes.size());
}

// Text records: each coordinate in [0, 1) in the shortest form that reads back as its double.
template <char Separator>
void writeText(std::string& out, const std::uint64_t* block, std::uint64_t pointCount,
               std::uint64_t dimCount) {
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            std::array<char, 32> text{};
            const auto result = std::to_chars(text.data(), text.data() + text.size(),
                                              toUnit(block[i + k * pointCount]));
            out.append(text.data(), result.ptr);
            out.push_back(k + 1 == dimCount ? '\n' : Separator);
        }
    }
}

// Binary records: each coordinate as 8 little-endian bytes of the word that `Encode` makes.
template <std::uint64_t (*Encode)(std::uint64_t)>
void writeBinary(std::string& out, const std::uint64_t* block, std::uint64_t pointCount,
                 std::uint64_t dimCount) {
    for (std::uint64_t i = 0; i < pointCount; ++i) {
        for (std::uint64_t k = 0; k < dimCount; ++k) {
            appendLittleEndian(out, Encode(block[i + k * pointCount]));
        }
    }
}

std::uint64_t rawWord(std::uint64_t value) {
    return value;
}

std::uint64_t doubleWord(std::uint64_t value) {
    return std::bit_cast<std::uint64_t>(toUnit(value));
}

// The formats of `sobol points`, the default first.
struct Format {
    std::string_view name;
    std::string_view help;
    void (*write)(std::string& out, const std::uint64_t* block, std::uint64_t pointCount,
                  std::uint64_t dimCount);
};

constexpr std::array<Format, 4> kFormats = {{
    {"csv", "text in [0, 1), comma-separated", writeText<','>},
    {"tsv", "text in [0, 1), tab-separated", writeText<'\t'>},
    {"u64", "raw little-endian binary: the 64-bit coordinates", writeBinary<rawWord>},
    {"f64", "raw little-endian binary: the coordinates' doubles", writeBinary<doubleWord>},
}};

const Format& parseFormat(std::string_view text) {
    for (const Format& format : kFormats) {
        if (format.name == text) {
            return format;
        }
    }
    std::string names;
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        names += i == 0 ? "" : i + 1 == kFormats.size() ? " or " : ", ";
        names += kFormats[i].name;
    }
    throw UsageError("--format: " + quoted(text) + " is not " + names);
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

void generatePoints(const PointRequest& request, std::span<const std::uint64_t> table,
                    const std::function<void(const std::uint64_t*, std::uint64_t)>& emit,
                    const std::function<void(std::uint64_t)>& progress) {
    const std::uint64_t dims = request.dimensions.size();
    const std::uint64_t perBlock = std::clamp<std::uint64_t>(kBlockValues / dims, 1, request.count);
    const bool grayRunOrder = request.gray && request.leap == 0;
    const std::uint64_t step = request.leap + 1;
    std::vector<std::uint64_t> block(perBlock * dims);
    std::vector<std::uint64_t> last(dims);
    for (std::uint64_t done = 0; done < request.count;) {
        const std::uint64_t n = std::min(perBlock, request.count - done);
        const std::uint64_t index = request.first + done * step;
        if (done == 0) {
            for (std::uint64_t k = 0; k < dims; ++k) {
                block[k * n] = request.shift.empty() ? 0 : request.shift[k];
            }
            if (grayRunOrder) {
                grayRun(index, n, dims, table.data(), block.data());
            } else {
                stridedRun(index, request.leap, n, dims, table.data(), request.gray, block.data());
            }
        } else if (grayRunOrder) {
            grayRunFrom(index, n, dims, table.data(), block.data(), last.data());
        } else {
            stridedRunFrom(index, request.leap, n, dims, table.data(), request.gray, block.data(),
                           last.data());
        }
        for (std::uint64_t k = 0; k < dims; ++k) {
            last[k] = block[(n - 1) + k * n];
        }
        emit(block.data(), n);
        done += n;
        if (progress) {
            progress(done);
        }
    }
}

namespace {

constexpr std::array<OptionSpec, 9> kPointsOptions = {{
    {"--dims", "N",
     "dimensions 1..N (default 3; at most the direction\n"
     "numbers' count)"},
    {"--count", "N", "number of points (default 8)"},
    kFirstOption,
    kLeapOption,
    kOrderOption,
    kShiftOption,
    {"--format", "FORMAT",
     "how points are written: one of the formats below\n"
     "(default csv)"},
    kOutputOption,
    kDirectionsOption,
}};

void writePointsNotes(std::ostream& out) {
    out << "formats:\n";
    for (const Format& format : kFormats) {
        out << "  " << format.name << "   " << format.help << '\n';
    }
    out << "\n"
           "A coordinate as a number in [0, 1) is its top 53 bits over 2^53; it is never 1.0.\n"
           "Every index must be below 2^53.\n";
}

int runPoints(const Options& options, const Console& console) {
    std::optional<DirectionNumbers> loaded;
    const DirectionNumbers& numbers = directionsFor(options, loaded);
    const std::uint64_t dims = checkedDimension("--dims", options.number("--dims", 3), numbers);
    std::vector<std::uint64_t> dimensions(dims);
    for (std::uint64_t k = 0; k < dims; ++k) {
        dimensions[k] = k + 1;
    }
    const PointRequest request = pointRequest(options, std::move(dimensions), 8, ~std::uint64_t{0});
    const Format& format = parseFormat(options.text("--format").value_or(kFormats[0].name));

    std::vector<std::uint64_t> table;
    {
        const Activity activity("building the direction table");
        table = numbers.table(request.dimensions, static_cast<std::uint32_t>(kMaxLevels));
    }
    Output output(options, console);
    const Activity activity("computing the points");
    std::string buffer;
    std::optional<ProgressBar> bar;
    if (console.showProgress && request.count > kBlockValues / dims) {
        bar.emplace(console.err, request.count);
    }
    generatePoints(
        request, table,
        [&](const std::uint64_t* block, std::uint64_t n) {
            buffer.clear();
            format.write(buffer, block, n, dims);
            output.stream().write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            if (!output.stream()) {
                output.finish();  // names the destination
            }
        },
        [&](std::uint64_t done) {
            if (bar) {
                bar->update(done);
            }
        });
    bar.reset();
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
