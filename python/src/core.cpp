// sobol_points._core: the compiled half of the Python engine. Python keeps the engine's state and
// checks every argument; this file builds the direction table of an engine and fills NumPy buffers
// that the caller owns, with the GIL released while the kernels run.
//
// A fill goes one column at a time and, within it, a chunk of rows at a time: the chunk of a
// column is generated in a small scratch column (integers in place in the output when the column
// is contiguous), randomized there and converted from there while it is still in the first-level
// cache, so that the output memory is written once, in order. Each column is made from
// a direction table of its own (a one-dimensional kernel call), so that its chunk is one long
// contiguous run. The rows are cut into tasks of contiguous chunks, which the parallel layer's
// scheduler deals out to the threads; each task starts from its own first index, so the values
// never depend on the thread count. Between chunks the calling thread looks for signals (Ctrl-C),
// and an interrupted fill stops there.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_formats.hpp"
#include "directions/direction_numbers.hpp"
#include "directions/interlacing.hpp"
#include "kernels/interlacing.hpp"
#include "kernels/point_kernels.hpp"
#include "kernels/randomization.hpp"
#include "kernels/scrambling.hpp"
#include "kernels/unit_interval.hpp"
#include "parallel/scheduler.hpp"
#include "parallel/shards.hpp"
#include "python/src/estimators.hpp"
#include "python/src/interruption.hpp"
#include "python/src/normal.hpp"
#include "python/src/paths.hpp"
#include "python/src/point_set.hpp"
#include "python/src/quality.hpp"

namespace py = pybind11;

namespace {

using std::uint64_t;

// How the engine randomizes its points: the library's kinds (kernels/randomization.hpp).
using sobol::Scramble;

// What a fill writes: the integer coordinates (the top `bits` bits of each word, right-aligned),
// or doubles in [0, 1) or in (0, 1).
enum class Output { kRaw, kHalfOpen, kOpen };

// The rows of a chunk: one column's chunk (32 KiB) stays in the first-level cache from its
// generation to its conversion, and is long enough for the kernels' column walk.
constexpr uint64_t kChunkRows = 4096;
// A thread is started only for at least this many values of work.
constexpr uint64_t kValuesPerThread = 1U << 17;
// The most chunks of rows in a task that a worker takes at once: 4 Mi rows, 32 MiB of each
// contiguous column, long enough that the column's pages (huge pages too) are written whole.
constexpr uint64_t kTaskChunks = 1024;

// An output buffer of n points by d dimensions: element (i, k) at base[i * rowStride + k *
// colStride], strides in elements, either sign (a reversed view writes where it points).
struct Target {
    char* base;
    std::int64_t rowStride;
    std::int64_t colStride;

    // The address of element (i, k).
    char* at(uint64_t i, uint64_t k) const {
        return base + 8 * (static_cast<std::int64_t>(i) * rowStride +
                           static_cast<std::int64_t>(k) * colStride);
    }
};

class PointSource {
  public:
    // Dimensions firstDimension .. firstDimension + dimCount - 1 (1-based) of the embedded
    // direction numbers or of `directions` (see pointSet), interlaced with order `interlace`.
    // The randomization of a dimension depends only on `seed` and the dimension's number, so a
    // block of columns of an engine is made by a generator of those dimensions alone. Owen
    // scrambling of interlaced dimensions scrambles the points of their input dimensions, then
    // interlaces them.
    PointSource(uint64_t firstDimension, uint64_t dimCount, const py::object& directions, bool gray,
                unsigned bits, Scramble scramble, uint64_t seed, uint64_t interlace)
        : dimCount_(dimCount),
          gray_(gray),
          bits_(bits),
          scramble_(scramble),
          seed_(seed),
          interlace_(interlace) {
        std::optional<sobol::DirectionNumbers> held;
        const sobol::DirectionNumbers& numbers = pointSet(directions, held);
        setDimensions(firstDimension);
        if (dimCount_ > 0) {  // (an engine of no dimensions makes arrays of no columns)
            original_ =
                sobol::interlacedTable(numbers, dimensions_, sobol::kMaxTableLevels, interlace);
        }
        if (scramble == Scramble::kOwen && interlace > 1) {
            inputDimensions_ = sobol::interlacedInputs(dimensions_, interlace);
            const std::vector<uint64_t> inputs =
                numbers.table(inputDimensions_, sobol::kMaxTableLevels);
            inputColumns_ = byColumns(inputs, inputDimensions_.size());
        }
        randomize();
    }

