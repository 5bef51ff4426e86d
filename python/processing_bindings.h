// The module's processing of raw records into corrected ones (processing/), added to the module
// by its definition (module.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds process and its result class Processed to the module `m`.
void bind_processing(pybind11::module_& m);
