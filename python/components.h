// What the module's double-precision functions of samples share (measures, processing): the
// samples of an array of any shape (..., samples) as float64 rows, the checked step, the
// refusal of a bad argument, and the work on every core with the interpreter's lock released.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/worker_threads.h"

namespace python_module {

namespace py = pybind11;

// Raises ValueError(message).
[[noreturn]] inline void refuse(const std::string& message) { throw py::value_error(message); }

// The text Python gives `value`.
inline std::string text_of(double value) { return py::str(py::float_(value)).cast<std::string>(); }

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
  py::array array;
  try {
    array = py::array::ensure(acc);
  } catch (const py::error_already_set&) {
  }
  if (!array) refuse("acc must be an array of real numbers");
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    refuse("acc must hold real numbers, not " + py::str(array.dtype()).cast<std::string>());
  }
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

// `dt` when it is a finite step above 0, else ValueError.
inline double step_of(double dt) {
  if (!std::isfinite(dt) || !(dt > 0)) refuse("dt must be a finite number above 0 (s), not " + text_of(dt));
  return dt;
}

// Runs work(context, item) for every item < count once, on this thread and on helpers, one
// context per thread (made by make_context on its thread).
template <class Context>
void on_every_core(std::size_t count, const std::function<Context()>& make_context,
                   const std::function<void(Context&, std::size_t)>& work) {
  struct Job {
    std::atomic<std::size_t> next{0};
    std::size_t count;
    const std::function<Context()>& make_context;
    const std::function<void(Context&, std::size_t)>& work;
    void run() {
      Context context = make_context();
      for (std::size_t item; (item = next.fetch_add(1)) < count;) work(context, item);
    }
    static void* routine(void* self) {
      static_cast<Job*>(self)->run();
      return nullptr;
    }
  } job{{}, count, make_context, work};
  const int helpers = static_cast<int>(
      std::min<std::size_t>(count, static_cast<std::size_t>(engine::available_processors()))) - 1;
  engine::WorkerThreads threads(&Job::routine, &job, std::max(helpers, 0));
  job.run();
}

}  // namespace python_module