    uint64_t dimCount() const { return dimCount_; }

    // The direction table: kMaxTableLevels rows of dimCount numbers (before any scramble).
    py::array_t<uint64_t> table() const {
        py::array_t<uint64_t> out({static_cast<py::ssize_t>(sobol::kMaxTableLevels),
                                   static_cast<py::ssize_t>(dimCount_)});
        std::memcpy(out.mutable_data(), original_.data(), original_.size() * sizeof(uint64_t));
        return out;
    }

    // The points of indices first .. first + n - 1 (n = out.shape[0]) into `out`.
    void fillRun(uint64_t first, const py::array& out, Output kind, unsigned threads) const {
        const Target target = targetOf(out, kind);
        const auto n = static_cast<uint64_t>(out.shape(0));
        Interruption interruption;
        {
            const py::gil_scoped_release release;
            run(n, threads, target, kind, interruption,
                [&](uint64_t k, uint64_t i0, uint64_t count, uint64_t* column, const uint64_t* prev,
                    uint64_t* work, uint64_t& last) {
                    if (!inputDimensions_.empty()) {
                        for (uint64_t a = 0; a < interlace_; ++a) {
                            uint64_t* input = work + a * count;
                            input[0] = 0;
                            const uint64_t* table = inputTable(k * interlace_ + a);
                            if (gray_) {
                                sobol::grayRun(first + i0, count, 1, table, input);
                            } else {
                                sobol::stridedRun(first + i0, 0, count, 1, table, false, input);
                            }
                        }
                        interlaceScrambled(k, count, work, column);
                        return false;
                    }
                    if (sobol::scrambleKind(scramble_).scramblesBlock) {
                        scrambledRun(k, first + i0, count, column, prev, last);
                        return true;
                    }
                    generateRun(k, first + i0, count, column, prev);
                    return false;
                });
        }
        interruption.raiseIfStopped();
    }

    // The points of the listed indices (a 1-D float64 array of whole numbers) into `out`.
    void fillIndices(const py::array_t<double, py::array::c_style>& indices, const py::array& out,
                     Output kind, unsigned threads) const {
        const Target target = targetOf(out, kind);
        const auto n = static_cast<uint64_t>(out.shape(0));
        if (indices.ndim() != 1 || static_cast<uint64_t>(indices.shape(0)) != n) {
            throw std::invalid_argument("indices: one index per row of the output");
        }
        const double* list = indices.data();
        Interruption interruption;
        {
            const py::gil_scoped_release release;
            run(n, threads, target, kind, interruption,
                [&](uint64_t k, uint64_t i0, uint64_t count, uint64_t* column, const uint64_t*,
                    uint64_t* work, uint64_t& /*last*/) {
                    if (!inputDimensions_.empty()) {
                        for (uint64_t a = 0; a < interlace_; ++a) {
                            uint64_t* input = work + a * count;
                            input[0] = 0;
                            sobol::pointsForIndices(list + i0, count, 1,
                                                    inputTable(k * interlace_ + a), gray_, input);
                        }
                        interlaceScrambled(k, count, work, column);
                        return false;
                    }
                    column[0] = shift_[k];
                    sobol::pointsForIndices(list + i0, count, 1, columnTable(k), gray_, column);
                    return false;
                });
        }
        interruption.raiseIfStopped();
    }

  private:
    void setDimensions(uint64_t firstDimension) {
        dimensions_.resize(dimCount_);
        for (uint64_t k = 0; k < dimCount_; ++k) {
            dimensions_[k] = firstDimension + k;
        }
    }

