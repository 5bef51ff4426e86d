// A record's components of different lengths as the module hands them out (read_record): a list
// of 1-D arrays, which the functions that take an array of series take too, each series over all
// of its own samples.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

namespace python_module {

// The arrays of `acc` when it is a list or tuple of 1-D arrays not all of one length; empty for
// anything else (which the caller takes as one array).
inline std::vector<pybind11::array> ragged_components(pybind11::handle acc) {
  namespace py = pybind11;
  if (!py::isinstance<py::list>(acc) && !py::isinstance<py::tuple>(acc)) return {};
  std::vector<py::array> arrays;
  bool differ = false;
  for (const py::handle item : acc) {
    if (!py::isinstance<py::array>(item)) return {};
    arrays.push_back(py::reinterpret_borrow<py::array>(item));
    if (arrays.back().ndim() != 1) return {};
    differ = differ || arrays.back().size() != arrays.front().size();
  }
  return differ ? arrays : std::vector<py::array>{};
}

// The arrays `parts` (each the result of one series, or of a series' values along the last axis)
// one after another along a new first axis (np.stack) or along `axis` (np.concatenate).
inline pybind11::array stacked(const pybind11::list& parts) {
  return pybind11::module_::import("numpy").attr("stack")(parts).cast<pybind11::array>();
}

}  // namespace python_module
