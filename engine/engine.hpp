// The engine: the one plan of a run of Sobol points, randomized or not, that every caller of the
// project uses (the command, the Python package, the MPI example) and that a C++ user calls.
//
//     sobol::Engine engine({.dims = 3, .scramble = sobol::Scramble::kOwen, .seed = 7});
//     std::vector<double> x(1024 * 3);
//     engine.random(1024, x.data());  // points 0 .. 1023, row-major: point i at x[3 i ..]
//
// An Engine is made once from its options: it reads the point set (the embedded direction
// numbers, a file, or matrices in memory), builds the direction table, interlaces it, takes the
// table step of its scramble and the starting words, all in the constructor. No call redoes any
// of that: a call only makes points, through the kernels and the parallel layer, and every call
// gives the same values, bit for bit, whatever its thread count and however the run is cut into
// calls. The points are those of the command and of the Python engine for the same options.
//
// Threads. The const members (every member but random, normal, raw, fastForward, reset and spawn)
// may be called from any number of threads at once. The six others move the engine's position or
// its count of children: call them from one thread at a time, and not while another thread calls a
// const member of the same engine. Copies are independent engines that share the prepared,
// immutable tables; a copy is cheap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/randomization.hpp"
#include "kernels/unit_interval.hpp"

namespace sobol {

// The order in which a run visits the points: the index's Gray code (the fastest, SciPy's) or
// the index itself.
enum class IndexOrder { kGray, kStandard };

// The most threads that one call of an engine takes.
inline constexpr unsigned kMaxEngineThreads = 1024;

// What an engine makes. The members before `order` are the options of the Python engine's
// `Sobol` of the same names, with its defaults (a default-made set is `Sobol(1)`'s).
struct EngineOptions {
    // The output dimensions (columns), 0 up to those of the point set (interlaced, its
    // dimensions / interlace). An engine of no dimensions makes no values.
    std::uint64_t dims = 1;
    // The randomization (kernels/randomization.hpp): none, shift, lms, lms+shift or owen.
    Scramble scramble = Scramble::kLmsShift;
    // Its 64-bit seed: column k is randomized by the seed and its dimension's number alone.
    std::uint64_t seed = 0;
    // A file of direction numbers or of a net, in any format of DirectionNumbers::load; empty
    // for the embedded set. (The constructors that take a set in memory want it empty.)
    std::filesystem::path directions{};
    // Higher-order points, 1 to kMaxInterlaceOrder: output dimension j interlaces the digits of
    // input dimensions interlace (j - 1) + 1 .. interlace j of the set. Every scramble acts on
    // the input dimensions (the table step on their matrices, the nested scramble on their
    // points) and the shift on the interlaced points (docs/randomization.md).
    std::uint64_t interlace = 1;
    // The digits of a value, 1 to 64: raw values are the top `bits` digits (right-aligned),
    // doubles multiples of 2^-min(bits, 53); and at most 2^min(bits, 53) points exist.
    unsigned bits = 53;
    // Doubles in [0, 1), or in (0, 1): the centres of their cells (kernels/unit_interval.hpp).
    Interval interval = Interval::kHalfOpen;
    // The threads of a call, 1 to kMaxEngineThreads; 0 for every core that the process may use.
    unsigned threads = 0;
    // The index order (the Python engine's `order`, the command's --order).
    IndexOrder order = IndexOrder::kGray;
    // The dimension of the set that column 0 is (1-based; interlaced, an output dimension):
    // columns 0 .. dims - 1 are dimensions firstDimension .. firstDimension + dims - 1. So an
    // engine of some columns of another makes exactly those columns of its points.
    std::uint64_t firstDimension = 1;
    // With Scramble::kShift, the shift's words themselves (one per column) instead of those of
    // the seed; empty otherwise.
    std::vector<std::uint64_t> shiftWords{};
};

// Where a fill writes its n x dims values: element (i, k), point i's column k, at
// out[i * rowStride + k * columnStride] (in elements; either stride may be negative). The
// elements must be distinct and must not overlap memory that the call reads.
struct Layout {
    std::int64_t rowStride = 0;
    std::int64_t columnStride = 0;

