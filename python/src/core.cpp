// sobol._core: the compiled half of the Python engine. Python keeps the engine's state and checks
// every argument; this file builds the direction table of an engine and fills NumPy buffers that
// the caller owns, with the GIL released while the kernels run.
//
// A fill goes chunk by chunk: a chunk of points is generated into a small column-major scratch
// block that stays in cache, randomized there, and converted from there into the output, so the
// output memory is written once, in any layout NumPy gives it. Chunks are split between threads in
// contiguous runs; each run starts from its own first index, so the values never depend on the
// thread count.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "kernels/point_kernels.hpp"

namespace py = pybind11;

namespace {

using std::uint64_t;

// How the engine randomizes its points.
enum class Scramble { kNone, kShift, kLms, kLmsShift, kOwen };

// What a fill writes: the integer coordinates (the top `bits` bits of each word, right-aligned),
// or doubles in [0, 1) or in (0, 1).
enum class Output { kRaw, kHalfOpen, kOpen };

// Values of a chunk are kept near this many bytes of scratch, so that a chunk is in cache when it
// is converted into the output.
constexpr uint64_t kScratchValues = 1u << 15;
// A thread is started only for at least this many values of work.
constexpr uint64_t kValuesPerThread = 1u << 16;

// The top `bits` bits of `v` as a double in [0, 1) (half-open), or the centre of the cell of width
// 2^-min(bits, 52) that holds them (open). `bits` is 1..64.
void toUnit(const uint64_t* values, double* out, uint64_t count, unsigned bits, Output kind) {
    if (kind == Output::kHalfOpen) {
        const unsigned b = std::min(bits, 53u);
        const double scale = std::ldexp(1.0, -static_cast<int>(b));
        for (uint64_t j = 0; j < count; ++j) {
            out[j] = static_cast<double>(values[j] >> (64 - b)) * scale;
        }
    } else {
        const unsigned b = std::min(bits, 52u);
        const double scale = std::ldexp(1.0, -static_cast<int>(b) - 1);
        for (uint64_t j = 0; j < count; ++j) {
            out[j] = static_cast<double>(((values[j] >> (64 - b)) << 1) | 1) * scale;
        }
    }
}

// An output buffer of n points by d dimensions: element (i, k) at base[i * rowStride + k *
// colStride], strides in elements.
struct Target {
    char* base;
    uint64_t rowStride;
    uint64_t colStride;
    bool isDouble;
};

class Generator {
  public:
    // Dimensions firstDimension .. firstDimension + dimCount - 1 (1-based) of the embedded
    // direction numbers or of the file `directions`. The randomization of a dimension depends
    // only on `seed` and the dimension's number, so a block of columns of an engine is made by a
    // generator of those dimensions alone.
    Generator(uint64_t firstDimension, uint64_t dimCount,
              const std::optional<std::string>& directions, bool gray, unsigned bits,
              Scramble scramble, uint64_t seed)
        : dimCount_(dimCount), gray_(gray), bits_(bits), scramble_(scramble), seed_(seed) {
        std::optional<sobol::DirectionNumbers> loaded;
        if (directions) {
            loaded = sobol::DirectionNumbers::load(*directions);
        }
        const sobol::DirectionNumbers& numbers =
            loaded ? *loaded : sobol::DirectionNumbers::embedded();
        dimensions_.resize(dimCount);
        for (uint64_t k = 0; k < dimCount; ++k) {
            dimensions_[k] = firstDimension + k;
        }
        table_ = numbers.table(dimensions_, sobol::kMaxTableLevels);
        shift_.assign(dimCount, 0);
        if (scramble != Scramble::kNone) {
            throw std::invalid_argument("scramble: this build has no randomization");
        }
    }

    uint64_t dimCount() const { return dimCount_; }

    // The direction table: kMaxTableLevels rows of dimCount numbers (before any scramble).
    py::array_t<uint64_t> table() const {
        py::array_t<uint64_t> out({static_cast<py::ssize_t>(sobol::kMaxTableLevels),
                                   static_cast<py::ssize_t>(dimCount_)});
        std::memcpy(out.mutable_data(), table_.data(), table_.size() * sizeof(uint64_t));
        return out;
    }

