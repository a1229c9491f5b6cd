#include "engine/engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "directions/interlacing.hpp"
#include "kernels/interlacing.hpp"
#include "kernels/normal_quantile.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/scrambling.hpp"
#include "parallel/scheduler.hpp"
#include "parallel/shards.hpp"

namespace sobol {

namespace {

using std::uint64_t;

constexpr uint64_t kLevels = kMaxTableLevels;
// The most indices that a double holds exactly, and so the most points of any run.
constexpr unsigned kIndexBits = kMaxLevels;

// The rows of a column's piece in the column-by-column fills: one column's piece (32 KiB) stays
// in the first-level cache from its generation to its conversion, and is long enough for the
// kernels' column walk.
constexpr uint64_t kChunkRows = 4096;
// The most pieces of rows that a worker takes at once in those fills: 4 Mi rows, 32 MiB of each
// contiguous column, long enough that the column's pages (huge pages too) are written whole.
constexpr uint64_t kTaskChunks = 1024;
// The values of a piece of rows in the row-by-row fills (1 MiB): enough rows that a piece of a
// block costs little beside its stores, its records still in a core's share of the cache.
constexpr uint64_t kRecordValues = uint64_t{1} << 17;
// A thread is started only for at least this many values of work.
constexpr uint64_t kValuesPerThread = uint64_t{1} << 17;
// The most values of a short block: a run into a dense column-major block (NumPy's Fortran order)
// of at most this many values is made in one call of the kernels over all its columns, in place,
// on the calling thread. Up to there one thread makes the fill (kValuesPerThread), and the block
// costs less than the column fills' pieces, whose start-up is paid for each column.
constexpr uint64_t kShortBlockValues = uint64_t{1} << 17;
// The scratch words of a short block that live on the stack (more are allocated).
constexpr uint64_t kShortBlockWork = 64;

// The constant that sets the children's seeds apart from every other use of mix64: the first
// 64 bits of the fraction of the square root of 2, made odd.
constexpr uint64_t kSpawnTag = 0x6A09E667F3BCC909ULL;

// What a fill writes: raw values, doubles of an interval, or the standard normals of the doubles
// of the open interval (the normal quantile of each, finite: no double of (0, 1) is 0 or 1).
enum class Values { kRaw, kHalfOpen, kOpen, kNormal };

Values valuesOf(Interval interval) {
    return interval == Interval::kOpen ? Values::kOpen : Values::kHalfOpen;
}

// The interval of a fill's doubles.
Interval intervalOf(Values values) {
    return values == Values::kHalfOpen ? Interval::kHalfOpen : Interval::kOpen;
}

// The fill's values from its doubles, in place: the normals of a normal fill.
void finish(double* values, uint64_t count, Values kind) noexcept {
    if (kind == Values::kNormal) {
        ndtri(values, values, count);
    }
}

// Where the indices of a piece come from: a run from `first`, indices `leap` apart, or a list.
struct Where {
    uint64_t first = 0;
    uint64_t leap = 0;
    const double* list = nullptr;
};

// A table of `count` columns by rows into columns by column: column k's levels at k * kLevels.
std::vector<uint64_t> byColumns(const std::vector<uint64_t>& table, uint64_t count) {
    std::vector<uint64_t> columns(table.size());
    for (uint64_t b = 0; b < kLevels; ++b) {
        for (uint64_t k = 0; k < count; ++k) {
            columns[k * kLevels + b] = table[b * count + k];
        }
    }
    return columns;
}

std::vector<uint64_t> byRows(const std::vector<uint64_t>& columns, uint64_t count) {
    std::vector<uint64_t> table(columns.size());
    for (uint64_t b = 0; b < kLevels; ++b) {
        for (uint64_t k = 0; k < count; ++k) {
            table[b * count + k] = columns[k * kLevels + b];
        }
    }
    return table;
}

[[noreturn]] void refuse(const std::string& option, const std::string& what) {
    throw std::invalid_argument("sobol::Engine: " + option + " " + what);
}

std::string powerOfTwo(unsigned bits) {
    return "2^" + std::to_string(bits) + " (" + std::to_string(uint64_t{1} << bits) + ")";
}

}  // namespace

uint64_t spawnSeed(uint64_t seed, uint64_t child) noexcept {
    return mix64(mix64(mix64(seed) ^ kSpawnTag) + mix64((child + 1) * kGoldenGamma));
}

// ---------------------------------------------------------------------------------------------
// The plan: everything that the constructor prepares, and the making of points from it
// ---------------------------------------------------------------------------------------------

struct Engine::Plan {
    EngineOptions options;
    std::shared_ptr<const DirectionNumbers> numbers;  // null for the embedded set
    const ScrambleKind* kind = nullptr;
    uint64_t dims = 0;
    bool gray = true;
    unsigned doubleBits = 53;          // the digits of a double: min(bits, 53)
    unsigned indexBits = 0;            // maxPoints() is 2^indexBits
    std::string limitText;             // the run's size, for the messages of std::out_of_range
    std::vector<uint64_t> dimensions;  // the columns' dimension numbers (1-based)
    std::vector<uint64_t> table;       // kLevels rows of dims words, after the table step
    std::vector<uint64_t> columns;     // the same by column: column k's levels at k * kLevels
    std::vector<uint64_t> start;       // the starting content (the shift), one word a column
    // A nested scramble of interlaced points scrambles the points of the input dimensions,
    // then interlaces them: their numbers and their tables by column.
    std::vector<uint64_t> inputDimensions;
    std::vector<uint64_t> inputColumns;

