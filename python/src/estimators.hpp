// The estimators' part of the extension module (estimators.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds interval_kinds, replicate_intervals, median_ranks and student_t_quantile to the module.
void addEstimators(pybind11::module_& m);
