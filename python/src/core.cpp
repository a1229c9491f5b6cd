// sobol_points._core: the compiled half of the Python engine. Python keeps the engine's state (its
// position, its lock, its children) and checks every argument; this file holds a sobol::Engine
// (engine/engine.hpp) for the dimensions that a Python engine or a Dask chunk makes, and fills
// NumPy buffers that the caller owns, or new arrays, through it. The engine makes the points (the
// plan of the run, its threads, its pieces). A long fill runs with the GIL released, and between
// pieces the calling thread looks for signals (Ctrl-C): an interrupted fill stops there. A short
// one (kShortFillValues) runs on the calling thread as it is, the GIL held: it ends before a
// signal's handler would run, and a release, a look at the clock or a wake-up of other threads
// would cost more than its points.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "directions/direction_formats.hpp"
#include "directions/direction_numbers.hpp"
#include "engine/engine.hpp"
#include "paths/brownian_motion.hpp"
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

// The values below which a fill is short: on the calling thread, with the GIL, and with no look
// for signals: as many as one thread makes in a fill of the engine (128 Ki values, 1 MiB), which
// takes at most a millisecond or so of the slowest scramble in the widest set.
constexpr uint64_t kShortFillValues = uint64_t{1} << 17;

// What a fill writes: the integer coordinates (the top `bits` bits of each word, right-aligned),
// doubles in [0, 1) or in (0, 1), or the standard normals of those in (0, 1) (Engine::normal).
enum class Output { kRaw, kHalfOpen, kOpen, kNormal };

// An output buffer of n points by d dimensions: element (i, k) at base[i * rowStride + k *
// colStride], strides in elements, either sign (a reversed view writes where it points).
struct Target {
    char* base;
    sobol::Layout layout;
};

class PointSource {
  public:
    // Dimensions firstDimension .. firstDimension + dimCount - 1 (1-based) of the embedded
    // direction numbers or of `directions` (see pointSet), interlaced with order `interlace`:
    // the engine of those columns alone, whose points are those columns of a wider engine's.
    PointSource(uint64_t firstDimension, uint64_t dimCount, const py::object& directions, bool gray,
                unsigned bits, Scramble scramble, uint64_t seed, uint64_t interlace)
        : engine_(
              make(firstDimension, dimCount, directions, gray, bits, scramble, seed, interlace)) {}

    uint64_t dimCount() const { return engine_.dims(); }

    // The direction table: kMaxTableLevels rows of dimCount numbers (the generating matrices of
    // the columns, after the scramble's table step).
    py::array_t<uint64_t> table() const {
        const std::vector<uint64_t>& table = engine_.table();
        py::array_t<uint64_t> out({static_cast<py::ssize_t>(sobol::kMaxTableLevels),
                                   static_cast<py::ssize_t>(dimCount())});
        std::copy(table.begin(), table.end(), out.mutable_data());
        return out;
    }

    // The points of indices first .. first + n - 1 (n = out.shape[0]) into `out`.
    void fillRun(uint64_t first, const py::array& out, Output kind, unsigned threads) const {
        fill({first, static_cast<uint64_t>(out.shape(0))}, targetOf(out, kind), kind, threads);
    }

    // The same into a new (n, d) Fortran-ordered array: float64, or uint64 for raw values.
    py::array draw(uint64_t first, uint64_t n, Output kind, unsigned threads) const {
        // (NumPy's constructor itself: the array classes' own cost as much as a short fill.)
        const py::detail::npy_api& api = py::detail::npy_api::get();
        Py_intptr_t shape[2] = {static_cast<Py_intptr_t>(n), static_cast<Py_intptr_t>(dimCount())};
        PyObject* const array = api.PyArray_NewFromDescr_(
            api.PyArray_Type_,
            api.PyArray_DescrFromType_(kind == Output::kRaw ? py::detail::npy_api::NPY_UINT64_
                                                            : py::detail::npy_api::NPY_DOUBLE_),
            2, shape, nullptr, nullptr, py::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_, nullptr);
        if (array == nullptr) {
            throw py::error_already_set();
        }
        auto out = py::reinterpret_steal<py::array>(array);
        if (out.size() != 0) {
            fill({first, n},
                 {static_cast<char*>(out.mutable_data()), sobol::Layout::columnMajor(n)}, kind,
                 threads);
        }
        return out;
    }

