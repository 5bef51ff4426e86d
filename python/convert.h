// The Python module's conversion of arguments into what a companion request takes (arrays of
// real numbers, steps, dampings, periods, percentiles, the numerics), with the module's messages,
// and the one way its long calls run (run_released): the interpreter's lock released, Ctrl-C
// heard between blocks, a problem raised as ValueError.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "companion/computation.h"
#include "engine/double_response.h"

namespace python_module {

namespace py = pybind11;

using FloatArray = py::array_t<float, py::array::c_style>;
using DoubleArray = py::array_t<double, py::array::c_style>;
template <class T>
using ArrayOf = py::array_t<T, py::array::c_style>;

// Raises ValueError(message).
[[noreturn]] void refuse(const std::string& message);
// Refuses a parameter the companions' shared checks find wrong, with their message.
void refuse_unless(const base::Status& checked);
// One parameter's entry of a docstring: "NAME: text" in lines of at most 96 characters, the
// lines after the first indented.
std::string docstring_entry(std::string_view name, std::string_view text);
// A number as Python writes it (repr of a float).
std::string text_of(double value);
// Text the readers made from a file's bytes or a file name: decoded as file names are, so that
// bytes that are not UTF-8 survive.
py::str file_text(const std::string& text);

// An array of real numbers from any array-like: numpy arrays of every integer or float dtype,
// lists, scalars. Complex numbers, booleans, text and objects are refused, so that nothing is
// silently reinterpreted.
py::array real_array(py::handle value, const char* what);

// The values of `array` as T, each rounded once from its own type (numpy's cast: exact into
// float64 from every float32 and every integer up to 2^53), in C order.
template <class T>
std::vector<T> values_as(const py::array& array);

// Ground-motion samples of an array shaped (..., samples): one series of `count` samples for
// each index of the leading dimensions (a component), in C order, as T (numpy's cast: float32
// for the program's numerics, float64 for numerics="double").
template <class T>
struct SamplesOf {
  std::vector<T> values;
  std::vector<py::ssize_t> leading;  // the shape before the samples axis (empty for 1-D)
  std::size_t components = 0;        // the series: the product of the leading dimensions
  std::size_t count = 0;             // samples per series

  companion::Series<T> series() const { return {values, components, count}; }
};
// `what` names the argument in messages; a single number, no component and more than 2^31-1
// samples are refused.
template <class T>
SamplesOf<T> samples_of(py::handle acc, const char* what);

// "(2, 3, 4000)", "(4000,)": a shape as numpy writes it.
std::string dims_text(const std::vector<py::ssize_t>& dims);
// The shape of an array of series: the leading dimensions, then the samples.
std::string shape_text(std::vector<py::ssize_t> leading, std::size_t count);
// The dimensions of an array between its first and its last.
std::vector<py::ssize_t> middle_dims(const py::array& array);
// The shape (first, leading..., last) of a result over the series of an array.
std::vector<py::ssize_t> result_shape(py::ssize_t first, const std::vector<py::ssize_t>& leading,
                                      py::ssize_t last);

// A 1-D list of T values from a number or a sequence of numbers.
template <class T>
std::vector<T> list_of(py::handle value, const char* what);

// The step dt as float32 (finite, above 0, in the engine's range) or as float64 (finite, above
// 0), and from a Python object that must be a real number, never a text.
float step_of(double dt);
double double_step_of(double dt);
float step_of_object(py::handle dt);

// The dampings (a number or a sequence, not empty, each 0 <= h < 1) as T.
template <class T>
std::vector<T> dampings_of(py::handle damping);

// The periods: None for the program's 500 periods (float32: its grid; float64: the decimals
// 0.01 ... 5.00), else any 1-D list of finite periods above 0; float32 ones where single
// precision holds the spectra of a record at `step` (formats/precision.h).
std::vector<float> periods_of(py::handle periods, float step);
std::vector<double> periods_of(py::handle periods, double step);

// The percentiles (each in 0 ... 100) as T.
template <class T>
std::vector<T> percentiles_of(py::handle value);

// The two numerics of the spectra functions, and oversampling, which only the double one offers.
struct Numerics {
  bool in_double = false;
  engine::Oversampling oversampling = engine::Oversampling::none;
};
Numerics numerics_of(const std::string& numerics, py::handle oversample);
// The oversample argument that names `oversampling`: None or "auto".
py::object oversample_name(engine::Oversampling oversampling);
// The result's `numerics` name of a precision.
template <class T>
const char* numerics_name() {
  return sizeof(T) == sizeof(float) ? "program" : "double";
}

// A 1-D array holding `values`.
template <class T>
ArrayOf<T> array_of(std::span<const T> values);
template <class T>
ArrayOf<T> array_of(const std::vector<T>& values) {
  return array_of(std::span<const T>(values));
}

// The span over an array's values.
template <class T>
std::span<T> values_of(ArrayOf<T>& array) {
  return std::span<T>(array.mutable_data(), static_cast<std::size_t>(array.size()));
}

// Runs `work(stop)` (a companion computation given the stop hook) with the interpreter's lock
// released; the hook takes the lock to look for a signal (Ctrl-C) after each block, and its
// exception (KeyboardInterrupt) is raised once the work stopped. Any other problem is raised as
// ValueError; std::bad_alloc of any thread passes on (pybind11 makes it MemoryError).
void run_released(const std::function<base::Status(const companion::StopHook&)>& work);

}  // namespace python_module
