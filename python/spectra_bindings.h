// The module's response spectra (response_spectra, the Spectra result) and RotD spectra (rotd,
// the RotD result), in both numerics, computed by the companions' one orchestration.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

namespace python_module {

// A response_spectra result: float32 arrays for numerics="program", float64 for "double".
struct Spectra {
  pybind11::array periods, dampings, sa, sv, sd, psa, psv;
  std::string numerics = "program";
  pybind11::object oversample = pybind11::none();
};

// Adds response_spectra, program_periods and the Spectra class to the module `m`.
void bind_spectra(pybind11::module_& m);

// Adds rotd and the RotD class to the module `m`.
void bind_rotd(pybind11::module_& m);

// The fields every sweep's result has: the periods, and how it was computed.
template <class Result>
pybind11::class_<Result>& def_sweep_fields(pybind11::class_<Result>& result_class) {
  return result_class.def_readonly("periods", &Result::periods, "oscillator periods in s")
      .def_readonly("numerics", &Result::numerics, "'program' (float32) or 'double' (float64)")
      .def_readonly("oversample", &Result::oversample, "None or 'auto'");
}

}  // namespace python_module
