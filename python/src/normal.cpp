// The normal distribution in sobol_points' extension: ndtri over contiguous float64 arrays. Python
// (_normal.py) takes any shape and order to these and checks out=; the work runs with the GIL
// released.
#include "python/src/normal.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <stdexcept>

#include "kernels/normal_quantile.hpp"

namespace py = pybind11;

namespace {

// z = ndtri(p) elementwise; z may be p.
void ndtriOf(const py::array_t<double, py::array::c_style>& p,
             const py::array_t<double, py::array::c_style>& z) {
    if (p.size() != z.size() || !z.writeable()) {
        throw std::invalid_argument("ndtri: out must be a writable array of p's size");
    }
    const auto count = static_cast<std::uint64_t>(p.size());
    const double* in = p.data();
    auto* out = const_cast<double*>(z.data());
    py::gil_scoped_release release;
    sobol::ndtri(in, out, count);
}

}  // namespace

void addNormal(py::module_& m) {
    m.def("ndtri", &ndtriOf, py::arg("p").noconvert(), py::arg("out").noconvert(),
          "The standard normal quantile of C-contiguous float64 p into out (of the same size; "
          "out may be p).");
}
