// The point set that a Python caller names with `directions=`, shared by the engine and the
// quality measures.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "directions/direction_numbers.hpp"

// The set of `directions`: a file's path (any format the reader takes), or a 2-D uint64 array of
// a net's matrix columns (row j holds the columns of dimension j + 1, row 1 of the matrix in bit
// 63). None stands for the embedded numbers, which the callers take by reference instead.
inline sobol::DirectionNumbers pointSet(const pybind11::object& directions) {
    namespace py = pybind11;
    if (py::isinstance<py::str>(directions)) {
        // The file system's bytes of the name (a name that is not UTF-8 comes as a str with
        // surrogates, which no UTF-8 conversion takes), and the same decoding of the message
        // that quotes them.
        const py::module_ os = py::module_::import("os");
        try {
            return sobol::DirectionNumbers::load(
                os.attr("fsencode")(directions).cast<std::string>());
        } catch (const sobol::DirectionFileError& e) {
            const py::object message = os.attr("fsdecode")(py::bytes(e.what()));
            const py::object type =
                py::module_::import("sobol_points._core").attr("DirectionFileError");
            PyErr_SetObject(type.ptr(), message.ptr());
            throw py::error_already_set();
        }
    }
    const auto columns = directions.cast<py::array_t<std::uint64_t, py::array::c_style>>();
    if (columns.ndim() != 2) {
        throw std::invalid_argument("directions: a 2-D array of columns, one row per dimension");
    }
    return sobol::DirectionNumbers::fromColumns(
        {columns.data(), static_cast<std::size_t>(columns.size())},
        static_cast<std::uint64_t>(columns.shape(0)), static_cast<std::uint32_t>(columns.shape(1)));
}
