// The module's design functions (design/): the codes' target spectra and table targets, scaling
// a suite to a target by a code's rule, and spectral matching, added to the module by its
// definition (module.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds design_spectrum, target_table, scale_suite, match and their result classes to `m`.
void bind_design(pybind11::module_& m);
