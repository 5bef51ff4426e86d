/*
 * Turns Python arguments into the typed C++ values the spectra calls take, and raises ValueError
 * when one does not fit. Array arguments go through real_array, which looks at the dtype before a
 * cast can hide it, and then values_as, which copies them out in C order; samples_of, list_of and
 * the readers of dampings, periods and percentiles rest on that pair. Raising needs the
 * interpreter's lock, so run_released, which gives the lock up for the work, takes it back before
 * it reports a problem.
 */
#include "python/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "companion/parameters.h"
#include "engine/spectrum_sweep.h"
#include "formats/precision.h"

namespace python_module {

void refuse(const std::string& message) { throw py::value_error(message); }

void refuse_unless(const base::Status& checked) {
  if (!checked) refuse(checked.problem().text());
}

std::string docstring_entry(std::string_view name, std::string_view text) {
  return companion::wrapped(name, text, "     ", 96);
}

std::string text_of(double value) { return py::str(py::float_(value)).cast<std::string>(); }

py::str file_text(const std::string& text) {
  // The decoder returns a new reference, so it is stolen: borrowing would add a count that nothing
  // gives back.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

py::array real_array(py::handle value, const char* what) {
  py::array array;
  try {
    array = py::array::ensure(value);
  } catch (const py::error_already_set&) {
  }
  if (!array) refuse(std::string(what) + " must be an array of real numbers");
  // The kinds let through are floats, signed and unsigned integers. This test has to come before
  // values_as, whose forcecast would turn booleans into 0 and 1 without a word.
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    refuse(std::string(what) + " must hold real numbers, not " +
           py::str(array.dtype()).cast<std::string>());
  }
  return array;
}

template <class T>
std::vector<T> values_as(const py::array& array) {
  // c_style puts the elements side by side in row order, which the copy from data() over size()
  // elements relies on; a strided or Fortran-ordered array is rearranged first. forcecast allows
  // narrowing, such as float64 to float32.
  const auto converted = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!converted) throw py::error_already_set();
  return std::vector<T>(converted.data(), converted.data() + converted.size());
}
// The template bodies are in this source, so the types used elsewhere are instantiated here;
// another T would fail at link time.
template std::vector<float> values_as(const py::array&);
template std::vector<double> values_as(const py::array&);

template <class T>
SamplesOf<T> samples_of(py::handle acc, const char* what) {
  const py::array array = real_array(acc, what);
  if (array.ndim() < 1) {
    refuse(std::string(what) + " must be an array shaped (..., samples), not a single number");
  }
  SamplesOf<T> samples;
  samples.leading.assign(array.shape(), array.shape() + array.ndim() - 1);
  // Starting from 1 makes a 1-D array one component; the shape (2, 3, 4000) gives 2·3 = 6
  // components of 4000 samples.
  samples.components = 1;
  for (const py::ssize_t n : samples.leading) samples.components *= static_cast<std::size_t>(n);
  samples.count = static_cast<std::size_t>(array.shape(array.ndim() - 1));
  if (samples.components == 0) refuse(std::string(what) + " has no component");
  // Tested before values_as, so that an array too long is refused without being copied.
  if (samples.count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    refuse(std::string(what) + " has " + std::to_string(samples.count) +
           " samples per component; at most 2147483647 are taken");
  }
  samples.values = values_as<T>(array);
  return samples;
}
template SamplesOf<float> samples_of(py::handle, const char*);
template SamplesOf<double> samples_of(py::handle, const char*);

std::string dims_text(const std::vector<py::ssize_t>& dims) {
  std::string text;
  for (const py::ssize_t n : dims) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return "(" + text + (dims.size() == 1 ? ",)" : ")");
}

std::string shape_text(std::vector<py::ssize_t> leading, std::size_t count) {
  leading.push_back(static_cast<py::ssize_t>(count));
  return dims_text(leading);
}

std::vector<py::ssize_t> middle_dims(const py::array& array) {
  // Below two dimensions the range below would end before it begins. The shape (5, 2, 3, 4000)
  // gives (2, 3), and a 2-D array gives an empty list.
  if (array.ndim() < 2) return {};
  return std::vector<py::ssize_t>(array.shape() + 1, array.shape() + array.ndim() - 1);
}

std::vector<py::ssize_t> result_shape(py::ssize_t first, const std::vector<py::ssize_t>& leading,
                                      py::ssize_t last) {
  std::vector<py::ssize_t> shape{first};
  shape.insert(shape.end(), leading.begin(), leading.end());
  shape.push_back(last);
  return shape;
}

template <class T>
std::vector<T> list_of(py::handle value, const char* what) {
  const py::array array = real_array(value, what);
  // A bare number is a 0-D array of size 1 and becomes a list of one. An empty sequence passes:
  // dampings_of refuses it itself, while periods_of and percentiles_of return it empty.
  if (array.ndim() > 1) refuse(std::string(what) + " must be a number or a 1-D sequence");
  return values_as<T>(array);
}
template std::vector<float> list_of(py::handle, const char*);
template std::vector<double> list_of(py::handle, const char*);