    // The paths of `motion` (sobol::BrownianMotion::pathsAt, fused) of the points of indices
    // first .. first + n - 1 (n = out.shape[0]) into `out`, a C-ordered (n, motion.dimensions)
    // array of doubles.
    void fillPaths(const sobol::BrownianMotion& motion, uint64_t first,
                   py::array_t<double, py::array::c_style> out, unsigned threads) const {
        if (out.ndim() != 2 || static_cast<uint64_t>(out.shape(1)) != motion.dimensions() ||
            !out.writeable()) {
            throw std::invalid_argument("out: not a writable C-ordered (n, dimensions) array");
        }
        double* const paths = out.mutable_data();
        const sobol::IndexRun run{first, static_cast<uint64_t>(out.shape(0))};
        Interruption interruption;
        {
            const py::gil_scoped_release release;
            motion.pathsAt(engine_, run, paths, controlOf(threads, interruption));
        }
        interruption.raiseIfStopped();
    }

    // The points of the listed indices (a 1-D uint64 array, each below the engine's size) into
    // `out`, as doubles.
    void fillIndices(const py::array_t<uint64_t, py::array::c_style>& indices, const py::array& out,
                     Output kind, unsigned threads) const {
        if (kind == Output::kRaw || kind == Output::kNormal) {
            throw std::invalid_argument("fill_indices makes doubles: output half_open or open");
        }
        const Target target = targetOf(out, kind);
        if (indices.ndim() != 1 || indices.shape(0) != out.shape(0)) {
            throw std::invalid_argument("indices: one index per row of the output");
        }
        const std::span<const uint64_t> list(indices.data(),
                                             static_cast<std::size_t>(indices.shape(0)));
        Interruption interruption;
        {
            const py::gil_scoped_release release;
            engine_.randomOf(list, reinterpret_cast<double*>(target.base), target.layout,
                             intervalOf(kind), controlOf(threads, interruption));
        }
        interruption.raiseIfStopped();
    }

  private:
    void fill(const sobol::IndexRun& run, const Target& target, Output kind,
              unsigned threads) const {
        const auto call = [&](const sobol::CallControl& control) {
            if (kind == Output::kRaw) {
                engine_.rawAt(run, reinterpret_cast<uint64_t*>(target.base), target.layout,
                              control);
            } else if (kind == Output::kNormal) {
                engine_.normalAt(run, reinterpret_cast<double*>(target.base), target.layout,
                                 control);
            } else {
                engine_.randomAt(run, reinterpret_cast<double*>(target.base), target.layout,
                                 intervalOf(kind), control);
            }
        };
        if (run.count <= kShortFillValues / std::max<uint64_t>(dimCount(), 1)) {
            call({threads, {}});
            return;
        }
        Interruption interruption;
        {
            const py::gil_scoped_release release;
            call(controlOf(threads, interruption));
        }
        interruption.raiseIfStopped();
    }

    static sobol::Engine make(uint64_t firstDimension, uint64_t dimCount,
                              const py::object& directions, bool gray, unsigned bits,
                              Scramble scramble, uint64_t seed, uint64_t interlace) {
        const sobol::EngineOptions options{
            .dims = dimCount,
            .scramble = scramble,
            .seed = seed,
            .interlace = interlace,
            .bits = bits,
            .order = gray ? sobol::IndexOrder::kGray : sobol::IndexOrder::kStandard,
            .firstDimension = firstDimension,
        };
        if (directions.is_none()) {
            return sobol::Engine(options);
        }
        std::optional<sobol::DirectionNumbers> held;
        const sobol::DirectionNumbers& numbers = pointSet(directions, held);
        if (held) {  // (made from an array here: the engine takes it over)
            return sobol::Engine(options, std::move(*held));
        }
        return sobol::Engine(options, numbers);
    }