    Plan(const EngineOptions& o, std::shared_ptr<const DirectionNumbers> set);

    uint64_t order() const { return options.interlace; }
    bool nested() const { return kind->scramblesBlock; }
    bool interlacedNested() const { return !inputDimensions.empty(); }
    uint64_t limit() const { return uint64_t{1} << indexBits; }
    uint64_t codeOf(uint64_t index) const { return gray ? grayCode(index) : index; }

    void checkRun(const IndexRun& run) const;
    void checkIndex(uint64_t index) const;
    unsigned threadsOf(const CallControl& control) const;
    static uint64_t workersFor(unsigned threads, uint64_t pieces, uint64_t values) noexcept;

    void oneColumn(const uint64_t* column, uint64_t dimension, uint64_t startWord, const Where& at,
                   uint64_t count, uint64_t* out) const noexcept;
    void columnWords(uint64_t k, const Where& at, uint64_t count, uint64_t* column,
                     uint64_t* work) const noexcept;
    uint64_t blockWork(uint64_t count) const noexcept;
    void blockWords(const Where& at, uint64_t count, uint64_t* block,
                    uint64_t* work) const noexcept;
    uint64_t wordOf(uint64_t k, uint64_t index) const noexcept;
    void convert(uint64_t* words, void* into, uint64_t count, Values values) const noexcept;
    double unit(uint64_t word, Interval interval) const noexcept;

