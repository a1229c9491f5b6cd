// The normal distribution's part of the extension module (normal.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds ndtri to the module.
void addNormal(pybind11::module_& m);
