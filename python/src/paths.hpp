// The Brownian paths' part of the extension module (paths.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds BrownianBridge and BrownianMotion (their transforms of normals) to the module.
void addPaths(pybind11::module_& m);
