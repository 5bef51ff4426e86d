// The parts the module `spectra._core` is made of (module.cpp adds them in turn), each in the
// file named for its concern.
#pragma once

#include <pybind11/pybind11.h>

namespace python_module {

// record_bindings.cpp: read_record, the Record class, RecordError and UNITS.
void bind_records(pybind11::module_& m);

// table_bindings.cpp: write_table.
void bind_table(pybind11::module_& m);

// measures_bindings.cpp: intensity_measures, fourier_spectrum and their result classes.
void bind_measures(pybind11::module_& m);

}  // namespace python_module