    static sobol::Interval intervalOf(Output kind) {
        return kind == Output::kOpen ? sobol::Interval::kOpen : sobol::Interval::kHalfOpen;
    }

    // The call's threads, and the calling thread's look for signals between pieces.
    static sobol::CallControl controlOf(unsigned threads, Interruption& interruption) {
        return {threads, [&interruption] { return !interruption.stopRequested(true); }};
    }

    // Python has checked that the elements of `out` are distinct; an array with no elements is
    // never written, whatever its strides and data pointer.
    Target targetOf(const py::array& out, Output kind) const {
        const bool dtypeOk = kind != Output::kRaw ? py::isinstance<py::array_t<double>>(out)
                                                  : py::isinstance<py::array_t<uint64_t>>(out);
        if (!dtypeOk || out.ndim() != 2 || static_cast<uint64_t>(out.shape(1)) != dimCount() ||
            !out.writeable()) {
            throw std::invalid_argument("out: not a writable (n, d) array of the output type");
        }
        if (out.size() == 0) {
            return {nullptr, {0, 0}};
        }
        if (out.strides(0) % 8 != 0 || out.strides(1) % 8 != 0 ||
            reinterpret_cast<std::uintptr_t>(out.data()) % 8 != 0) {
            throw std::invalid_argument(
                "out: misaligned (its data or strides are not multiples of 8)");
        }
        return {static_cast<char*>(const_cast<void*>(out.data())),
                {static_cast<std::int64_t>(out.strides(0)) / 8,
                 static_cast<std::int64_t>(out.strides(1)) / 8}};
    }

    sobol::Engine engine_;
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

    // The library's kinds, each by its name with "+" spelled "_" ("lms+shift" is lms_shift);
    // `scramble_kinds` pairs each with its name as users give it, in the table's order, and
    // `default_scramble` is the engine's default (scramble=True).
    py::enum_<Scramble> scrambles(m, "Scramble");
    py::tuple kinds(sobol::kScrambleKinds.size());
    for (std::size_t i = 0; i < sobol::kScrambleKinds.size(); ++i) {
        const sobol::ScrambleKind& kind = sobol::kScrambleKinds[i];
        std::string name(kind.name);
        std::replace(name.begin(), name.end(), '+', '_');
        scrambles.value(name.c_str(), kind.scramble);
        kinds[i] = py::make_tuple(py::str(kind.name.data(), kind.name.size()), kind.scramble);
    }
    m.attr("scramble_kinds") = kinds;
    m.attr("default_scramble") = sobol::EngineOptions{}.scramble;
    m.def("spawn_seed", &sobol::spawnSeed, py::arg("seed"), py::arg("child"),
          "The seed of child `child` of an engine of seed `seed` (sobol::spawnSeed).");
    py::enum_<Output>(m, "Output")
        .value("raw", Output::kRaw)
        .value("half_open", Output::kHalfOpen)
        .value("open", Output::kOpen)
        .value("normal", Output::kNormal);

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
        .def("draw", &PointSource::draw, py::arg("first"), py::arg("count"), py::arg("output"),
             py::arg("threads"))
        .def("fill_indices", &PointSource::fillIndices, py::arg("indices"), py::arg("out"),
             py::arg("output"), py::arg("threads"))
        .def("fill_paths", &PointSource::fillPaths, py::arg("motion"), py::arg("first"),
             py::arg("out").noconvert(), py::arg("threads"));
    addQuality(m);
    addEstimators(m);
    addNormal(m);
    addPaths(m);
}