float step_of(double dt) {
  // The tests look at the rounded step: 1e-50 is above 0 as a double but becomes 0 as a float32,
  // and is refused.
  const float step = static_cast<float>(dt);
  if (!std::isfinite(step) || !(step > 0)) {
    refuse("dt must be a finite number above 0 (as a float32), not " + text_of(dt));
  }
  if (!formats::step_in_range(step)) {
    refuse("dt: " + formats::step_range_reason(step) + "; give the step in s");
  }
  return step;
}

double double_step_of(double dt) {
  if (!std::isfinite(dt) || !(dt > 0)) {
    refuse("dt must be a finite number above 0, not " + text_of(dt));
  }
  return dt;
}

float step_of_object(py::handle dt) {
  // Python's float() would read the text '0.01' as a number, so text is refused by its type.
  // Complex numbers pass PyNumber_Check and need their own test.
  if (py::isinstance<py::str>(dt) || py::isinstance<py::bytes>(dt) || !PyNumber_Check(dt.ptr()) ||
      PyComplex_Check(dt.ptr())) {
    refuse("dt must be a number of seconds, not " + py::repr(dt).cast<std::string>());
  }
  return step_of(py::float_(py::reinterpret_borrow<py::object>(dt)));
}

template <class T>
std::vector<T> dampings_of(py::handle damping) {
  std::vector<T> dampings = list_of<T>(damping, "damping");
  if (dampings.empty()) refuse("damping is empty: give at least one damping factor");
  for (const T h : dampings) refuse_unless(companion::check_damping(h, text_of(h)));
  return dampings;
}
template std::vector<float> dampings_of(py::handle);
template std::vector<double> dampings_of(py::handle);

std::vector<float> periods_of(py::handle periods, float step) {
  if (periods.is_none()) {
    const std::span<const float> grid = engine::program_periods();
    return std::vector<float>(grid.begin(), grid.end());
  }
  std::vector<float> list = list_of<float>(periods, "periods");
  for (const float t : list) {
    refuse_unless(companion::check_period(t, text_of(t), ""));
    if (const std::string why = formats::period_problem(t, step); !why.empty()) {
      refuse("periods: " + why);
    }
  }
  return list;
}

// The step's value is not used; its type selects this overload, so that a double step brings
// float64 periods.
std::vector<double> periods_of(py::handle periods, double) {
  if (periods.is_none()) return engine::decimal_program_periods();
  std::vector<double> list = list_of<double>(periods, "periods");
  for (const double t : list) refuse_unless(companion::check_period(t, text_of(t), ""));
  return list;
}

template <class T>
std::vector<T> percentiles_of(py::handle value) {
  std::vector<T> percentiles = list_of<T>(value, "percentiles");
  for (const T q : percentiles) {
    refuse_unless(companion::check_percentile(q, text_of(q), "percentile"));
  }
  return percentiles;
}
template std::vector<float> percentiles_of(py::handle);
template std::vector<double> percentiles_of(py::handle);

Numerics numerics_of(const std::string& numerics, py::handle oversample) {
  Numerics out;
  if (numerics == "double") {
    out.in_double = true;
  } else if (numerics != "program") {
    refuse("numerics must be 'program' (the program's float32 numbers, the default) or 'double' "
           "(double precision from rest), not '" + numerics + "'");
  }
  if (oversample.is_none()) return out;
  // The type is tested first, so that the cast to a string is not tried on another object.
  if (!py::isinstance<py::str>(oversample) || oversample.cast<std::string>() != "auto") {
    refuse("oversample must be None (peaks at the samples) or 'auto', not " +
           py::repr(oversample).cast<std::string>());
  }
  if (!out.in_double) {
    refuse("oversample='auto' needs numerics='double': the program's numbers keep the peaks at "
           "the samples");
  }
  out.oversampling = engine::Oversampling::automatic;
  return out;
}

py::object oversample_name(engine::Oversampling oversampling) {
  return oversampling == engine::Oversampling::automatic ? py::object(py::str("auto"))
                                                         : py::object(py::none());
}

template <class T>
ArrayOf<T> array_of(std::span<const T> values) {
  ArrayOf<T> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}
template FloatArray array_of(std::span<const float>);
template DoubleArray array_of(std::span<const double>);

// The hook writes `interrupted` by reference and returns it to tell the work to stop.
// PyErr_CheckSignals runs Python's signal handlers, so the hook holds the lock while it asks.
// After the inner block the lock is held again and exceptions can be raised; the interrupt is
// looked at first, so that KeyboardInterrupt wins over whatever status the stopped work hands
// back.
void run_released(const std::function<base::Status(const companion::StopHook&)>& work) {
  bool interrupted = false;
  base::Status done;
  {
    py::gil_scoped_release unlocked;
    done = work([&interrupted] {
      const py::gil_scoped_acquire locked;
      interrupted = PyErr_CheckSignals() != 0;
      return interrupted;
    });
  }
  if (interrupted) throw py::error_already_set();
  refuse_unless(done);
}

}  // namespace python_module
