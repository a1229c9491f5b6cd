// sobol._core: the compiled half of the Python engine. Python keeps the engine's state and checks
// every argument; this file builds the direction table of an engine and fills NumPy buffers that
// the caller owns, with the GIL released while the kernels run.
//
// A fill goes chunk by chunk: a chunk of a few thousand points is generated where its points go
// (in place in the output when its columns are contiguous, else in a small scratch block), then
// randomized and converted there while it is still in cache, so that the output memory is
// written once. Chunks are split between threads in contiguous ranges; each range starts from its
// own first index, so the values never depend on the thread count.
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
#include "kernels/scrambling.hpp"
#include "kernels/unit_interval.hpp"
#include "parallel/shards.hpp"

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
        original_ = table_;
        shift_.assign(dimCount, 0);
        if (scramble == Scramble::kLms || scramble == Scramble::kLmsShift) {
            sobol::scrambleTable(seed, dimensions_.data(), sobol::kMaxTableLevels, dimCount,
                                 table_.data(), table_.data());
        }
        if (scramble == Scramble::kShift || scramble == Scramble::kLmsShift) {
            sobol::digitalShiftWords(seed, dimensions_.data(), dimCount, shift_.data());
        }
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
        py::gil_scoped_release release;
        run(n, threads, target, kind,
            [&](uint64_t i0, uint64_t count, uint64_t* block, uint64_t stride,
                const uint64_t* prev) { generateRun(first + i0, count, block, stride, prev); });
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
            [&](uint64_t i0, uint64_t count, uint64_t* block, uint64_t stride, const uint64_t*) {
                seed(block, stride);
                sobol::pointsForIndices(list + i0, count, dimCount_, table_.data(), gray_, block,
                                        stride);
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

    // Slot 0 of a block of column stride `stride` receives the starting content of every point.
    void seed(uint64_t* block, uint64_t stride) const {
        for (uint64_t k = 0; k < dimCount_; ++k) {
            block[k * stride] = shift_[k];
        }
    }

    // The points of first .. first + count - 1 into a block of column stride `stride`, from
    // `prev` (the point of first - 1) or from the first index.
    void generateRun(uint64_t first, uint64_t count, uint64_t* block, uint64_t stride,
                     const uint64_t* prev) const {
        if (prev != nullptr) {
            if (gray_) {
                sobol::grayRunFrom(first, count, dimCount_, table_.data(), block, stride, prev);
            } else {
                sobol::stridedRunFrom(first, 0, count, dimCount_, table_.data(), false, block,
                                      stride, prev);
            }
            return;
        }
        seed(block, stride);
        if (gray_) {
            sobol::grayRun(first, count, dimCount_, table_.data(), block, stride);
        } else {
            sobol::stridedRun(first, 0, count, dimCount_, table_.data(), false, block, stride);
        }
    }

    // Points 0 .. n-1 of a fill, made by `source(i0, count, block, stride, prev)` a chunk at a
    // time into a block of column stride `stride` and finished there. `prev` is the last point
    // of the chunk before (or null for the first chunk of a thread), taken before any
    // point-wise randomization.
    template <class Source>
    void run(uint64_t n, unsigned threads, const Target& target, Output kind,
             const Source& source) const {
        if (n == 0 || dimCount_ == 0) {
            return;
        }
        // A multiple of 8 points, so that the chunks of a contiguous column start on lines.
        const uint64_t chunk = std::clamp<uint64_t>(kScratchValues / dimCount_ / 8 * 8, 16, 4096);
        const uint64_t chunks = (n + chunk - 1) / chunk;
        uint64_t workers =
            threads == 0 ? std::max(1U, std::thread::hardware_concurrency()) : threads;
        workers =
            std::min({workers, std::max<uint64_t>(1, n * dimCount_ / kValuesPerThread), chunks});
        const bool inPlace = target.rowStride == 1;
        // Every allocation is made here, so that a thread cannot fail once started.
        std::vector<std::vector<uint64_t>> scratch(
            workers, std::vector<uint64_t>(inPlace ? 0 : chunk * dimCount_));
        std::vector<std::vector<uint64_t>> prevs(workers, std::vector<uint64_t>(dimCount_));
        auto work = [&](uint64_t worker) {
            const sobol::parallel::PointRange range =
                sobol::parallel::shardRange(chunks, worker, workers);
            const uint64_t begin = range.begin * chunk;
            const uint64_t end = std::min(n, range.end * chunk);
            uint64_t* prev = prevs[worker].data();
            for (uint64_t i0 = begin; i0 < end; i0 += chunk) {
                const uint64_t count = std::min(chunk, end - i0);
                uint64_t* block = inPlace ? reinterpret_cast<uint64_t*>(target.base) + i0
                                          : scratch[worker].data();
                const uint64_t stride = inPlace ? target.colStride : count;
                source(i0, count, block, stride, i0 == begin ? nullptr : prev);
                for (uint64_t k = 0; k < dimCount_; ++k) {
                    prev[k] = block[count - 1 + k * stride];
                }
                if (scramble_ == Scramble::kOwen) {
                    sobol::owenScramble(seed_, dimensions_.data(), count, dimCount_, block, stride);
                }
                finish(block, stride, count, kind);
                if (!inPlace) {
                    scatter(block, i0, count, target);
                }
            }
        };
        std::vector<std::jthread> pool;
        for (uint64_t w = 1; w < workers; ++w) {
            pool.emplace_back(work, w);
        }
        work(0);
    }

    // The values of a block of `count` points as the output holds them, in place.
    void finish(uint64_t* block, uint64_t stride, uint64_t count, Output kind) const {
        for (uint64_t k = 0; k < dimCount_; ++k) {
            uint64_t* column = block + k * stride;
            if (kind != Output::kRaw) {
                sobol::toUnitInterval(
                    column, reinterpret_cast<double*>(column), count, std::min(bits_, 53U),
                    kind == Output::kOpen ? sobol::Interval::kOpen : sobol::Interval::kHalfOpen);
            } else if (bits_ < 64) {
                for (uint64_t j = 0; j < count; ++j) {
                    column[j] >>= 64 - bits_;
                }
            }
        }
    }

    // Points i0 .. i0 + count - 1 of the output from a scratch block of `count` points.
    void scatter(const uint64_t* block, uint64_t i0, uint64_t count, const Target& target) const {
        for (uint64_t k = 0; k < dimCount_; ++k) {
            char* first = target.base + 8 * (i0 * target.rowStride + k * target.colStride);
            for (uint64_t j = 0; j < count; ++j) {
                std::memcpy(first + 8 * j * target.rowStride, block + j + k * count, 8);
            }
        }
    }

    uint64_t dimCount_;
    bool gray_;
    unsigned bits_;
    Scramble scramble_;
    uint64_t seed_;
    std::vector<uint64_t> dimensions_;
    std::vector<uint64_t> table_;     // the kernels' table (scrambled for the linear scrambles)
    std::vector<uint64_t> original_;  // the table of the direction numbers as they are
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
