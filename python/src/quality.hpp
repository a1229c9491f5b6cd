// The quality measures' part of the extension module (quality.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds discrepancy, tvalues and lower_centered_discrepancy to the module.
void addQuality(pybind11::module_& m);