    // Point i at out[i * dims ...]: NumPy's C order, a C array of n rows.
    static constexpr Layout rowMajor(std::uint64_t dims) noexcept {
        return {static_cast<std::int64_t>(dims), 1};
    }
    // Column k at out[k * leadingDimension ...] (leadingDimension >= n): the kernels' blocks,
    // Fortran order.
    static constexpr Layout columnMajor(std::uint64_t leadingDimension) noexcept {
        return {1, static_cast<std::int64_t>(leadingDimension)};
    }
};

// The points of a call: `count` points of indices first, first + (leap + 1), ..., in the
// engine's index order.
struct IndexRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint64_t leap = 0;
};

// How one call runs, for the callers that need more than the engine's options.
struct CallControl {
    // The call's threads (0: every core that the process may use); the engine's option if unset.
    std::optional<unsigned> threads{};
    // Asked on the calling thread between pieces of the work (every few thousand values of a
    // column); when it returns false, the workers stop at their next piece and the call returns
    // false, its output partly written. It must not throw.
    std::function<bool()> keepGoing{};
};

// The seed of child `child` (0-based, counting every child that one engine spawned) of an
// engine of seed `seed`: a hash of the two through mix64 (kernels/scrambling.hpp), with a
// constant of its own, so that children are unrelated to one another, to their parent, and to
// any seed that a user might pick (docs/engine.md gives the formula). A grandchild's seed is
// spawnSeed(spawnSeed(seed, i), j): the seed and the path of the spawn tree, hashed.
std::uint64_t spawnSeed(std::uint64_t seed, std::uint64_t child) noexcept;

class Engine {
  public:
    // Throws std::invalid_argument naming the option and its bound for an option out of range;
    // what DirectionNumbers::load throws for a `directions` file that cannot be read.
    explicit Engine(const EngineOptions& options);
    // The same over a point set in memory (options.directions must be empty), which the engine
    // keeps a copy of (none of the embedded set), or takes over.
    Engine(const EngineOptions& options, const DirectionNumbers& numbers);
    Engine(const EngineOptions& options, DirectionNumbers&& numbers);
    // The same over a net's matrix columns, as Python's directions= takes them: column c of
    // dimension j (both from 0) is columns[j * columnCount + c], row 1 of the matrix in bit 63
    // (DirectionNumbers::fromColumns).
    Engine(const EngineOptions& options, std::span<const std::uint64_t> columns,
           std::uint32_t columnCount);

    const EngineOptions& options() const noexcept;
    std::uint64_t dims() const noexcept;
    // The points that exist: 2^min(bits, 53, k) for a net of k columns (2^min(bits, 53) for a
    // sequence); every index lies below it.
    std::uint64_t maxPoints() const noexcept;

    // ----- The sequence: the next points, from numGenerated() on (not thread-safe) -----------

    // Points numGenerated() .. numGenerated() + n - 1 as doubles of the options' interval,
    // row-major (point i of the call at out[i * dims ...]), and the position moves past them.
    // Past maxPoints() throws std::out_of_range naming the net's (or the sequence's) size,
    // before anything is written.
    void random(std::uint64_t n, double* out);
    // The same into any layout (Layout::columnMajor(n) is the kernels' own).
    void random(std::uint64_t n, double* out, const Layout& layout);
    // The same in an interval of the call's own: (0, 1) for an inverse CDF, say.
    void random(std::uint64_t n, double* out, const Layout& layout, Interval interval);
    // The standard normals of the same points: ndtri (kernels/normal_quantile.hpp) of their
    // doubles of the open interval (0, 1), whatever the options' interval, so every value is
    // finite, point 0 included, and no value is moved off its cell's centre (no squeeze).
    // Row-major as random() writes, or into any layout; the position moves as random's does.
    void normal(std::uint64_t n, double* out);
    void normal(std::uint64_t n, double* out, const Layout& layout);
    // The same points as their top `bits` digits, right-aligned (all 64 digits for bits 64).
    void raw(std::uint64_t n, std::uint64_t* out);
    void raw(std::uint64_t n, std::uint64_t* out, const Layout& layout);

