// What the processing's functions of samples use beside the module's arguments (convert.h): the
// samples of an array of any shape (..., samples) as float64 rows read in place, and the work on
// every core.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "engine/worker_threads.h"
#include "python/convert.h"

namespace python_module {

namespace py = pybind11;

// Samples of any shape (..., samples) as float64 in C order: one row of `count` per component.
// They are the caller's array itself when it is float64 in C order already (held here, so that
// they stay while the interpreter's lock is released), else a converted copy.
struct Components {
  std::vector<py::ssize_t> leading;  // the shape before the samples
  py::array_t<double, py::array::c_style> values;
  std::size_t components = 0;
  std::size_t count = 0;

  std::span<const double> row(std::size_t c) const {
    return std::span<const double>(values.data() + c * count, count);
  }
};

// The samples of `acc` (an array of real numbers with a samples axis), or ValueError.
inline Components components_of(py::handle acc) {
  const py::array array = real_array(acc, "acc");
  if (array.ndim() == 0) refuse("acc must have a samples axis: shaped (..., samples), not a number");
  const auto converted =
      py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!converted) throw py::error_already_set();
  Components out;
  out.components = 1;
  for (py::ssize_t axis = 0; axis + 1 < array.ndim(); ++axis) {
    out.leading.push_back(array.shape(axis));
    out.components *= static_cast<std::size_t>(array.shape(axis));
  }
  out.count = static_cast<std::size_t>(array.shape(array.ndim() - 1));
  out.values = converted;
  return out;
}


}  // namespace python_module