    // The points of indices first .. first + n - 1 (n = out.shape[0]) into `out`.
    void fillRun(uint64_t first, const py::array& out, Output kind, unsigned threads) const {
        const Target target = targetOf(out, kind);
        const auto n = static_cast<uint64_t>(out.shape(0));
        py::gil_scoped_release release;
        run(n, threads, target, kind,
            [&](uint64_t i0, uint64_t count, uint64_t* block, const uint64_t* prev) {
                generateRun(first + i0, count, block, prev);
            });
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
        py::gil_scoped_release release;
        run(n, threads, target, kind,
            [&](uint64_t i0, uint64_t count, uint64_t* block, const uint64_t*) {
                seed(block, count);
                sobol::pointsForIndices(list + i0, count, dimCount_, table_.data(), gray_, block);
            });
    }

  private:
    Target targetOf(const py::array& out, Output kind) const {
        const bool isDouble = kind != Output::kRaw;
        const bool dtypeOk = isDouble ? py::isinstance<py::array_t<double>>(out)
                                      : py::isinstance<py::array_t<uint64_t>>(out);
        if (!dtypeOk || out.ndim() != 2 || static_cast<uint64_t>(out.shape(1)) != dimCount_ ||
            !out.writeable() || out.strides(0) % 8 != 0 || out.strides(1) % 8 != 0 ||
            out.strides(0) < 0 || out.strides(1) < 0) {
            throw std::invalid_argument("out: not a writable (n, d) array of the output type");
        }
        return {static_cast<char*>(const_cast<void*>(out.data())),
                static_cast<uint64_t>(out.strides(0)) / 8,
                static_cast<uint64_t>(out.strides(1)) / 8, isDouble};
    }

    // Slot 0 of a block of `count` points receives the starting content of every point.
    void seed(uint64_t* block, uint64_t count) const {
        for (uint64_t k = 0; k < dimCount_; ++k) {
            block[k * count] = shift_[k];
        }
    }

    // The points of first .. first + count - 1, from `prev` (the point of first - 1) or from the
    // first index.
    void generateRun(uint64_t first, uint64_t count, uint64_t* block, const uint64_t* prev) const {
        if (prev != nullptr) {
            if (gray_) {
                sobol::grayRunFrom(first, count, dimCount_, table_.data(), block, prev);
            } else {
                sobol::stridedRunFrom(first, 0, count, dimCount_, table_.data(), false, block,
                                      prev);
            }
            return;
        }
        seed(block, count);
        if (gray_) {
            sobol::grayRun(first, count, dimCount_, table_.data(), block);
        } else {
            sobol::stridedRun(first, 0, count, dimCount_, table_.data(), false, block);
        }
    }

    // Points 0 .. n-1 of a fill, made by `source(i0, count, block, prev)` a chunk at a time and
    // written to `target`. `prev` is the last point of the chunk before (or null for the first
    // chunk of a thread), before any point-wise randomization.
    template <class Source>
    void run(uint64_t n, unsigned threads, const Target& target, Output kind,
             const Source& source) const {
        if (n == 0 || dimCount_ == 0) {
            return;
        }
        const uint64_t chunk = std::clamp<uint64_t>(kScratchValues / dimCount_, 16, 4096);
        const uint64_t chunks = (n + chunk - 1) / chunk;
        uint64_t workers =
            threads == 0 ? std::max(1u, std::thread::hardware_concurrency()) : threads;
        workers = std::clamp<uint64_t>(n * dimCount_ / kValuesPerThread, 1, workers);
        workers = std::min(workers, chunks);
        // Every allocation is made here, so that a thread cannot fail once started.
        std::vector<std::vector<uint64_t>> blocks(workers,
                                                  std::vector<uint64_t>(chunk * dimCount_));
        std::vector<std::vector<uint64_t>> prevs(workers, std::vector<uint64_t>(dimCount_));
        auto work = [&](uint64_t worker) {
            const uint64_t begin = chunks * worker / workers * chunk;
            const uint64_t end = std::min(n, chunks * (worker + 1) / workers * chunk);
            std::vector<uint64_t>& block = blocks[worker];
            std::vector<uint64_t>& prev = prevs[worker];
            for (uint64_t i0 = begin; i0 < end; i0 += chunk) {
                const uint64_t count = std::min(chunk, end - i0);
                source(i0, count, block.data(), i0 == begin ? nullptr : prev.data());
                for (uint64_t k = 0; k < dimCount_; ++k) {
                    prev[k] = block[count - 1 + k * count];
                }
                randomizePoints(block.data(), count);
                write(block.data(), i0, count, target, kind);
            }
        };
        std::vector<std::jthread> pool;
        for (uint64_t w = 1; w < workers; ++w) {
            pool.emplace_back(work, w);
        }
        work(0);
    }

