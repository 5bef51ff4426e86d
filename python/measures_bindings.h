// The module's intensity measures and Fourier amplitude spectra, added to the module by its
// definition (module.cpp).
#pragma once

#include <pybind11/pybind11.h>

// Adds intensity_measures, fourier_spectrum and their result classes to the module `m`.
void bind_measures(pybind11::module_& m);