    // Skips n points (std::out_of_range past maxPoints(), the position unchanged).
    Engine& fastForward(std::uint64_t n);
    // Back to point 0; the children already spawned stay counted.
    Engine& reset() noexcept;
    // The index of the next point: the points drawn and skipped so far.
    std::uint64_t numGenerated() const noexcept;

    // k engines with the same options, each at point 0, whose seeds are spawnSeed(seed, c) for
    // the next k child numbers c of this engine (a second call gives k new ones). They share
    // the point set in memory: no file is read again.
    std::vector<Engine> spawn(std::uint64_t k);
    // The children spawned so far.
    std::uint64_t childrenSpawned() const noexcept;

    // ----- Random access: any points, the position unchanged (const, thread-safe) -----------

    // The point of `index` as doubles of the options' interval, into out[0 .. dims).
    void point(std::uint64_t index, double* out) const;
    // Column `column` (0-based, below dims) of the point of `index`.
    double coordinate(std::uint64_t index, std::uint64_t column) const;

    // The points of `run` as doubles of `interval` into `out` (laid out by `layout`, element
    // (i, k) the run's i-th point). Returns true, or false when control.keepGoing stopped it.
    // Throws std::out_of_range when an index of the run reaches maxPoints(), and
    // std::invalid_argument for more than kMaxEngineThreads threads, both before any write.
    bool randomAt(const IndexRun& run, double* out, const Layout& layout, Interval interval,
                  const CallControl& control = {}) const;
    // The same as standard normals (normal() above), made piece by piece as the doubles are,
    // each piece's normals while it is in cache.
    bool normalAt(const IndexRun& run, double* out, const Layout& layout,
                  const CallControl& control = {}) const;
    // The same as raw values.
    bool rawAt(const IndexRun& run, std::uint64_t* out, const Layout& layout,
               const CallControl& control = {}) const;
    // The points of the listed indices (any order, repeats allowed): element (i, k) is column k
    // of the point of indices[i]. Throws std::out_of_range for an index at or past maxPoints().
    bool randomOf(std::span<const std::uint64_t> indices, double* out, const Layout& layout,
                  Interval interval, const CallControl& control = {}) const;

    // The points of `run` as their 64-bit digits, every digit whatever `bits`, into a
    // column-major block (column k at block[k * run.count ...]), made on the calling thread: for
    // a caller that makes pieces of a run on threads of its own (a writer of records).
    void wordsAt(const IndexRun& run, std::uint64_t* block) const;

    // Whether randomAt and rawAt into rows (Layout::rowMajor, two or more columns) make the
    // rows of `run` straight from the run, each point from the one before it, with no block of
    // words in between: a run of consecutive indices in Gray-code order with no nested
    // scramble. A writer of records that formats other runs from wordsAt's blocks asks this.
    bool rowsFromRun(const IndexRun& run) const noexcept;

    // ----- The plan --------------------------------------------------------------------------

    // The generating matrices of the columns, as a direction table of kMaxTableLevels rows of
    // dims words (row b, column k: column b of the matrix of column k, its row 1 in bit 63):
    // interlaced, and changed by the scramble's table step. With shift(), they make the points
    // of every kind but a nested scramble; for those (owen) they are the plain matrices, which
    // the scramble then follows.
    const std::vector<std::uint64_t>& table() const noexcept;
    // The words that every point carries (its starting content): the digital shift, or zeros.
    const std::vector<std::uint64_t>& shift() const noexcept;
    // The seed in use (options().seed).
    std::uint64_t seed() const noexcept;

  private:
    struct Plan;
    Engine(const EngineOptions& options, std::shared_ptr<const DirectionNumbers> numbers);
    void advance(std::uint64_t n) const;  // throws unless n more points exist

    std::shared_ptr<const Plan> plan_;
    std::uint64_t position_ = 0;
    std::uint64_t spawned_ = 0;
};

}  // namespace sobol