    // The kernels' tables from original_.
    void randomize() {
        table_ = original_;
        shift_.assign(dimCount_, 0);
        sobol::prepareScramble(scramble_, seed_, dimensions_.data(), dimCount_,
                               sobol::kMaxTableLevels, table_.data(), shift_.data());
        columns_ = byColumns(table_, dimCount_);
    }

    // Python has checked that the elements of `out` are distinct; an array with no elements is
    // never written, whatever its strides and data pointer.
    Target targetOf(const py::array& out, Output kind) const {
        const bool dtypeOk = kind != Output::kRaw ? py::isinstance<py::array_t<double>>(out)
                                                  : py::isinstance<py::array_t<uint64_t>>(out);
        if (!dtypeOk || out.ndim() != 2 || static_cast<uint64_t>(out.shape(1)) != dimCount_ ||
            !out.writeable()) {
            throw std::invalid_argument("out: not a writable (n, d) array of the output type");
        }
        if (out.size() == 0) {
            return {nullptr, 0, 0};
        }
        if (out.strides(0) % 8 != 0 || out.strides(1) % 8 != 0 ||
            reinterpret_cast<std::uintptr_t>(out.data()) % 8 != 0) {
            throw std::invalid_argument(
                "out: misaligned (its data or strides are not multiples of 8)");
        }
        return {static_cast<char*>(const_cast<void*>(out.data())),
                static_cast<std::int64_t>(out.strides(0)) / 8,
                static_cast<std::int64_t>(out.strides(1)) / 8};
    }

    // A table by columns: column k's levels at k * kMaxTableLevels.
    static std::vector<uint64_t> byColumns(const std::vector<uint64_t>& table, uint64_t dimCount) {
        std::vector<uint64_t> columns(table.size());
        for (uint64_t b = 0; b < sobol::kMaxTableLevels; ++b) {
            for (uint64_t k = 0; k < dimCount; ++k) {
                columns[k * sobol::kMaxTableLevels + b] = table[b * dimCount + k];
            }
        }
        return columns;
    }

    // The direction table of column k alone (one number per level).
    const uint64_t* columnTable(uint64_t k) const {
        return columns_.data() + k * sobol::kMaxTableLevels;
    }

    // The table of input column c of an interlaced Owen-scrambled generator.
    const uint64_t* inputTable(uint64_t c) const {
        return inputColumns_.data() + c * sobol::kMaxTableLevels;
    }

    // Output column k from its `interlace_` input columns of `count` points in `inputs`:
    // scrambled, then interlaced.
    void interlaceScrambled(uint64_t k, uint64_t count, uint64_t* inputs, uint64_t* column) const {
        sobol::owenScramble(seed_, &inputDimensions_[k * interlace_], count, interlace_, inputs);
        sobol::interlaceDigits(count, 1, interlace_, inputs, column);
    }

    // Column k of the points of first .. first + count - 1, from `prev` (the column's value at
    // first - 1) or from the first index.
    void generateRun(uint64_t k, uint64_t first, uint64_t count, uint64_t* column,
                     const uint64_t* prev) const {
        if (prev == nullptr) {
            column[0] = shift_[k];
        }
        if (gray_) {
            if (prev == nullptr) {
                sobol::grayRun(first, count, 1, columnTable(k), column);
            } else {
                sobol::grayRunFrom(first, count, 1, columnTable(k), column, prev);
            }
        } else if (prev == nullptr) {
            sobol::stridedRun(first, 0, count, 1, columnTable(k), false, column);
        } else {
            sobol::stridedRunFrom(first, 0, count, 1, columnTable(k), false, column, prev);
        }
    }

