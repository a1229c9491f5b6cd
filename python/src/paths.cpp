// Brownian paths in sobol_points' extension: the bridge and the constructions of sobol::paths,
// transforming C-contiguous float64 rows of normals into rows of paths with the GIL released.
// Python (_paths.py) checks shapes and out=; bad options come back as ValueError with the
// library's message.
#include "python/src/paths.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "paths/brownian_bridge.hpp"
#include "paths/brownian_motion.hpp"

namespace py = pybind11;

namespace {

using Rows = py::array_t<double, py::array::c_style>;

// Rows of `width` values in `normals` into `paths` of the same size (which may be `normals`).
template <class Transform>
void transformRows(const Transform& transform, std::uint64_t width, const Rows& normals,
                   const Rows& paths) {
    // Only total element counts are compared, never shapes, so any layout of rows passes if its
    // size fits. With a width of 4, arrays of 12 values make three rows, while 10 values are
    // refused because 10 % 4 is 2. Empty arrays pass and give a count of 0.
    if (normals.size() != paths.size() || !paths.writeable() ||
        static_cast<std::uint64_t>(normals.size()) % width != 0) {
        throw std::invalid_argument("transform: rows of " + std::to_string(width) +
                                    " values in and a writable array of their size out");
    }
    const std::uint64_t count = static_cast<std::uint64_t>(normals.size()) / width;
    const double* in = normals.data();
    // The array arrives as a const reference, so data() yields a const pointer. The writeable()
    // test above is what permits casting the const away, so keep it ahead of this line.
    auto* out = const_cast<double*>(paths.data());
    // Both pointers are taken before this point because no Python object may be touched without
    // the GIL. The destructor takes it back on leaving the function, also when transform throws,
    // so pybind11 translates the exception with the GIL held.
    py::gil_scoped_release release;
    transform.transform(in, out, count);
}

// Matches the exact lowercase spelling; any other string, the empty one included, reaches the
// throw, which pybind11 turns into a ValueError.
sobol::PathConstruction constructionNamed(const std::string& name) {
    if (name == "bridge") {
        return sobol::PathConstruction::kBridge;
    }
    if (name == "standard") {
        return sobol::PathConstruction::kStandard;
    }
    if (name == "pca") {
        return sobol::PathConstruction::kPca;
    }
    throw std::invalid_argument("construction must be 'bridge', 'standard' or 'pca', not '" + name +
                                "'");
}

sobol::FactorOrdering orderingNamed(const std::string& name) {
    if (name == "factors") {
        return sobol::FactorOrdering::kFactors;
    }
    if (name == "steps") {
        return sobol::FactorOrdering::kSteps;
    }
    if (name == "diagonal") {
        return sobol::FactorOrdering::kDiagonal;
    }
    throw std::invalid_argument("ordering must be 'factors', 'steps' or 'diagonal', not '" + name +
                                "'");
}

}  // namespace

void addPaths(py::module_& m) {
    // noconvert on both arrays of transform makes pybind11 refuse a list, another dtype or a
    // non-contiguous array. With conversion allowed, the results could land in a temporary copy
    // and never reach the caller's array.
    py::class_<sobol::BrownianBridge>(m, "BrownianBridge")
        .def(py::init<std::vector<double>>(), py::arg("times"))
        .def_property_readonly("times", &sobol::BrownianBridge::times)
        .def(
            "transform",
            [](const sobol::BrownianBridge& bridge, const Rows& normals, const Rows& paths) {
                transformRows(bridge, bridge.size(), normals, paths);
            },
            py::arg("normals").noconvert(), py::arg("paths").noconvert(),
            "Rows of normals (in the construction's order) into rows of W at the times.");
    py::class_<sobol::BrownianMotion>(m, "BrownianMotion")
        .def(py::init([](std::vector<double> times, const std::string& construction,
                         std::uint32_t factors, std::vector<double> correlation,
                         const std::string& ordering, std::vector<double> drift,
                         std::vector<double> diffusion) {
                 sobol::BrownianMotionOptions options;
                 // The vectors are parameters by value, filled by pybind11's sequence conversion,
                 // so moving them saves a second copy and leaves the caller's Python objects
                 // alone.
                 options.times = std::move(times);
                 // An unknown name throws here, before any BrownianMotion is built; when both
                 // names are bad, the message is about the construction.
                 options.construction = constructionNamed(construction);
                 options.factors = factors;
                 options.correlation = std::move(correlation);
                 options.ordering = orderingNamed(ordering);
                 options.drift = std::move(drift);
                 options.diffusion = std::move(diffusion);
                 return sobol::BrownianMotion(std::move(options));
             }),
             py::kw_only(), py::arg("times"), py::arg("construction"), py::arg("factors"),
             py::arg("correlation"), py::arg("ordering"), py::arg("drift"), py::arg("diffusion"))
        .def_property_readonly("dimensions", &sobol::BrownianMotion::dimensions)
        .def_property_readonly("steps", &sobol::BrownianMotion::steps)
        .def_property_readonly("factors", &sobol::BrownianMotion::factors)
        .def(
            "transform",
            [](const sobol::BrownianMotion& motion, const Rows& normals, const Rows& paths) {
                // The same width divides input and output, so each row of dimensions() normals
                // yields as many path values.
                transformRows(motion, motion.dimensions(), normals, paths);
            },
            py::arg("normals").noconvert(), py::arg("paths").noconvert(),
            "Rows of dimensions normals into rows of (steps, factors) values.");
}