    bool rowsFromRun(const Where& at) const noexcept {
        return !nested() && gray && at.leap == 0 && at.list == nullptr;
    }
    bool fill(const Where& at, uint64_t n, Values values, void* out, const Layout& layout,
              const CallControl& control) const;
    bool fillShortBlock(const Where& at, uint64_t n, Values values, uint64_t* block,
                        const CallControl& control) const;
    bool fillRows(const Where& at, uint64_t n, Values values, void* out, unsigned threads,
                  const CallControl& control) const;
    bool fillColumns(const Where& at, uint64_t n, Values values, void* out, const Layout& layout,
                     unsigned threads, const CallControl& control) const;
};

Engine::Plan::Plan(const EngineOptions& o, std::shared_ptr<const DirectionNumbers> given)
    : options(o), numbers(std::move(given)) {
    if (static_cast<unsigned>(o.scramble) >= kScrambleKinds.size()) {
        refuse("scramble", std::to_string(static_cast<unsigned>(o.scramble)) +
                               " is not a kind of kScrambleKinds (0 to " +
                               std::to_string(kScrambleKinds.size() - 1) + ")");
    }
    kind = &scrambleKind(o.scramble);
    if (o.interlace == 0 || o.interlace > kMaxInterlaceOrder) {
        refuse("interlace", std::to_string(o.interlace) + " is not between 1 and " +
                                std::to_string(kMaxInterlaceOrder));
    }
    if (o.bits == 0 || o.bits > 64) {
        refuse("bits", std::to_string(o.bits) + " is not between 1 and 64");
    }
    if (o.threads > kMaxEngineThreads) {
        refuse("threads", std::to_string(o.threads) + " is above " +
                              std::to_string(kMaxEngineThreads) + " (0: every core)");
    }
    if (o.interval != Interval::kHalfOpen && o.interval != Interval::kOpen) {
        refuse("interval", "is neither Interval::kHalfOpen nor Interval::kOpen");
    }
    if (o.order != IndexOrder::kGray && o.order != IndexOrder::kStandard) {
        refuse("order", "is neither IndexOrder::kGray nor IndexOrder::kStandard");
    }
    const DirectionNumbers& set = numbers ? *numbers : DirectionNumbers::embedded();
    const uint64_t available = interlacedDimensionCount(set, o.interlace);
    const std::string which = o.interlace == 1 ? std::string("the point set's ") +
                                                     std::to_string(available) + " dimensions"
                                               : "the " + std::to_string(available) +
                                                     " dimensions of the point set interlaced "
                                                     "with order " +
                                                     std::to_string(o.interlace);
    if (o.firstDimension == 0) {
        refuse("firstDimension", "is 0: dimensions are numbered from 1");
    }
    if (o.dims > 0 &&
        (o.firstDimension > available || o.dims > available - (o.firstDimension - 1))) {
        refuse("dims",
               std::to_string(o.dims) +
                   (o.firstDimension == 1 ? std::string()
                                          : " from dimension " + std::to_string(o.firstDimension)) +
                   " is above " + which);
    }
    if (!o.shiftWords.empty() &&
        (o.scramble != Scramble::kShift || o.shiftWords.size() != o.dims)) {
        refuse("shiftWords", "takes Scramble::kShift and one word per dimension (" +
                                 std::to_string(o.dims) + "), got " +
                                 std::to_string(o.shiftWords.size()) + " words");
    }
    dims = o.dims;
    gray = o.order == IndexOrder::kGray;
    doubleBits = std::min(o.bits, 53U);
    const unsigned columnBits = set.columnCount();
    indexBits = std::min({kIndexBits, o.bits, columnBits});
    if (set.isNet() && columnBits == indexBits) {
        limitText = "the net's " + powerOfTwo(indexBits) + " points (a net of " +
                    std::to_string(columnBits) + " columns)";
    } else if (o.bits == indexBits) {
        limitText = "the " + powerOfTwo(indexBits) + " points of bits = " + std::to_string(o.bits);
    } else {
        limitText = "the " + powerOfTwo(indexBits) + " points whose indices a double holds";
    }
    dimensions.resize(dims);
    for (uint64_t k = 0; k < dims; ++k) {
        dimensions[k] = o.firstDimension + k;
    }
    start.assign(dims, 0);
    if (dims == 0) {
        return;
    }
    if (o.interlace == 1) {
        table = set.table(dimensions, kLevels);
        prepareTable(o.scramble, o.seed, dimensions.data(), dims, kLevels, table.data());
        columns = byColumns(table, dims);
    } else {
        // Every scramble acts on the input dimensions: the table step on their matrices (so an
        // interlaced linear scramble is the interlacing of the scrambled inputs' points), the
        // nested scramble on their points; the interlaced matrices follow column by column.
        const std::vector<uint64_t> inputs = interlacedInputs(dimensions, o.interlace);
        std::vector<uint64_t> inputTable = set.table(inputs, kLevels);
        prepareTable(o.scramble, o.seed, inputs.data(), inputs.size(), kLevels, inputTable.data());
        std::vector<uint64_t> inputs64 = byColumns(inputTable, inputs.size());
        columns.resize(kLevels * dims);
        interlaceDigits(kLevels, dims, o.interlace, inputs64.data(), columns.data());
        table = byRows(columns, dims);
        if (nested()) {
            inputDimensions = inputs;
            inputColumns = std::move(inputs64);
        }
    }
    // The shift of an interlaced run is the shift of its interlaced points.
    prepareStart(o.scramble, o.seed, dimensions.data(), dims, start.data());
    if (!o.shiftWords.empty()) {
        start = o.shiftWords;
    }
}

void Engine::Plan::checkRun(const IndexRun& run) const {
    if (run.count == 0) {
        return;
    }
    const uint64_t n = limit();
    const bool fits =
        run.first < n &&
        (run.count == 1 || (run.leap < n && run.count - 1 <= (n - 1 - run.first) / (run.leap + 1)));
    if (!fits) {
        std::string what = "points from index " + std::to_string(run.first);
        if (run.leap != 0) {
            what += " " + std::to_string(run.leap + 1) + " apart";
        }
        throw std::out_of_range("sobol::Engine: " + std::to_string(run.count) + " " + what +
                                " go past " + limitText + ": every index is below " +
                                std::to_string(n));
    }
}

void Engine::Plan::checkIndex(uint64_t index) const {
    if (index >= limit()) {
        throw std::out_of_range("sobol::Engine: index " + std::to_string(index) + " is past " +
                                limitText + ": every index is below " + std::to_string(limit()));
    }
}

// The call's thread count as asked (0: every core), checked; the cores are counted only by
// workersFor, for work that more than one thread can share.
unsigned Engine::Plan::threadsOf(const CallControl& control) const {
    const unsigned threads = control.threads.value_or(options.threads);
    if (threads > kMaxEngineThreads) {
        refuse("threads", std::to_string(threads) + " of a call is above " +
                              std::to_string(kMaxEngineThreads) + " (0: every core)");
    }
    return threads;
}

// The workers of a fill of `values` values in `pieces` pieces on `threads` threads (0: every
// core): one for less than two threads' worth of work, which one thread makes faster than a
// wake-up of others, and then no look at the process's cores (a system call) either.
uint64_t Engine::Plan::workersFor(unsigned threads, uint64_t pieces, uint64_t values) noexcept {
    const uint64_t bound = std::min(pieces, std::max<uint64_t>(1, values / kValuesPerThread));
    if (bound <= 1 || threads == 1) {
        return 1;
    }
    return std::min<uint64_t>(parallel::threadsFor(threads), bound);
}

// `count` points of one column whose matrix is `column` (one word a level) and whose dimension
// is `dimension`, from the starting word `startWord`, randomized point by point where the kind
// does so: a nested scramble of consecutive indices is made in the run itself, as it goes.
void Engine::Plan::oneColumn(const uint64_t* column, uint64_t dimension, uint64_t startWord,
                             const Where& at, uint64_t count, uint64_t* out) const noexcept {
    const uint64_t seed = options.seed;
    if (at.list != nullptr) {
        out[0] = startWord;
        pointsForIndices(at.list, count, 1, column, gray, out);
    } else if (nested() && at.leap == 0) {
        uint64_t point = startWord;
        accumulatePoint(column, 1, codeOf(at.first), &point, 1);
        owenScrambledRun(seed, &dimension, at.first, count, 1, column, gray, &point, out, count,
                         false);
        return;
    } else {
        out[0] = startWord;
        if (gray && at.leap == 0) {
            grayRun(at.first, count, 1, column, out);
        } else {
            stridedRun(at.first, at.leap, count, 1, column, gray, out);
        }
    }
    finishScramble(options.scramble, seed, &dimension, count, 1, out, count);
}

// Column k of `count` points into `column` (contiguous). `work` holds order() * count words.
void Engine::Plan::columnWords(uint64_t k, const Where& at, uint64_t count, uint64_t* column,
                               uint64_t* work) const noexcept {
    if (!interlacedNested()) {
        oneColumn(columns.data() + k * kLevels, dimensions[k], start[k], at, count, column);
        return;
    }
    const uint64_t a = order();
    for (uint64_t c = 0; c < a; ++c) {
        const uint64_t input = k * a + c;
        oneColumn(inputColumns.data() + input * kLevels, inputDimensions[input], 0, at, count,
                  work + c * count);
    }
    interlaceDigits(count, 1, a, work, column);
    if (start[k] != 0) {
        for (uint64_t i = 0; i < count; ++i) {
            column[i] ^= start[k];
        }
    }
}

// The scratch words that blockWords takes for `count` points.
uint64_t Engine::Plan::blockWork(uint64_t count) const noexcept {
    return interlacedNested() ? order() * dims * count : dims;
}

// Every column of `count` points of a run into a column-major block (column stride `count`), in
// calls of the kernels over all the columns at once, which walk short runs point by point across
// the dimensions. `work` holds blockWork(count) words.
void Engine::Plan::blockWords(const Where& at, uint64_t count, uint64_t* block,
                              uint64_t* work) const noexcept {
    if (interlacedNested()) {
        const uint64_t inputs = inputDimensions.size();
        for (uint64_t c = 0; c < inputs; ++c) {
            oneColumn(inputColumns.data() + c * kLevels, inputDimensions[c], 0, at, count,
                      work + c * count);
        }
        interlaceDigits(count, dims, order(), work, block);
        for (uint64_t k = 0; k < dims; ++k) {
            if (start[k] != 0) {
                for (uint64_t i = 0; i < count; ++i) {
                    block[i + k * count] ^= start[k];
                }
            }
        }
        return;
    }
    if (nested() && at.leap == 0) {
        std::copy(start.begin(), start.end(), work);
        pointForIndex(at.first, dims, table.data(), gray, work);
        owenScrambledRun(options.seed, dimensions.data(), at.first, count, dims, table.data(), gray,
                         work, block, count, false);
        return;
    }
    for (uint64_t k = 0; k < dims; ++k) {
        block[k * count] = start[k];
    }
    if (gray && at.leap == 0) {
        grayRun(at.first, count, dims, table.data(), block);
    } else {
        stridedRun(at.first, at.leap, count, dims, table.data(), gray, block);
    }
    finishScramble(options.scramble, options.seed, dimensions.data(), count, dims, block, count);
}

// The word of column k of the point of `index`.
uint64_t Engine::Plan::wordOf(uint64_t k, uint64_t index) const noexcept {
    const uint64_t code = codeOf(index);
    if (!interlacedNested()) {
        uint64_t word = start[k];
        accumulatePoint(columns.data() + k * kLevels, 1, code, &word, 1);
        finishScramble(options.scramble, options.seed, &dimensions[k], 1, 1, &word, 1);
        return word;
    }
    uint64_t inputs[kMaxInterlaceOrder] = {};
    const uint64_t a = order();
    for (uint64_t c = 0; c < a; ++c) {
        const uint64_t input = k * a + c;
        accumulatePoint(inputColumns.data() + input * kLevels, 1, code, &inputs[c], 1);
        finishScramble(options.scramble, options.seed, &inputDimensions[input], 1, 1, &inputs[c],
                       1);
    }
    uint64_t word = 0;
    interlaceDigits(1, 1, a, inputs, &word);
    return word ^ start[k];
}

// `count` words as the fill's values, into `into` (which may be `words` itself).
void Engine::Plan::convert(uint64_t* words, void* into, uint64_t count,
                           Values values) const noexcept {
    if (values != Values::kRaw) {
        toUnitInterval(words, static_cast<double*>(into), count, doubleBits, intervalOf(values));
        finish(static_cast<double*>(into), count, values);
        return;
    }
    auto* raw = static_cast<uint64_t*>(into);
    const unsigned drop = 64 - options.bits;
    if (drop == 0) {
        if (raw != words) {
            std::copy(words, words + count, raw);
        }
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        raw[i] = words[i] >> drop;
    }
}

double Engine::Plan::unit(uint64_t word, Interval interval) const noexcept {
    double value = 0;
    toUnitInterval(&word, &value, 1, doubleBits, interval);
    return value;
}

// A fill of n points: row by row into a dense row-major array of two or more columns (the
// records of a writer, NumPy's C order), column by column into any other layout.
bool Engine::Plan::fill(const Where& at, uint64_t n, Values values, void* out, const Layout& layout,
                        const CallControl& control) const {
    const unsigned threads = threadsOf(control);
    if (n == 0 || dims == 0) {
        return true;
    }
    if (at.list == nullptr && layout.rowStride == 1 &&
        layout.columnStride == static_cast<std::int64_t>(n) && n <= kShortBlockValues / dims) {
        return fillShortBlock(at, n, values, static_cast<uint64_t*>(out), control);
    }
    if (at.list == nullptr && dims > 1 && layout.columnStride == 1 &&
        layout.rowStride == static_cast<std::int64_t>(dims)) {
        return fillRows(at, n, values, out, threads, control);
    }
    return fillColumns(at, n, values, out, layout, threads, control);
}

// A short run into a dense column-major block: the block of words in place, then its values. One
// piece of work, so keepGoing is asked once, before it.
bool Engine::Plan::fillShortBlock(const Where& at, uint64_t n, Values values, uint64_t* block,
                                  const CallControl& control) const {
    if (control.keepGoing && !control.keepGoing()) {
        return false;
    }
    const uint64_t workWords = blockWork(n);
    std::array<uint64_t, kShortBlockWork> onStack{};
    std::vector<uint64_t> allocated(workWords > kShortBlockWork ? workWords : 0);
    blockWords(at, n, block, workWords > kShortBlockWork ? allocated.data() : onStack.data());
    convert(block, block, n * dims, values);
    return true;
}

// Row by row: pieces of kRecordValues values, each made on its own from its first index. A
// linear run of consecutive indices in Gray-code order goes straight into the rows, each point
// made from the one before it; any other piece is made as a block, then written into its rows.
bool Engine::Plan::fillRows(const Where& at, uint64_t n, Values values, void* out, unsigned threads,
                            const CallControl& control) const {
    const uint64_t piece = std::max<uint64_t>(kRecordValues / dims, 1);
    const uint64_t pieces = (n + piece - 1) / piece;
    const uint64_t values64 = n > UINT64_MAX / dims ? UINT64_MAX : n * dims;
    const uint64_t workers = workersFor(threads, pieces, values64);
    const bool fromRun = rowsFromRun(at);
    // Every allocation is made here, so that a worker cannot fail once started.
    constexpr uint64_t kLineWords = 8;
    const uint64_t scratchWords =
        fromRun ? dims + kLineWords : std::min(piece, n) * dims + blockWork(std::min(piece, n));
    std::vector<std::vector<uint64_t>> scratch(workers, std::vector<uint64_t>(scratchWords));
    std::atomic<bool> stop{false};
    const auto stopped = [&](unsigned worker) {
        if (worker == 0 && control.keepGoing && !control.keepGoing()) {
            stop.store(true, std::memory_order_relaxed);
        }
        return stop.load(std::memory_order_relaxed);
    };
    // (The scheduler asks before each piece, and no worker takes another once told to stop.)
    const auto work = [&](unsigned worker, uint64_t p) {
        const uint64_t begin = p * piece;
        const uint64_t count = std::min(piece, n - begin);
        const uint64_t index = at.first + begin * (at.leap + 1);
        char* const rows = static_cast<char*>(out) + 8 * begin * dims;
        uint64_t* const s = scratch[worker].data();
        if (fromRun && values == Values::kRaw) {
            auto* records = reinterpret_cast<uint64_t*>(rows);
            std::copy(start.begin(), start.end(), records);
            grayRunRecords(index, count, dims, table.data(), records);
            convert(records, records, count * dims, values);
            return;
        }
        if (fromRun) {
            // The point that the run keeps, on a cache line, so that its vectors do not
            // straddle two.
            uint64_t* point =
                s +
                (kLineWords - reinterpret_cast<std::uintptr_t>(s) / 8 % kLineWords) % kLineWords;
            std::copy(start.begin(), start.end(), point);
            grayRunToUnitInterval(index, count, dims, table.data(), point,
                                  reinterpret_cast<double*>(rows), doubleBits, intervalOf(values));
            finish(reinterpret_cast<double*>(rows), count * dims, values);
            return;
        }
        uint64_t* block = s;
        blockWords({index, at.leap, nullptr}, count, block, s + count * dims);
        if (values != Values::kRaw) {
            toUnitIntervalRows(block, count, dims, count, reinterpret_cast<double*>(rows),
                               doubleBits, intervalOf(values));
            finish(reinterpret_cast<double*>(rows), count * dims, values);
            return;
        }
        auto* records = reinterpret_cast<uint64_t*>(rows);
        const unsigned drop = 64 - options.bits;
        for (uint64_t i = 0; i < count; ++i) {
            for (uint64_t k = 0; k < dims; ++k) {
                const uint64_t word = block[i + k * count];
                records[i * dims + k] = drop == 0 ? word : word >> drop;
            }
        }
    };
    return parallel::forEachChunk(pieces, static_cast<unsigned>(workers), work,
                                  [&] { return !stopped(0); }) &&
           !stop.load(std::memory_order_relaxed);
}

// Column by column: each column's piece of kChunkRows rows is made in a small scratch column
// (raw values in place in the output where the column is contiguous), randomized there and
// converted from there while it is still in the first-level cache, so that the output is
// written once, in order. The rows are cut into tasks of whole pieces, one per worker or more
// of at most kTaskChunks pieces, which the workers take in turn; each piece starts from its own
// first index, so the values never depend on the threads.
bool Engine::Plan::fillColumns(const Where& at, uint64_t n, Values values, void* out,
                               const Layout& layout, unsigned threads,
                               const CallControl& control) const {
    const uint64_t chunks = (n + kChunkRows - 1) / kChunkRows;
    const uint64_t values64 = n > UINT64_MAX / dims ? UINT64_MAX : n * dims;
    const uint64_t workers = workersFor(threads, chunks, values64);
    const uint64_t tasks = std::max(workers, (chunks + kTaskChunks - 1) / kTaskChunks);
    const bool inPlace = layout.rowStride == 1;
    // A piece's rows: kChunkRows, or all of a shorter fill (whose scratch is then no longer
    // than its output).
    const uint64_t pieceRows = std::min(n, kChunkRows);
    const uint64_t scratchRows = pieceRows * (interlacedNested() ? 1 + order() : 1);
    std::vector<std::vector<uint64_t>> scratch(workers, std::vector<uint64_t>(scratchRows));
    char* const base = static_cast<char*>(out);
    std::atomic<bool> stop{false};
    const auto stopped = [&](unsigned worker) {
        if (worker == 0 && control.keepGoing && !control.keepGoing()) {
            stop.store(true, std::memory_order_relaxed);
        }
        return stop.load(std::memory_order_relaxed);
    };
    const auto work = [&](unsigned worker, uint64_t task) {
        const parallel::PointRange range = parallel::shardRange(chunks, task, tasks);
        const uint64_t begin = range.begin * kChunkRows;
        const uint64_t end = std::min(n, range.end * kChunkRows);
        uint64_t* const s = scratch[worker].data();
        const auto piece = [&](uint64_t k, uint64_t i0) {
            const uint64_t count = std::min(kChunkRows, end - i0);
            char* const first = base + 8 * (static_cast<std::int64_t>(i0) * layout.rowStride +
                                            static_cast<std::int64_t>(k) * layout.columnStride);
            // Raw values are made in place; doubles in the scratch column, from which the
            // conversion is the one writer of the output.
            auto* const place = inPlace ? reinterpret_cast<uint64_t*>(first) : nullptr;
            uint64_t* const column = place != nullptr && values == Values::kRaw ? place : s;
            const Where here = at.list != nullptr
                                   ? Where{0, 0, at.list + i0}
                                   : Where{at.first + i0 * (at.leap + 1), at.leap, nullptr};
            columnWords(k, here, count, column, s + pieceRows);
            convert(column, place != nullptr ? static_cast<void*>(place) : column, count, values);
            if (place == nullptr) {
                for (uint64_t j = 0; j < count; ++j) {
                    std::memcpy(first + 8 * static_cast<std::int64_t>(j) * layout.rowStride,
                                column + j, 8);
                }
            }
        };
        // Contiguous columns are written one after the other from first row to last, as a fill
        // writes them: the pages that a column faults in are still in cache when it writes them.
        // Other layouts go a piece of rows at a time, across the columns.
        if (inPlace) {
            for (uint64_t k = 0; k < dims; ++k) {
                for (uint64_t i0 = begin; i0 < end; i0 += kChunkRows) {
                    if (stopped(worker)) {
                        return;
                    }
                    piece(k, i0);
                }
            }
        } else {
            for (uint64_t i0 = begin; i0 < end; i0 += kChunkRows) {
                if (stopped(worker)) {
                    return;
                }
                for (uint64_t k = 0; k < dims; ++k) {
                    piece(k, i0);
                }
            }
        }
    };
    return parallel::forEachChunk(tasks, static_cast<unsigned>(workers), work,
                                  [&] { return !stopped(0); }) &&
           !stop.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// The engine
// ---------------------------------------------------------------------------------------------

namespace {

std::shared_ptr<const DirectionNumbers> loaded(const EngineOptions& options) {
    if (options.directions.empty()) {
        return nullptr;
    }
    return std::make_shared<const DirectionNumbers>(DirectionNumbers::load(options.directions));
}

// A set given in memory, or none for the embedded set (nullptr).
std::shared_ptr<const DirectionNumbers> given(const EngineOptions& options,
                                              std::optional<DirectionNumbers> numbers) {
    if (!options.directions.empty()) {
        refuse("directions", "names a file, and a point set was given in memory: give one");
    }
    if (!numbers) {
        return nullptr;
    }
    return std::make_shared<const DirectionNumbers>(std::move(*numbers));
}

}  // namespace

Engine::Engine(const EngineOptions& options, std::shared_ptr<const DirectionNumbers> numbers)
    : plan_(std::make_shared<const Plan>(options, std::move(numbers))) {}

Engine::Engine(const EngineOptions& options) : Engine(options, loaded(options)) {}

// (The embedded set is the library's own: an engine of it refers to it, as with no set given.)
Engine::Engine(const EngineOptions& options, const DirectionNumbers& numbers)
    : Engine(options, &numbers == &DirectionNumbers::embedded()
                          ? given(options, std::nullopt)
                          : given(options, DirectionNumbers(numbers))) {}

Engine::Engine(const EngineOptions& options, DirectionNumbers&& numbers)
    : Engine(options, given(options, std::move(numbers))) {}

Engine::Engine(const EngineOptions& options, std::span<const std::uint64_t> columns,
               std::uint32_t columnCount)
    : Engine(options,
             given(options, DirectionNumbers::fromColumns(
                                columns, columnCount == 0 ? 0 : columns.size() / columnCount,
                                columnCount))) {}

const EngineOptions& Engine::options() const noexcept {
    return plan_->options;
}

std::uint64_t Engine::dims() const noexcept {
    return plan_->dims;
}

std::uint64_t Engine::maxPoints() const noexcept {
    return plan_->limit();
}

std::uint64_t Engine::seed() const noexcept {
    return plan_->options.seed;
}

const std::vector<std::uint64_t>& Engine::table() const noexcept {
    return plan_->table;
}

const std::vector<std::uint64_t>& Engine::shift() const noexcept {
    return plan_->start;
}

void Engine::advance(std::uint64_t n) const {
    plan_->checkRun({position_, n, 0});
}

void Engine::random(std::uint64_t n, double* out) {
    random(n, out, Layout::rowMajor(plan_->dims), plan_->options.interval);
}

void Engine::random(std::uint64_t n, double* out, const Layout& layout) {
    random(n, out, layout, plan_->options.interval);
}

void Engine::random(std::uint64_t n, double* out, const Layout& layout, Interval interval) {
    advance(n);
    randomAt({position_, n, 0}, out, layout, interval);
    position_ += n;
}

void Engine::normal(std::uint64_t n, double* out) {
    normal(n, out, Layout::rowMajor(plan_->dims));
}

void Engine::normal(std::uint64_t n, double* out, const Layout& layout) {
    advance(n);
    normalAt({position_, n, 0}, out, layout);
    position_ += n;
}

void Engine::raw(std::uint64_t n, std::uint64_t* out) {
    raw(n, out, Layout::rowMajor(plan_->dims));
}

void Engine::raw(std::uint64_t n, std::uint64_t* out, const Layout& layout) {
    advance(n);
    rawAt({position_, n, 0}, out, layout);
    position_ += n;
}

Engine& Engine::fastForward(std::uint64_t n) {
    advance(n);
    position_ += n;
    return *this;
}

Engine& Engine::reset() noexcept {
    position_ = 0;
    return *this;
}

std::uint64_t Engine::numGenerated() const noexcept {
    return position_;
}

std::vector<Engine> Engine::spawn(std::uint64_t k) {
    if (!plan_->options.shiftWords.empty()) {
        throw std::logic_error(
            "sobol::Engine: spawn of an engine with shiftWords: its children would all be the "
            "same points (the words do not follow the seed)");
    }
    std::vector<Engine> children;
    children.reserve(k);
    for (std::uint64_t c = 0; c < k; ++c) {
        EngineOptions options = plan_->options;
        options.seed = spawnSeed(plan_->options.seed, spawned_ + c);
        children.push_back(Engine(options, plan_->numbers));
    }
    spawned_ += k;
    return children;
}

std::uint64_t Engine::childrenSpawned() const noexcept {
    return spawned_;
}

void Engine::point(std::uint64_t index, double* out) const {
    plan_->checkIndex(index);
    for (std::uint64_t k = 0; k < plan_->dims; ++k) {
        out[k] = plan_->unit(plan_->wordOf(k, index), plan_->options.interval);
    }
}

double Engine::coordinate(std::uint64_t index, std::uint64_t column) const {
    plan_->checkIndex(index);
    if (column >= plan_->dims) {
        throw std::out_of_range("sobol::Engine: column " + std::to_string(column) +
                                " of an engine of " + std::to_string(plan_->dims) +
                                " columns (0-based)");
    }
    return plan_->unit(plan_->wordOf(column, index), plan_->options.interval);
}

bool Engine::randomAt(const IndexRun& run, double* out, const Layout& layout, Interval interval,
                      const CallControl& control) const {
    plan_->checkRun(run);
    return plan_->fill({run.first, run.leap, nullptr}, run.count, valuesOf(interval), out, layout,
                       control);
}

bool Engine::normalAt(const IndexRun& run, double* out, const Layout& layout,
                      const CallControl& control) const {
    plan_->checkRun(run);
    return plan_->fill({run.first, run.leap, nullptr}, run.count, Values::kNormal, out, layout,
                       control);
}

bool Engine::rawAt(const IndexRun& run, std::uint64_t* out, const Layout& layout,
                   const CallControl& control) const {
    plan_->checkRun(run);
    return plan_->fill({run.first, run.leap, nullptr}, run.count, Values::kRaw, out, layout,
                       control);
}

bool Engine::randomOf(std::span<const std::uint64_t> indices, double* out, const Layout& layout,
                      Interval interval, const CallControl& control) const {
    std::vector<double> list(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        plan_->checkIndex(indices[i]);
        list[i] = static_cast<double>(indices[i]);  // exact: every index is below 2^53
    }
    return plan_->fill({0, 0, list.data()}, list.size(), valuesOf(interval), out, layout, control);
}

bool Engine::rowsFromRun(const IndexRun& run) const noexcept {
    return plan_->rowsFromRun({run.first, run.leap, nullptr});
}

void Engine::wordsAt(const IndexRun& run, std::uint64_t* block) const {
    plan_->checkRun(run);
    if (run.count == 0 || plan_->dims == 0) {
        return;
    }
    std::vector<std::uint64_t> work(plan_->blockWork(run.count));
    plan_->blockWords({run.first, run.leap, nullptr}, run.count, block, work.data());
}

}  // namespace sobol