    // Column k of the points of first .. first + count - 1 scrambled point by point as they
    // are made, from `prev` (the column's plain value at first - 1) or from the first index;
    // `last` receives the plain value at first + count - 1.
    void scrambledRun(uint64_t k, uint64_t first, uint64_t count, uint64_t* column,
                      const uint64_t* prev, uint64_t& last) const {
        const auto codeOf = [&](uint64_t index) { return gray_ ? sobol::grayCode(index) : index; };
        // The point of `first`, from the one before it or from index 0 (code 0).
        uint64_t point = prev != nullptr ? *prev : shift_[k];
        const uint64_t before = prev != nullptr ? codeOf(first - 1) : 0;
        sobol::stepPoint(columnTable(k), 1, before ^ codeOf(first), &point, 1, &point, 1);
        sobol::owenScrambledRun(seed_, &dimensions_[k], first, count, 1, columnTable(k), gray_,
                                &point, column, count, false);
        last = point;
        sobol::stepPoint(columnTable(k), 1, codeOf(first) ^ codeOf(first + (count - 1)), &last, 1,
                         &last, 1);
    }

    // Points 0 .. n-1 of a fill, made by `source(k, i0, count, column, prev, work, last)` one
    // column of a chunk at a time (rows i0 .. i0 + count - 1 of column k, contiguous) and
    // finished there. `prev` is the column's last value in the chunk before (or null for the
    // first chunk of a thread), taken before any point-wise randomization; `work` is scratch
    // memory of interlace_ * kChunkRows values for the input columns of interlaced scrambled
    // points. A source that returns true has made the points already scrambled point by point,
    // and has left in `last` the chunk's last point before that scramble.
    template <class Source>
    void run(uint64_t n, unsigned threads, const Target& target, Output kind,
             Interruption& interruption, const Source& source) const {
        if (n == 0 || dimCount_ == 0) {
            return;
        }
        const uint64_t chunks = (n + kChunkRows - 1) / kChunkRows;
        const uint64_t values =
            n > UINT64_MAX / dimCount_ ? UINT64_MAX : n * dimCount_;  // (saturated)
        const uint64_t workers =
            std::min({uint64_t{sobol::parallel::threadsFor(threads)},
                      std::max<uint64_t>(1, values / kValuesPerThread), chunks});
        // The rows are cut into tasks of whole chunks, one per worker or more of at most
        // kTaskChunks each, which the workers take in turn; a worker that the system does not
        // start leaves its tasks to the others.
        const uint64_t tasks = std::max(workers, (chunks + kTaskChunks - 1) / kTaskChunks);
        const bool inPlace = target.rowStride == 1;
        // Every allocation is made here, so that a worker cannot fail once started.
        const uint64_t scratchRows = kChunkRows * (inputDimensions_.empty() ? 1 : 1 + interlace_);
        std::vector<std::vector<uint64_t>> scratch(workers, std::vector<uint64_t>(scratchRows));
        std::vector<std::vector<uint64_t>> prevs(workers, std::vector<uint64_t>(dimCount_));
        auto work = [&](unsigned worker, uint64_t task) {
            const sobol::parallel::PointRange range =
                sobol::parallel::shardRange(chunks, task, tasks);
            const uint64_t begin = range.begin * kChunkRows;
            const uint64_t end = std::min(n, range.end * kChunkRows);
            uint64_t* prev = prevs[worker].data();
            auto chunkOf = [&](uint64_t k, uint64_t i0) {
                const uint64_t count = std::min(kChunkRows, end - i0);
                uint64_t* place = inPlace ? reinterpret_cast<uint64_t*>(target.at(i0, k)) : nullptr;
                // Integers are made in place; doubles in the scratch column, from which the
                // conversion is the one writer of the output.
                uint64_t* column =
                    place != nullptr && kind == Output::kRaw ? place : scratch[worker].data();
                const bool scrambled =
                    source(k, i0, count, column, i0 == begin ? nullptr : prev + k,
                           scratch[worker].data() + kChunkRows, prev[k]);
                if (!scrambled) {
                    prev[k] = column[count - 1];
                }
                finish(k, column, place != nullptr ? place : column, count, kind, scrambled);
                if (place == nullptr) {
                    scatter(column, target.at(i0, k), count, target.rowStride);
                }
            };
            // Contiguous columns are written one after the other from first row to last, as a
            // fill writes them: the pages that a column faults in are still in cache when it
            // writes them. Other layouts go a chunk of rows at a time, across the columns.
            if (inPlace) {
                for (uint64_t k = 0; k < dimCount_; ++k) {
                    for (uint64_t i0 = begin; i0 < end; i0 += kChunkRows) {
                        if (interruption.stopRequested(worker == 0)) {
                            return;
                        }
                        chunkOf(k, i0);
                    }
                }
            } else {
                for (uint64_t i0 = begin; i0 < end; i0 += kChunkRows) {
                    if (interruption.stopRequested(worker == 0)) {
                        return;
                    }
                    for (uint64_t k = 0; k < dimCount_; ++k) {
                        chunkOf(k, i0);
                    }
                }
            }
        };
        sobol::parallel::forEachChunk(tasks, static_cast<unsigned>(workers), work,
                                      [&] { return !interruption.stopRequested(true); });
    }