    // The point-wise randomization of a block of `count` points (Owen's scramble), if any.
    void randomizePoints(uint64_t* block, uint64_t count) const {
        if (scramble_ == Scramble::kOwen) {
            // Plugs in with the scrambling kernels.
            (void)block;
            (void)count;
        }
    }

    // Points i0 .. i0 + count - 1 of the output from a block of `count` points.
    void write(uint64_t* block, uint64_t i0, uint64_t count, const Target& target,
               Output kind) const {
        for (uint64_t k = 0; k < dimCount_; ++k) {
            uint64_t* column = block + k * count;
            char* first = target.base + 8 * (i0 * target.rowStride + k * target.colStride);
            if (kind == Output::kRaw) {
                if (bits_ < 64) {
                    for (uint64_t j = 0; j < count; ++j) {
                        column[j] >>= 64 - bits_;
                    }
                }
                if (target.rowStride == 1) {
                    std::memcpy(first, column, count * 8);
                    continue;
                }
            } else if (target.rowStride == 1) {
                toUnit(column, reinterpret_cast<double*>(first), count, bits_, kind);
                continue;
            } else {
                toUnit(column, reinterpret_cast<double*>(column), count, bits_, kind);
            }
            for (uint64_t j = 0; j < count; ++j) {
                std::memcpy(first + 8 * j * target.rowStride, column + j, 8);
            }
        }
    }

    uint64_t dimCount_;
    bool gray_;
    unsigned bits_;
    Scramble scramble_;
    uint64_t seed_;
    std::vector<uint64_t> dimensions_;
    std::vector<uint64_t> table_;
    std::vector<uint64_t> shift_;
};

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The compiled kernels behind sobol.Sobol.";
    py::register_exception<sobol::DirectionFileError>(m, "DirectionFileError", PyExc_ValueError);
    m.attr("max_dimensions") = sobol::DirectionNumbers::embedded().dimensionCount();
    m.def(
        "dimension_count",
        [](const std::string& file) {
            return sobol::DirectionNumbers::load(file).dimensionCount();
        },
        "The number of dimensions in a direction file.");

    py::enum_<Scramble>(m, "Scramble")
        .value("none", Scramble::kNone)
        .value("shift", Scramble::kShift)
        .value("lms", Scramble::kLms)
        .value("lms_shift", Scramble::kLmsShift)
        .value("owen", Scramble::kOwen);
    py::enum_<Output>(m, "Output")
        .value("raw", Output::kRaw)
        .value("half_open", Output::kHalfOpen)
        .value("open", Output::kOpen);

    py::class_<Generator>(m, "Generator")
        .def(py::init<uint64_t, uint64_t, const std::optional<std::string>&, bool, unsigned,
                      Scramble, uint64_t>(),
             py::arg("first_dimension"), py::arg("dimensions"), py::arg("directions"),
             py::arg("gray"), py::arg("bits"), py::arg("scramble"), py::arg("seed"))
        .def_property_readonly("dimensions", &Generator::dimCount)
        .def("table", &Generator::table)
        .def("fill_run", &Generator::fillRun, py::arg("first"), py::arg("out"), py::arg("output"),
             py::arg("threads"))
        .def("fill_indices", &Generator::fillIndices, py::arg("indices"), py::arg("out"),
             py::arg("output"), py::arg("threads"));
}
