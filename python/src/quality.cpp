// The quality measures of sobol_points (discrepancies, t-values, the centred-discrepancy
// optimizer) in the extension sobol_points._core. Python checks the arguments; the work runs
// with the GIL released, and Ctrl-C stops it.
#include "python/src/quality.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "directions/direction_numbers.hpp"
#include "directions/interlacing.hpp"
#include "python/src/interruption.hpp"
#include "python/src/point_set.hpp"
#include "quality/discrepancy.hpp"
#include "quality/t_values.hpp"

namespace py = pybind11;

namespace {

using std::uint64_t;

// The keepGoing of a long call: Interruption's check (a Ctrl-C, or the tests' hook).
sobol::quality::KeepGoing keepGoingUnless(Interruption& interruption) {
    return [&interruption] { return !interruption.stopRequested(true); };
}

sobol::quality::Discrepancy methodNamed(const std::string& name) {
    if (name == "CD") {
        return sobol::quality::Discrepancy::kCentered;
    }
    if (name == "WD") {
        return sobol::quality::Discrepancy::kWrapAround;
    }
    if (name == "MD") {
        return sobol::quality::Discrepancy::kMixture;
    }
    if (name == "L2-star") {
        return sobol::quality::Discrepancy::kL2Star;
    }
    throw std::invalid_argument("unknown discrepancy method " + name);
}

// A 2-D float64 array of n >= 1 points, read in place whatever its strides.
double discrepancyOf(const py::array_t<double>& sample, const std::string& method, bool iterative,
                     unsigned threads) {
    if (sample.ndim() != 2 || sample.shape(0) < 1 || sample.shape(1) < 1) {
        throw std::invalid_argument("the sample must be a 2-D array of at least one point");
    }
    const auto n = static_cast<uint64_t>(sample.shape(0));
    const auto d = static_cast<uint64_t>(sample.shape(1));
    const auto pointStride = static_cast<std::int64_t>(sample.strides(0)) / 8;
    const auto dimStride = static_cast<std::int64_t>(sample.strides(1)) / 8;
    const double* data = sample.data();
    const sobol::quality::Discrepancy kind = methodNamed(method);
    Interruption interruption;
    double value = 0;
    {
        py::gil_scoped_release release;
        value = sobol::quality::discrepancy(data, n, d, pointStride, dimStride, kind, iterative,
                                            threads, keepGoingUnless(interruption));
    }
    interruption.raiseIfStopped();
    return value;
}

// The t-values of the pairs (or triples) of dimensions 1..d of the set of `directions` (see
// pointSet; None for the embedded numbers) interlaced with `interlace`, one per projection in
// order. A net of k columns has t-values for m <= k only. Ctrl-C stops the work.
py::array_t<std::uint8_t> tValuesOf(uint64_t d, unsigned m, unsigned projections,
                                    const py::object& directions, uint64_t interlace,
                                    unsigned threads) {
    std::optional<sobol::DirectionNumbers> held;
    const sobol::DirectionNumbers& numbers = pointSet(directions, held);
    if (m > numbers.columnCount()) {
        const std::string k = std::to_string(numbers.columnCount());
        throw std::invalid_argument("m = " + std::to_string(m) + " is above the net's " + k +
                                    " columns: the net has 2**" + k + " points");
    }
    const std::vector<uint64_t> table =
        sobol::interlacedTable(numbers, d, m == 0 ? 1 : m, interlace);
    std::vector<std::uint8_t> t;
    Interruption interruption;
    {
        py::gil_scoped_release release;
        const auto keepGoing = [&interruption](uint64_t /*done*/) {
            return !interruption.stopRequested(true);
        };
        t = projections == 2
                ? sobol::quality::pairTValues(table.data(), d, m, threads, keepGoing)
                : sobol::quality::tripleTValues(table.data(), d, m, threads, keepGoing);
    }
    interruption.raiseIfStopped();
    py::array_t<std::uint8_t> out(static_cast<py::ssize_t>(t.size()));
    std::copy(t.begin(), t.end(), out.mutable_data());
    return out;
}

// The optimizer on a Fortran-ordered (n, d) float64 array, in place; Ctrl-C stops it with the
// array as it was.
double lowerCentered(const py::array_t<double, py::array::f_style>& sample, uint64_t seed,
                     uint64_t iterations, uint64_t patience, unsigned threads) {
    if (sample.ndim() != 2 || !sample.writeable()) {
        throw std::invalid_argument("the sample must be a writable 2-D array");
    }
    const auto n = static_cast<uint64_t>(sample.shape(0));
    const auto d = static_cast<uint64_t>(sample.shape(1));
    double* data = const_cast<double*>(sample.data());
    Interruption interruption;
    double value = 0;
    {
        py::gil_scoped_release release;
        value = sobol::quality::lowerCenteredDiscrepancy(data, n, d, seed, iterations, patience,
                                                         threads, keepGoingUnless(interruption));
    }
    interruption.raiseIfStopped();
    return value;
}

}  // namespace

void addQuality(py::module_& m) {
    m.def("discrepancy", &discrepancyOf, py::arg("sample"), py::arg("method"), py::arg("iterative"),
          py::arg("threads"), "The discrepancy of an (n, d) float64 sample, read in place.");
    m.def("tvalues", &tValuesOf, py::arg("d"), py::arg("m"), py::arg("projections"),
          py::arg("directions"), py::arg("interlace"), py::arg("threads"),
          "The t-values of the pairs or triples of dimensions 1..d of a set (None, parsed "
          "DirectionNumbers or an array of columns) interlaced with an order, in lexicographic "
          "order.");
    m.def("lower_centered_discrepancy", &lowerCentered, py::arg("sample").noconvert(),
          py::arg("seed"), py::arg("iterations"), py::arg("patience"), py::arg("threads"),
          "Lowers the centred discrepancy of a Fortran-ordered sample in place by coordinate "
          "swaps; returns the discrepancy of the result.");
}