    // Column k of a chunk of `count` points randomized point by point, then as the output holds
    // it: integers in place, doubles into `into` (`column` itself, or memory it does not share).
    void finish(uint64_t k, uint64_t* column, uint64_t* into, uint64_t count, Output kind,
                bool scrambled) const {
        if (!scrambled &&
            inputDimensions_.empty()) {  // (interlaced Owen points are finished as inputs)
            sobol::finishScramble(scramble_, seed_, &dimensions_[k], count, 1, column, count);
        }
        if (kind != Output::kRaw) {
            sobol::toUnitInterval(
                column, reinterpret_cast<double*>(into), count, std::min(bits_, 53U),
                kind == Output::kOpen ? sobol::Interval::kOpen : sobol::Interval::kHalfOpen);
        } else if (bits_ < 64) {
            for (uint64_t j = 0; j < count; ++j) {
                column[j] >>= 64 - bits_;
            }
        }
    }

    // A column of `count` values into the output, `rowStride` values apart.
    static void scatter(const uint64_t* column, char* first, uint64_t count,
                        std::int64_t rowStride) {
        for (uint64_t j = 0; j < count; ++j) {
            std::memcpy(first + 8 * static_cast<std::int64_t>(j) * rowStride, column + j, 8);
        }
    }

    uint64_t dimCount_;
    bool gray_;
    unsigned bits_;
    Scramble scramble_;
    uint64_t seed_;
    uint64_t interlace_;
    std::vector<uint64_t> dimensions_;
    // Owen scrambling of interlaced points: the input dimensions and their tables by columns.
    std::vector<uint64_t> inputDimensions_;
    std::vector<uint64_t> inputColumns_;
    std::vector<uint64_t> table_;     // the kernels' table (scrambled for the linear scrambles)
    std::vector<uint64_t> original_;  // the table of the direction numbers as they are
    std::vector<uint64_t> columns_;   // table_ by columns: column k's levels at k * 64
    std::vector<uint64_t> shift_;
};

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled kernels behind sobol_points.Sobol.";
    m.attr("__version__") = SOBOL_VERSION;
    py::register_exception<sobol::DirectionFileError>(m, "DirectionFileError", PyExc_ValueError);
    m.attr("max_dimensions") = sobol::DirectionNumbers::embedded().dimensionCount();
    // The names of the file formats, as line 1 names them; a line 1 that names none is read in
    // the first.
    py::tuple formats(sobol::kDirectionFormats.size());
    for (std::size_t i = 0; i < sobol::kDirectionFormats.size(); ++i) {
        formats[i] = py::str(sobol::kDirectionFormats[i].name.data(),
                             sobol::kDirectionFormats[i].name.size());
    }
    m.attr("direction_formats") = formats;
    m.attr("max_direction_text_bytes") = sobol::kMaxDirectionTextBytes;
    // A file's numbers, parsed from the bytes that Python read: every call that takes
    // `directions` takes these instead of a path. A fault raises DirectionFileError("line N: ...").
    py::class_<ParsedDirections>(m, "DirectionNumbers")
        .def(py::init([](const py::bytes& text) {
                 const std::string_view view(text);
                 const py::gil_scoped_release release;  // (the bytes cannot change meanwhile)
                 return ParsedDirections{sobol::DirectionNumbers::parse(view)};
             }),
             py::arg("text"))
        .def_property_readonly(
            "dimensions", [](const ParsedDirections& set) { return set.numbers.dimensionCount(); })
        .def_property_readonly(
            "columns", [](const ParsedDirections& set) { return set.numbers.columnCount(); });
    m.def(
        "point_set_size",
        [](const py::object& directions) {
            std::optional<sobol::DirectionNumbers> held;
            const sobol::DirectionNumbers& numbers = pointSet(directions, held);
            return py::make_tuple(numbers.dimensionCount(), numbers.columnCount());
        },
        py::arg("directions"),
        "The dimensions and the matrix columns (2**columns points) of parsed numbers or an array.");
    m.def(
        "point_set_columns",
        [](const py::object& directions, uint64_t dimCount) {
            std::optional<sobol::DirectionNumbers> held;
            const sobol::DirectionNumbers& numbers = pointSet(directions, held);
            const std::uint32_t columns = numbers.columnCount();
            const std::vector<uint64_t> table = numbers.table(dimCount, columns);
            py::array_t<uint64_t> out(
                {static_cast<py::ssize_t>(dimCount), static_cast<py::ssize_t>(columns)});
            uint64_t* words = out.mutable_data();
            for (uint64_t k = 0; k < dimCount; ++k) {
                for (uint64_t c = 0; c < columns; ++c) {
                    words[k * columns + c] = table[c * dimCount + k];
                }
            }
            return out;
        },
        py::arg("directions"), py::arg("dimensions"),
        "The matrix columns of dimensions 1..dimensions of parsed numbers or an array, one row "
        "per dimension, as directions= takes them: the same points, in a value that pickles.");

