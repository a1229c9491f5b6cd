// The point set that a Python caller names with `directions=`, shared by the engine and the
// quality measures.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "directions/direction_numbers.hpp"

// Direction numbers parsed once from a text that Python read (`_core.DirectionNumbers`): the
// extension reads no files, so that a file is read exactly once, by the caller, whatever it is (a
// pipe, /dev/stdin), and its faults are the interpreter's own errors naming it.
struct ParsedDirections {
    sobol::DirectionNumbers numbers;
};

// The numbers of `directions`: None for the embedded numbers, a ParsedDirections, or a 2-D uint64
// array of a net's matrix columns (row j holds the columns of dimension j + 1, row 1 of the matrix
// in bit 63), whose numbers are made into `held`. The result lives as long as `directions` and
// `held` do.
inline const sobol::DirectionNumbers& pointSet(const pybind11::object& directions,
                                               std::optional<sobol::DirectionNumbers>& held) {
    namespace py = pybind11;
    if (directions.is_none()) {
        return sobol::DirectionNumbers::embedded();
    }
    if (py::isinstance<ParsedDirections>(directions)) {
        return directions.cast<const ParsedDirections&>().numbers;
    }
    const auto columns = directions.cast<py::array_t<std::uint64_t, py::array::c_style>>();
    if (columns.ndim() != 2) {
        throw std::invalid_argument("directions: a 2-D array of columns, one row per dimension");
    }
    held = sobol::DirectionNumbers::fromColumns(
        {columns.data(), static_cast<std::size_t>(columns.size())},
        static_cast<std::uint64_t>(columns.shape(0)), static_cast<std::uint32_t>(columns.shape(1)));
    return *held;
}
