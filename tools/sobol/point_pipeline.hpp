// The `sobol` command: points, matrix, plot and tvalues, as a function that a test can call.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "kernels/unit_interval.hpp"
#include "tools/sobol/point_records.hpp"

namespace sobol::cli {

// Where a run writes: `out` is standard output (opened in binary mode), `err` standard error.
struct Console {
    std::ostream& out;
    std::ostream& err;
    bool showProgress = false;  // draw a progress bar on `err` (see progressBarFits)
    // `err` is a terminal: a bar may be drawn there when the points go to a file (--output).
    bool errIsTerminal = false;
    // `out` is a terminal: binary formats are refused there.
    bool outIsTerminal = false;
};

// Whether a progress bar on `errFd` stays out of the data: `errFd` is a terminal and `outFd` is
// not that same terminal (a file, a pipe, or another terminal).
bool progressBarFits(int outFd, int errFd);

// Whether `fd` is a terminal.
bool isTerminal(int fd);

// Runs `sobol <args...>` (the program name not included). Returns the exit status: 0 on
// success, 1 when the work fails (a file that cannot be read or written, a module error), 2 for
// bad arguments; every failure writes one "sobol: ..." line to `console.err`.
int run(std::span<const std::string_view> args, const Console& console);

// A bad argument; its message names the option and what is wrong.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a run of points asks for, after its arguments are checked: the run's indices and the
// engines that make its columns (sobol::Engine, prepared once: the table, its scramble, the
// shift). The columns are those of the engines side by side, each engine a run of consecutive
// dimensions of the set (one for `points`; `plot` takes any two): `parts` their options, and
// `engines` the engines once prepared (prepareEngines).
struct PointRequest {
    std::vector<EngineOptions> parts;
    std::vector<Engine> engines;
    std::uint64_t count = 8;
    std::uint64_t first = 0;
    std::uint64_t leap = 0;
    Scramble scramble = Scramble::kNone;  // what --scramble asked for
    std::uint64_t seed = 0;
    bool seedDrawn = false;  // the seed came from the system's random source
    unsigned threads = 1;
    std::uint64_t interlace = 1;

    // The columns of all the parts.
    std::uint64_t dims() const;
    // The indices of slots [slot, slot + pointCount) of the run.
    IndexRun runOf(std::uint64_t slot, std::uint64_t pointCount) const {
        return {first + slot * (leap + 1), pointCount, leap};
    }
};

// Writes slots [slot, slot + pointCount) of the run into `columns` as their 64-bit words:
// column-major, column stride `pointCount`, made on the calling thread by the engines. Any cut
// of the run into such pieces gives the same points: each piece starts from the point of its
// first index.
void makePoints(const PointRequest& request, std::uint64_t slot, std::uint64_t pointCount,
                std::uint64_t* columns);

// Computes the points block by block, in bounded memory. `emit` receives each column-major
// block and its number of points.
void generatePoints(const PointRequest& request,
                    const std::function<void(const std::uint64_t*, std::uint64_t)>& emit);

// What the numbers of the text and f64 formats are: the points' doubles, or the standard normals
// of their doubles of the open interval (Engine::normal: the inverse normal CDF, never infinite).
enum class Distribution { kUniform, kNormal };

// How the points of a run are written: the records, and the interval and the distribution of
// their numbers (for the text and f64 formats; a normal run's are of the open interval's points).
struct PointFormat {
    RecordKind kind = RecordKind::kText;
    char separator = ',';
    Interval interval = Interval::kHalfOpen;
    Distribution distribution = Distribution::kUniform;
};

// Writes the records of the request's points to `out`, made on request.threads threads in
// chunks of about kBlockValues values. Where the engine makes rows straight from the run (a
// linear scramble of consecutive indices in Gray-code order: Engine::rowsFromRun), the u64 and
// f64 records are its rows, each point made from the one before it in the record's order; every
// other run (and the text formats) goes by blocks of makePoints. `progress` as for
// writeRecordsInOrder. Returns false when a write failed.
bool writePoints(std::ostream& out, const PointRequest& request, const PointFormat& format,
                 const std::function<void(std::uint64_t)>& progress = {});

// The largest number of values that one block (or chunk of records) holds (1 MiB): columns long
// enough that a fill's work per column is small beside its stores, and with the records made
// from it well within a core's share of the last-level cache. (Blocks of 512 KiB made the f64
// records of 100 dimensions on one thread take 2.3 times a fill of the whole run in memory,
// 1 MiB 2.0 times. Records made straight from a Gray-code run take 0.55 times at 256 KiB to
// 1 MiB a chunk, and 0.75 times at 2 MiB, whose records no longer stay in the cache.)
inline constexpr std::uint64_t kBlockValues = std::uint64_t{1} << 17;

// A coordinate as a double in [0, 1): its top 53 bits, so it never rounds to 1.0.
double toUnit(std::uint64_t value);

}  // namespace sobol::cli