    // The library's kinds, each by its name with "+" spelled "_" ("lms+shift" is lms_shift).
    py::enum_<Scramble> scrambles(m, "Scramble");
    for (const sobol::ScrambleKind& kind : sobol::kScrambleKinds) {
        std::string name(kind.name);
        std::replace(name.begin(), name.end(), '+', '_');
        scrambles.value(name.c_str(), kind.scramble);
    }
    py::enum_<Output>(m, "Output")
        .value("raw", Output::kRaw)
        .value("half_open", Output::kHalfOpen)
        .value("open", Output::kOpen);

    Interruption::mainThread() =
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    m.def(
        "_set_interruption_hook",
        [](const py::object& hook) {
            PyObject* const next = hook.is_none() ? nullptr : hook.inc_ref().ptr();
            Py_XDECREF(interruptionHook().exchange(next));
        },
        py::arg("hook"),
        "For tests: hook() is called at each point where long work on the main thread (a fill, "
        "the t-values) looks for Ctrl-C, and the work looks at every such point, not by the "
        "clock; None removes it. A signal raised in it (signal.raise_signal) lands at that "
        "point, and an exception raised in it stops the work and is raised by the call.");

    // The points of some dimensions of an engine (every argument by keyword).
    py::class_<PointSource>(m, "PointSource")
        .def(py::init<uint64_t, uint64_t, const py::object&, bool, unsigned, Scramble, uint64_t,
                      uint64_t>(),
             py::kw_only(), py::arg("first_dimension"), py::arg("dimensions"),
             py::arg("directions"), py::arg("gray"), py::arg("bits"), py::arg("scramble"),
             py::arg("seed"), py::arg("interlace") = 1)
        .def_property_readonly("dimensions", &PointSource::dimCount)
        .def("table", &PointSource::table)
        .def("fill_run", &PointSource::fillRun, py::arg("first"), py::arg("out"), py::arg("output"),
             py::arg("threads"))
        .def("fill_indices", &PointSource::fillIndices, py::arg("indices"), py::arg("out"),
             py::arg("output"), py::arg("threads"));
    addQuality(m);
    addEstimators(m);
    addNormal(m);
    addPaths(m);
}
