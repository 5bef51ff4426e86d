// The compiled part of the Python package `spectra` (python/spectra/ re-exports it): the engine's
// response spectra and RotD spectra of numpy arrays, the record readers, and the program's table
// file, for scripts.
//
// Numbers are the engine's. With numerics="program" (the default) samples, dampings, steps and
// periods are taken as float32 (one rounding of whatever the caller gives), and every result is
// the float32 the engine computes, bit for bit the value the program writes in its table. With
// numerics="double" they are taken as float64 and the results are float64: the oscillator from
// rest in double precision (engine/double_sweep.h), optionally oversampled (oversample="auto"). Work runs with the interpreter's lock
// released, on every core; inputs are copied first, so that other Python threads may change
// their arrays meanwhile.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <thread>
#include <string>
#include <type_traits>
#include <vector>

#include "companion/parameters.h"
#include "companion/program_record.h"
#include "companion/table_text.h"
#include "engine/double_sweep.h"
#include "engine/rotd.h"
#include "engine/rotd_double.h"
#include "engine/spectrum_sweep.h"
#include "engine/worker_threads.h"
#include "formats/format_table.h"
#include "formats/input.h"
#include "formats/precision.h"
#include "formats/record.h"
#include "formats/units.h"
#include "python/design_bindings.h"
#include "python/measures_bindings.h"
#include "python/processing_bindings.h"
#include "python/ragged.h"

namespace py = pybind11;

namespace {

using FloatArray = py::array_t<float, py::array::c_style>;
using DoubleArray = py::array_t<double, py::array::c_style>;

[[noreturn]] void refuse(const std::string& message) { throw py::value_error(message); }

// Refuses a parameter the companions' shared checks find wrong, with their message.
void refuse_unless(const base::Status& checked) {
  if (!checked) refuse(checked.problem().text());
}

// One parameter's entry of a docstring: "NAME: text" in lines of at most 96 characters, the
// lines after the first indented.
std::string docstring_entry(std::string_view name, std::string_view text) {
  return companion::wrapped(name, text, "     ", 96);
}

std::string text_of(double value) { return py::str(py::float_(value)).cast<std::string>(); }

// ---- inputs -------------------------------------------------------------------------------

// An array of real numbers from any array-like: numpy arrays of every integer or float dtype,
// lists, scalars. Complex numbers, booleans, text and objects are refused, so that nothing is
// silently reinterpreted.
py::array real_array(py::handle value, const char* what) {
  py::array array;
  try {
    array = py::array::ensure(value);
  } catch (const py::error_already_set&) {
  }
  if (!array) refuse(std::string(what) + " must be an array of real numbers");
  const char kind = array.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u') {
    refuse(std::string(what) + " must hold real numbers, not " +
           py::str(array.dtype()).cast<std::string>());
  }
  return array;
}

// The values of `array` as float32, each rounded once from its own type (numpy's cast), in C
// order.
std::vector<float> floats_of(const py::array& array) {
  const auto converted = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!converted) throw py::error_already_set();
  return std::vector<float>(converted.data(), converted.data() + converted.size());
}

// The values of `array` as float64, in C order (numpy's cast: exact from every float32 and every
// integer up to 2^53).
std::vector<double> doubles_of(const py::array& array) {
  const auto converted =
      py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!converted) throw py::error_already_set();
  return std::vector<double>(converted.data(), converted.data() + converted.size());
}

// Ground-motion samples of an array shaped (..., samples): one series of `count` samples for each
// index of the leading dimensions (a component), in C order; float32 for the program's numerics,
// float64 for numerics="double".
template <class T>
struct SamplesOf {
  std::vector<T> values;
  std::vector<py::ssize_t> leading;  // the shape before the samples axis (empty for 1-D)
  std::size_t components = 0;        // the series: the product of the leading dimensions
  std::size_t count = 0;             // samples per series

  std::span<const T> component(std::size_t c) const {
    return std::span<const T>(values).subspan(c * count, count);
  }
};
using Samples = SamplesOf<float>;

template <class T>
SamplesOf<T> samples_of(py::handle acc, const char* what) {
  const py::array array = real_array(acc, what);
  if (array.ndim() < 1) {
    refuse(std::string(what) + " must be an array shaped (..., samples), not a single number");
  }
  SamplesOf<T> samples;
  samples.leading.assign(array.shape(), array.shape() + array.ndim() - 1);
  samples.components = 1;
  for (const py::ssize_t n : samples.leading) samples.components *= static_cast<std::size_t>(n);
  samples.count = static_cast<std::size_t>(array.shape(array.ndim() - 1));
  if (samples.components == 0) refuse(std::string(what) + " has no component");
  if (samples.count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    refuse(std::string(what) + " has " + std::to_string(samples.count) +
           " samples per component; at most 2147483647 are taken");
  }
  if constexpr (std::is_same_v<T, float>) {
    samples.values = floats_of(array);
  } else {
    samples.values = doubles_of(array);
  }
  return samples;
}

// "(2, 3, 4000)", "(4000,)": a shape as numpy writes it.
std::string dims_text(const std::vector<py::ssize_t>& dims) {
  std::string text;
  for (const py::ssize_t n : dims) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return "(" + text + (dims.size() == 1 ? ",)" : ")");
}

// The shape of an array of series: the leading dimensions, then the samples.
std::string shape_text(std::vector<py::ssize_t> leading, std::size_t count) {
  leading.push_back(static_cast<py::ssize_t>(count));
  return dims_text(leading);
}

// The dimensions of an array between its first and its last.
std::vector<py::ssize_t> middle_dims(const py::array& array) {
  if (array.ndim() < 2) return {};
  return std::vector<py::ssize_t>(array.shape() + 1, array.shape() + array.ndim() - 1);
}

// A 1-D list of float32 values from a number or a sequence of numbers.
std::vector<float> float_list(py::handle value, const char* what) {
  const py::array array = real_array(value, what);
  if (array.ndim() > 1) refuse(std::string(what) + " must be a number or a 1-D sequence");
  return floats_of(array);
}

float step_of(double dt) {
  const float step = static_cast<float>(dt);
  if (!std::isfinite(step) || !(step > 0)) {
    refuse("dt must be a finite number above 0 (as a float32), not " + text_of(dt));
  }
  if (!formats::step_in_range(step)) {
    refuse("dt: " + formats::step_range_reason(step) + "; give the step in s");
  }
  return step;
}

// A step given as a Python object: a real number (int, float, a numpy scalar), never a text.
float step_of_object(py::handle dt) {
  if (py::isinstance<py::str>(dt) || py::isinstance<py::bytes>(dt) || !PyNumber_Check(dt.ptr()) ||
      PyComplex_Check(dt.ptr())) {
    refuse("dt must be a number of seconds, not " + py::repr(dt).cast<std::string>());
  }
  return step_of(py::float_(py::reinterpret_borrow<py::object>(dt)));
}

std::vector<float> dampings_of(py::handle damping) {
  std::vector<float> dampings = float_list(damping, "damping");
  if (dampings.empty()) refuse("damping is empty: give at least one damping factor");
  for (const float h : dampings) refuse_unless(companion::check_damping(h, text_of(h)));
  return dampings;
}

// The periods: None for the program's 500 periods, else any 1-D list of finite periods above 0
// where single precision holds the spectra of a record at `step` (formats/precision.h).
std::vector<float> periods_of(py::handle periods, float step) {
  if (periods.is_none()) {
    const std::span<const float> grid = engine::sweep_periods();
    return std::vector<float>(grid.begin(), grid.end());
  }
  std::vector<float> list = float_list(periods, "periods");
  for (const float t : list) {
    refuse_unless(companion::check_period(t, text_of(t), ""));
    if (const std::string why = formats::period_problem(t, step); !why.empty()) {
      refuse("periods: " + why);
    }
  }
  return list;
}

// ---- long work, in blocks -----------------------------------------------------------------

// Work of about this many sample steps (a sample of one oscillator) runs between two checks for
// signals: a fraction of a second on one core.
constexpr double kBlockSampleSteps = 1e8;
// RotD keeps a peak per angle and period of a block: at most this many bytes of them.
constexpr double kBlockAngleBytes = 64.0 * 1024 * 1024;

// Periods per block for work of `steps_per_period` sample steps a period, spread over the
// engine's threads (at least one period a thread).
std::size_t periods_per_block(double steps_per_period) {
  const auto threads = static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<std::size_t>(
      std::max(threads, threads * kBlockSampleSteps / std::max(1.0, steps_per_period)));
}

// Runs `work(first, count)` over the periods [0, total) in blocks of `block`, with the
// interpreter's lock released while a block runs and taken between blocks only to look for a
// signal (Ctrl-C): its exception (KeyboardInterrupt) is raised after the block under way.
template <class Work>
void in_blocks(std::size_t total, std::size_t block, Work work) {
  for (std::size_t first = 0; first < total; first += block) {
    const std::size_t count = std::min(block, total - first);
    {
      py::gil_scoped_release unlocked;
      work(first, count);
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

// ---- numerics="double": the same inputs as float64 ------------------------------------------

// The two numerics of the spectra functions, and oversampling, which only the double one offers.
struct Numerics {
  bool in_double = false;
  engine::Oversampling oversampling = engine::Oversampling::none;
};

Numerics numerics_of(const std::string& numerics, py::handle oversample) {
  Numerics out;
  if (numerics == "double") {
    out.in_double = true;
  } else if (numerics != "program") {
    refuse("numerics must be 'program' (the program's float32 numbers, the default) or 'double' "
           "(double precision from rest), not '" + numerics + "'");
  }
  if (oversample.is_none()) return out;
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

std::vector<double> double_list(py::handle value, const char* what) {
  const py::array array = real_array(value, what);
  if (array.ndim() > 1) refuse(std::string(what) + " must be a number or a 1-D sequence");
  return doubles_of(array);
}

double double_step_of(double dt) {
  if (!std::isfinite(dt) || !(dt > 0)) {
    refuse("dt must be a finite number above 0, not " + text_of(dt));
  }
  return dt;
}

std::vector<double> double_dampings_of(py::handle damping) {
  std::vector<double> dampings = double_list(damping, "damping");
  if (dampings.empty()) refuse("damping is empty: give at least one damping factor");
  for (const double h : dampings) refuse_unless(companion::check_damping(h, text_of(h)));
  return dampings;
}

// None: the program's 500 periods as the decimals they name (0.01 ... 5.00 as float64).
std::vector<double> double_periods_of(py::handle periods) {
  if (periods.is_none()) return engine::decimal_program_periods();
  std::vector<double> list = double_list(periods, "periods");
  for (const double t : list) refuse_unless(companion::check_period(t, text_of(t), ""));
  return list;
}

std::vector<double> double_percentiles_of(py::handle value) {
  std::vector<double> percentiles = double_list(value, "percentiles");
  for (const double q : percentiles) {
    refuse_unless(companion::check_percentile(q, text_of(q), "percentile"));
  }
  return percentiles;
}

DoubleArray double_array(std::vector<py::ssize_t> shape) { return DoubleArray(std::move(shape)); }

DoubleArray double_array_of(const std::vector<double>& values) {
  DoubleArray array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

FloatArray float_array(std::vector<py::ssize_t> shape) { return FloatArray(std::move(shape)); }

// The shape (first, leading..., last) of a result over the series of an array.
std::vector<py::ssize_t> result_shape(py::ssize_t first, const std::vector<py::ssize_t>& leading,
                                      py::ssize_t last) {
  std::vector<py::ssize_t> shape{first};
  shape.insert(shape.end(), leading.begin(), leading.end());
  shape.push_back(last);
  return shape;
}

// How a computation of `tasks` independent tasks uses the processors: threads running tasks side
// by side, and the threads each task uses itself (0: one per processor). With a task for every
// processor the tasks run side by side, one thread each; with fewer, one after the other, each
// on every processor.
struct TaskThreads {
  int side_by_side = 1;
  int per_task = 0;
};

TaskThreads task_threads(std::size_t tasks) {
  const int processors = engine::available_processors();
  if (tasks >= static_cast<std::size_t>(processors)) return TaskThreads{processors, 1};
  return TaskThreads{1, 0};
}

FloatArray array_of(const std::vector<float>& values) {
  FloatArray array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

// ---- response spectra ----------------------------------------------------------------------

// float32 arrays for numerics="program", float64 for "double".
struct Spectra {
  py::array periods, dampings, sa, sv, sd, psa, psv;
  std::string numerics = "program";
  py::object oversample = py::none();
};

// The five arrays of a response_spectra result, shaped (dampings, ..., periods): one component
// (a 1-D acc) keeps its axis of 1.
template <class T>
struct SpectraArrays {
  using Array = py::array_t<T, py::array::c_style>;
  SpectraArrays(std::size_t dampings, const std::vector<py::ssize_t>& leading,
                std::size_t periods)
      : SpectraArrays(result_shape(static_cast<py::ssize_t>(dampings),
                                   leading.empty() ? std::vector<py::ssize_t>{1} : leading,
                                   static_cast<py::ssize_t>(periods))) {}
  explicit SpectraArrays(const std::vector<py::ssize_t>& shape)
      : sa(shape), sv(shape), sd(shape), psa(shape), psv(shape) {}

  // The result: these arrays, with the periods and dampings they hold the spectra at.
  Spectra spectra(py::array periods, py::array dampings, std::string numerics,
                  py::object oversample) const {
    return {std::move(periods), std::move(dampings), sa, sv, sd, psa, psv, std::move(numerics),
            std::move(oversample)};
  }

  Array sa, sv, sd, psa, psv;
};

// Places the rows of one sweep (one damping, up to three components from `first`) into the
// (dampings, components, periods) arrays.
class ArraySink final : public engine::RowSink {
 public:
  ArraySink(float* sa, float* sv, float* sd, std::size_t period_count, int components)
      : sa_(sa), sv_(sv), sd_(sd), period_count_(period_count), components_(components) {}

  void write_row(const engine::SpectrumRow& row) override {
    for (int c = 0; c < components_; ++c) {
      const std::size_t at = static_cast<std::size_t>(c) * period_count_ + row_;
      sa_[at] = row.sa[c];
      sv_[at] = row.sv[c];
      sd_[at] = row.sd[c];
    }
    ++row_;
  }

 private:
  float* sa_;
  float* sv_;
  float* sd_;
  std::size_t period_count_;
  int components_;
  std::size_t row_ = 0;
};

Spectra program_response_spectra(py::handle acc, double dt, py::handle damping,
                                 py::handle periods_arg) {
  const Samples samples = samples_of<float>(acc, "acc");
  const float step = step_of(dt);
  const std::vector<float> dampings = dampings_of(damping);
  const std::vector<float> periods = periods_of(periods_arg, step);

  SpectraArrays<float> arrays(dampings.size(), samples.leading, periods.size());
  float *const sa = arrays.sa.mutable_data(), *const sv = arrays.sv.mutable_data(),
               *const sd = arrays.sd.mutable_data(), *const psa = arrays.psa.mutable_data(),
               *const psv = arrays.psv.mutable_data();
  Spectra out = arrays.spectra(array_of(periods), array_of(dampings), "program", py::none());
  // The engine's record holds three components: the components are swept in groups of three,
  // one task per damping and group, all tasks over one block of periods at a time (signals are
  // looked for between blocks).
  const std::size_t groups = (samples.components + 2) / 3;
  const std::size_t tasks = dampings.size() * groups;
  const TaskThreads threads = task_threads(tasks);
  engine::FastSweepOptions options;
  options.threads = threads.per_task;
  const std::size_t block = periods_per_block(static_cast<double>(samples.count) *
                                              static_cast<double>(samples.components) *
                                              static_cast<double>(dampings.size()));
  in_blocks(periods.size(), block, [&](std::size_t from, std::size_t count) {
    engine::share_work(tasks, threads.side_by_side, [&](std::size_t task) {
      const std::size_t k = task / groups;
      const std::size_t first = task % groups * 3;
      const int group = static_cast<int>(std::min<std::size_t>(3, samples.components - first));
      engine::Record record;
      record.dt = step;
      record.nn = static_cast<std::int32_t>(samples.count);
      for (int g = 0; g < group; ++g) record.ddy[g] = samples.component(first + g);
      const std::size_t at = (k * samples.components + first) * periods.size() + from;
      ArraySink sink(sa + at, sv + at, sd + at, periods.size(), group);
      engine::sweep_spectra_fast(dampings[k], record,
                                 std::span<const float>(periods).subspan(from, count), sink,
                                 options);
    });
  });
  const std::size_t rows = dampings.size() * samples.components;
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t i = 0; i < periods.size(); ++i) {
      const std::size_t at = r * periods.size() + i;
      psa[at] = engine::pseudo_spectral_acceleration(periods[i], sd[at]);
      psv[at] = engine::pseudo_spectral_velocity(periods[i], sd[at]);
    }
  }
  return out;
}

// numerics="double": the double sweep, the series in groups of three as above.
Spectra double_response_spectra(py::handle acc, double dt, py::handle damping,
                                py::handle periods_arg, engine::Oversampling oversampling) {
  const SamplesOf<double> samples = samples_of<double>(acc, "acc");
  const double step = double_step_of(dt);
  const std::vector<double> dampings = double_dampings_of(damping);
  const std::vector<double> periods = double_periods_of(periods_arg);

  SpectraArrays<double> arrays(dampings.size(), samples.leading, periods.size());
  double *const sa = arrays.sa.mutable_data(), *const sv = arrays.sv.mutable_data(),
                *const sd = arrays.sd.mutable_data(), *const psa = arrays.psa.mutable_data(),
                *const psv = arrays.psv.mutable_data();
  {
    py::gil_scoped_release unlocked;
    const std::size_t groups = (samples.components + 2) / 3;
    const TaskThreads threads = task_threads(dampings.size() * groups);
    engine::DoubleSweepOptions options;
    options.threads = threads.per_task;
    options.oversampling = oversampling;
    engine::share_work(dampings.size() * groups, threads.side_by_side, [&](std::size_t task) {
      const std::size_t k = task / groups;
      const std::size_t first = task % groups * 3;
      const std::size_t group = std::min<std::size_t>(3, samples.components - first);
      engine::DoubleRecord record;
      record.dt = step;
      record.nn = static_cast<std::int64_t>(samples.count);
      for (std::size_t g = 0; g < group; ++g) record.ddy[g] = samples.component(first + g);
      const std::vector<engine::DoubleRow> rows =
          engine::sweep_spectra_double(dampings[k], record, periods, options);
      for (std::size_t g = 0; g < group; ++g) {
        const std::size_t at = (k * samples.components + first + g) * periods.size();
        for (std::size_t i = 0; i < periods.size(); ++i) {
          sa[at + i] = rows[i].sa[g];
          sv[at + i] = rows[i].sv[g];
          sd[at + i] = rows[i].sd[g];
          psa[at + i] = engine::double_pseudo_acceleration(periods[i], rows[i].sd[g]);
          psv[at + i] = engine::double_pseudo_velocity(periods[i], rows[i].sd[g]);
        }
      }
    });
  }
  return arrays.spectra(double_array_of(periods), double_array_of(dampings), "double",
                        oversample_name(oversampling));
}

Spectra response_spectra(py::handle acc, double dt, py::handle damping, py::handle periods,
                         const std::string& numerics_name, py::handle oversample) {
  const Numerics numerics = numerics_of(numerics_name, oversample);
  auto one = [&](py::handle series) {
    return numerics.in_double
               ? double_response_spectra(series, dt, damping, periods, numerics.oversampling)
               : program_response_spectra(series, dt, damping, periods);
  };
  const std::vector<py::array> ragged = python_module::ragged_components(acc);
  if (ragged.empty()) return one(acc);
  // Each component over all of its own samples, side by side along the components' axis.
  std::vector<Spectra> each;
  for (const py::array& component : ragged) each.push_back(one(component));
  const py::object concatenate = py::module_::import("numpy").attr("concatenate");
  auto joined = [&](py::array Spectra::*field) {
    py::list parts;
    for (const Spectra& spectra : each) parts.append(spectra.*field);
    return concatenate(parts, py::arg("axis") = 1).cast<py::array>();
  };
  Spectra out = each.front();
  for (py::array Spectra::*field : {&Spectra::sa, &Spectra::sv, &Spectra::sd, &Spectra::psa,
                                    &Spectra::psv}) {
    out.*field = joined(field);
  }
  return out;
}

// ---- RotD ----------------------------------------------------------------------------------

// float32 arrays and damping for numerics="program", float64 for "double".
struct Rotd {
  py::array periods, percentiles, psa;
  py::object sa;
  py::object damping;
  int angles = 0;
  std::string numerics = "program";
  py::object oversample = py::none();
};

// acc1 and acc2 must pair up: one shape (..., samples).
template <class T>
void check_pairs(const SamplesOf<T>& first, const SamplesOf<T>& second) {
  if (first.leading != second.leading) {
    refuse("acc1 and acc2 must have one shape (..., samples): a pair of horizontal components "
           "for each index of the leading dimensions; they are shaped " +
           shape_text(first.leading, first.count) + " and " +
           shape_text(second.leading, second.count));
  }
}

// The samples of each pair RotD takes: the shorter length of acc1 and acc2, with a UserWarning
// when they differ (the components of an agency's record may differ by a few samples).
template <class T>
std::size_t paired_length(const SamplesOf<T>& first, const SamplesOf<T>& second) {
  if (first.count == second.count) return first.count;
  const std::size_t shorter = std::min(first.count, second.count);
  const std::string message = "acc1 and acc2 hold " + std::to_string(first.count) + " and " +
                              std::to_string(second.count) + " samples: RotD over the first " +
                              std::to_string(shorter) + " samples of each";
  if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw py::error_already_set();
  return shorter;
}

void check_angles(int angles) {
  if (angles < 1 || angles > engine::kRotdMaxAngles) {
    refuse("angles must lie in 1 ... " + std::to_string(engine::kRotdMaxAngles) + ", not " +
           std::to_string(angles));
  }
}

// Gives `out` an sa array shaped `shape` when it is asked for; where its values go, or nullptr.
template <class T>
T* sa_array_for(Rotd& out, const std::vector<py::ssize_t>& shape, bool with_sa) {
  if (!with_sa) return nullptr;
  py::array_t<T, py::array::c_style> sa_array(shape);
  T* sa = sa_array.mutable_data();
  out.sa = std::move(sa_array);
  return sa;
}

// Where one pair's results go: its (percentiles, count) values of the periods from `from` on
// are copied into their places in the (percentiles, pairs, periods) arrays psa and sa (sa when
// not null).
template <class T>
struct PairPlaces {
  T* psa;
  T* sa;
  std::size_t percentiles, pairs, periods;

  void place(std::size_t pair, std::size_t from, std::size_t count,
             const std::vector<T>& pair_psa, const std::vector<T>& pair_sa) const {
    for (std::size_t q = 0; q < percentiles; ++q) {
      const std::size_t to = (q * pairs + pair) * periods + from;
      const auto at = static_cast<std::ptrdiff_t>(q * count);
      std::copy_n(pair_psa.begin() + at, count, psa + to);
      if (sa != nullptr) std::copy_n(pair_sa.begin() + at, count, sa + to);
    }
  }
};

void refuse_unless_all_ok(const std::vector<engine::RotdStatus>& statuses) {
  for (const engine::RotdStatus status : statuses) refuse_unless(companion::rotd_status(status));
}

Rotd double_rotd(py::handle acc1, py::handle acc2, double dt, double damping,
                 py::handle periods_arg, py::handle percentiles_arg, int angles, bool with_sa,
                 engine::Oversampling oversampling) {
  const SamplesOf<double> first = samples_of<double>(acc1, "acc1");
  const SamplesOf<double> second = samples_of<double>(acc2, "acc2");
  check_pairs(first, second);
  const std::size_t n = paired_length(first, second);
  const double step = double_step_of(dt);
  const double h = double_dampings_of(py::float_(damping))[0];
  const std::vector<double> periods = double_periods_of(periods_arg);
  const std::vector<double> percentiles = double_percentiles_of(percentiles_arg);
  check_angles(angles);

  const std::vector<py::ssize_t> shape = result_shape(
      static_cast<py::ssize_t>(percentiles.size()), first.leading,
      static_cast<py::ssize_t>(periods.size()));
  DoubleArray psa_array = double_array(shape);
  Rotd out{double_array_of(periods), double_array_of(percentiles), psa_array, py::none(),
           py::float_(h), angles, "double", oversample_name(oversampling)};
  const std::size_t pairs = first.components;
  const PairPlaces<double> places{psa_array.mutable_data(), sa_array_for<double>(out, shape, with_sa),
                                  percentiles.size(), pairs, periods.size()};
  std::vector<engine::RotdStatus> statuses(pairs, engine::RotdStatus::ok);
  {
    py::gil_scoped_release unlocked;
    const TaskThreads threads = task_threads(pairs);
    engine::RotdDoubleOptions options;
    options.angles = angles;
    options.threads = threads.per_task;
    options.oversampling = oversampling;
    const std::size_t size = percentiles.size() * periods.size();
    engine::share_work(pairs, threads.side_by_side, [&](std::size_t pair) {
      engine::DoubleRecord record;
      record.dt = step;
      record.nn = static_cast<std::int64_t>(n);
      record.ddy[0] = first.component(pair).first(n);
      record.ddy[1] = second.component(pair).first(n);
      std::vector<double> pair_psa(size), pair_sa(with_sa ? size : 0);
      statuses[pair] = engine::rotd_spectra_double(h, record, periods, percentiles, pair_psa,
                                                   pair_sa, options);
      places.place(pair, 0, periods.size(), pair_psa, pair_sa);
    });
  }
  refuse_unless_all_ok(statuses);
  return out;
}

Rotd program_rotd(py::handle acc1, py::handle acc2, double dt, double damping,
                  py::handle periods_arg, py::handle percentiles_arg, int angles, bool with_sa) {
  const Samples first = samples_of<float>(acc1, "acc1");
  const Samples second = samples_of<float>(acc2, "acc2");
  check_pairs(first, second);
  const std::size_t n = paired_length(first, second);
  const float step = step_of(dt);
  const float h = dampings_of(py::float_(damping))[0];
  const std::vector<float> periods = periods_of(periods_arg, step);
  const std::vector<float> percentiles = float_list(percentiles_arg, "percentiles");
  for (const float q : percentiles) {
    refuse_unless(companion::check_percentile(q, text_of(q), "percentile"));
  }
  check_angles(angles);

  // (percentiles, ..., periods): one task per pair, each writing its (percentiles, periods)
  // into its place.
  const std::vector<py::ssize_t> shape = result_shape(
      static_cast<py::ssize_t>(percentiles.size()), first.leading,
      static_cast<py::ssize_t>(periods.size()));
  FloatArray psa_array = float_array(shape);
  Rotd out{array_of(periods), array_of(percentiles), psa_array, py::none(), py::cast(h), angles};
  const std::size_t pairs = first.components;
  const PairPlaces<float> places{psa_array.mutable_data(), sa_array_for<float>(out, shape, with_sa),
                                 percentiles.size(), pairs, periods.size()};
  std::vector<engine::RotdStatus> statuses(pairs, engine::RotdStatus::ok);
  const TaskThreads threads = task_threads(pairs);
  engine::RotdOptions options;
  options.angles = angles;
  options.threads = threads.per_task;
  // Blocks of periods bound the time between checks for signals and the engine's per-angle
  // peaks (8 bytes an angle and period, for each pair under way).
  const double angle_count = static_cast<double>(angles);
  const std::size_t block = std::min(
      periods_per_block(static_cast<double>(n) * (2 + angle_count) *
                        static_cast<double>(pairs)),
      std::max<std::size_t>(1, static_cast<std::size_t>(
                                   kBlockAngleBytes / (8 * angle_count * threads.side_by_side))));
  in_blocks(periods.size(), block, [&](std::size_t from, std::size_t count) {
    engine::share_work(pairs, threads.side_by_side, [&](std::size_t pair) {
      if (statuses[pair] != engine::RotdStatus::ok) return;
      engine::Record record;
      record.dt = step;
      record.nn = static_cast<std::int32_t>(n);
      record.ddy[0] = first.component(pair).first(n);
      record.ddy[1] = second.component(pair).first(n);
      const std::size_t size = percentiles.size() * count;
      std::vector<float> pair_psa(size), pair_sa(with_sa ? size : 0);
      statuses[pair] = engine::rotd_spectra(
          h, record, std::span<const float>(periods).subspan(from, count), percentiles, pair_psa,
          pair_sa, options);
      places.place(pair, from, count, pair_psa, pair_sa);
    });
  });
  refuse_unless_all_ok(statuses);
  return out;
}

Rotd rotd(py::handle acc1, py::handle acc2, double dt, double damping, py::handle periods,
          py::handle percentiles, int angles, bool with_sa, const std::string& numerics_name,
          py::handle oversample) {
  const Numerics numerics = numerics_of(numerics_name, oversample);
  if (numerics.in_double) {
    return double_rotd(acc1, acc2, dt, damping, periods, percentiles, angles, with_sa,
                       numerics.oversampling);
  }
  return program_rotd(acc1, acc2, dt, damping, periods, percentiles, angles, with_sa);
}

// ---- records ------------------------------------------------------------------------------

// Text the readers made from a file's bytes or a file name: decoded as file names are, so that
// bytes that are not UTF-8 survive.
py::str file_text(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

py::list texts_of(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& text : texts) list.append(file_text(text));
  return list;
}

struct RecordResult {
  double dt = 0;         // the float32 step; with numerics="double", the step the file states
  double stated_dt = 0;  // the step the file states, to the nearest double
  std::string numerics;
  py::object components;  // (components, samples), or a list of 1-D arrays of their own lengths
  py::list names;
  py::object samples;     // an int, or a list of each component's count
  std::string format;
  std::string unit;
  py::list files;
  py::object time;
};

// The RecordError class, made when the module is loaded and kept for the process's life (never
// released: the interpreter may be gone when static objects are destroyed).
PyObject* record_error_type = nullptr;

[[noreturn]] void raise_problem(const base::Problem& problem) {
  const py::object error = py::handle(record_error_type)(
      file_text(problem.file), problem.line,
      file_text(problem.hint.empty() ? problem.message : problem.message + ": " + problem.hint));
  PyErr_SetObject(record_error_type, error.ptr());
  throw py::error_already_set();
}

formats::Format format_of(const std::string& name) {
  const base::Result<formats::Format> format = companion::read_format_name(name, "");
  if (format) return *format;
  std::string names;
  for (const formats::FormatRow& row : formats::format_rows()) {
    names += ", '" + std::string(row.name) + "'";
  }
  refuse("format must be one of 'auto'" + names + " or the older 'table' for 'program', not '" +
         name + "'");
}

// A unit argument: None, or a name of the table of units (formats/units.h).
const formats::AccelerationUnit* unit_of(py::handle unit, const char* what) {
  if (unit.is_none()) return nullptr;
  const formats::AccelerationUnit* found =
      py::isinstance<py::str>(unit) ? formats::find_unit(unit.cast<std::string>()) : nullptr;
  if (found == nullptr) {
    refuse(std::string(what) + " must be None or one of " + std::string(formats::kUnitNames) +
           ", not " + py::repr(unit).cast<std::string>());
  }
  return found;
}

RecordResult read_record(py::handle path, const std::string& format_name, py::handle dt,
                         py::handle unit, py::handle in_unit, const std::string& numerics) {
  const formats::Format format = format_of(format_name);
  const bool wide = numerics_of(numerics, py::none()).in_double;
  const float given_dt = dt.is_none() ? 0 : step_of_object(dt);
  const formats::UnitRequest units{unit_of(unit, "unit"), unit_of(in_unit, "in_unit"), "unit=",
                                   "in_unit="};
  const std::string argument =
      py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  base::Result<formats::Record> read = [&] {
    py::gil_scoped_release unlocked;
    return companion::read_named_record(argument, format, given_dt, units, wide);
  }();
  if (!read) raise_problem(read.problem());
  formats::Record& record = *read;

  RecordResult out;
  out.dt = wide ? record.stated_dt : record.dt;
  out.stated_dt = record.stated_dt;
  out.numerics = numerics;
  if (wide) {
    // The nearest double of each sample's text (its float, where the reader gives no text).
    for (formats::Component& component : record.components) {
      if (component.wide.size() != component.samples.size()) {
        component.wide.assign(component.samples.begin(), component.samples.end());
      }
    }
  }
  for (const formats::Component& component : record.components) {
    out.names.append(file_text(component.name));
  }
  if (record.one_length()) {
    const std::size_t n = record.shortest();
    const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(record.components.size()),
                                            static_cast<py::ssize_t>(n)};
    if (wide) {
      DoubleArray all(shape);
      double* at = all.mutable_data();
      for (const formats::Component& component : record.components) {
        at = std::copy(component.wide.begin(), component.wide.end(), at);
      }
      out.components = std::move(all);
    } else {
      FloatArray all = float_array(shape);
      float* at = all.mutable_data();
      for (const formats::Component& component : record.components) {
        at = std::copy(component.samples.begin(), component.samples.end(), at);
      }
      out.components = std::move(all);
    }
    out.samples = py::int_(n);
  } else {
    py::list arrays, counts;
    for (const formats::Component& component : record.components) {
      if (wide) {
        arrays.append(double_array_of(component.wide));
      } else {
        arrays.append(array_of(component.samples));
      }
      counts.append(component.samples.size());
    }
    out.components = std::move(arrays);
    out.samples = std::move(counts);
  }
  out.format = formats::format_name(record.format);
  out.unit = record.unit;
  out.files = texts_of(record.files);
  out.time = record.time.empty() ? py::object(py::none()) : py::object(array_of(record.time));
  return out;
}

// ---- the program's table ------------------------------------------------------------------

[[noreturn]] void raise_os_error(int error, const std::string& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, file_text(path).ptr());
  throw py::error_already_set();
}

// Writes all of `bytes` to the descriptor `fd`; 0, or the system's error number.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::atomic<unsigned long> g_temporary_count{0};

// Writes `bytes` as the file `path`, whole or not at all: into a temporary file of its folder
// (".spectra-table-PID-N.tmp", mode 0666 less the umask), renamed over `path` when whole, so
// that a full disk or a size limit leaves an older file as it was and no part. Only a regular
// file is replaced: a pipe or a character device is written directly, anything else (a folder)
// refused. A failure raises OSError (its subclass for the error) with the system's error and
// `path`, the temporary file removed.
void write_whole_file(const std::string& path, std::string_view bytes) {
  struct stat info;
  const bool exists = stat(path.c_str(), &info) == 0;
  int error = 0;
  if (exists && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
    {
      py::gil_scoped_release unlocked;
      const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      error = fd < 0 ? errno : write_all(fd, bytes);
      if (fd >= 0 && close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    }
    if (error != 0) raise_os_error(error, path);
    return;
  }
  if (exists && !S_ISREG(info.st_mode)) raise_os_error(S_ISDIR(info.st_mode) ? EISDIR : EEXIST, path);
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  char name[96];
  std::snprintf(name, sizeof name, ".spectra-table-%ld-%lu.tmp", static_cast<long>(getpid()),
                g_temporary_count.fetch_add(1));
  const std::string temporary = folder + name;
  {
    py::gil_scoped_release unlocked;
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = errno;
    } else {
      error = write_all(fd, bytes);
      if (close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
      if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
      if (error != 0) unlink(temporary.c_str());
    }
  }
  if (error != 0) raise_os_error(error, path);
}

// The table the program writes for one damping of a result: the 500 rows of its grid, the
// components 1, 2, 3 (a result of one or two leaves the others' columns 0), rendered by the
// program's own table writer.
void write_table(py::handle path, const Spectra& result, py::ssize_t damping_index) {
  if (result.numerics != "program") {
    refuse("the program's table holds the program's float32 numbers: this result was computed "
           "with numerics='" + result.numerics + "' (write its float64 arrays yourself, e.g. "
           "with numpy.savetxt)");
  }
  const std::span<const float> grid = engine::sweep_periods();
  if (result.sa.ndim() != 3) {
    refuse("the program's table holds the spectra of one record: this result is shaped " +
           dims_text(std::vector<py::ssize_t>(result.sa.shape(),
                                              result.sa.shape() + result.sa.ndim())) +
           " (give write_table the spectra of a 1-D or 2-D acc)");
  }
  const py::ssize_t dampings = result.sa.shape(0);
  const py::ssize_t components = result.sa.shape(1);
  const py::ssize_t periods = result.sa.shape(2);
  const float* period = FloatArray(result.periods).data();
  const FloatArray sa = result.sa, sv = result.sv, sd = result.sd;  // views of float32 arrays
  if (periods != static_cast<py::ssize_t>(grid.size()) ||
      !std::equal(grid.begin(), grid.end(), period,
                  [](float a, float b) { return std::bit_cast<std::uint32_t>(a) ==
                                                std::bit_cast<std::uint32_t>(b); })) {
    refuse("the program's table holds the program's 500 periods: this result has other periods "
           "(give response_spectra periods=None)");
  }
  if (components > 3) {
    refuse("the program's table holds three components: this result has " +
           std::to_string(components) + " (give write_table the spectra of three at most)");
  }
  if (damping_index < -dampings || damping_index >= dampings) {
    throw py::index_error("damping_index " + std::to_string(damping_index) +
                          " is out of range for " + std::to_string(dampings) + " dampings");
  }
  const py::ssize_t k = damping_index < 0 ? damping_index + dampings : damping_index;

  std::vector<engine::SpectrumRow> rows(grid.size());
  for (py::ssize_t i = 0; i < periods; ++i) {
    engine::SpectrumRow& row = rows[static_cast<std::size_t>(i)];
    row.period = period[i];
    for (py::ssize_t c = 0; c < components; ++c) {
      row.sa[c] = sa.at(k, c, i);
      row.sv[c] = sv.at(k, c, i);
      row.sd[c] = sd.at(k, c, i);
    }
  }
  std::string table;
  {
    py::gil_scoped_release unlocked;
    table = companion::table_text(rows);
  }
  write_whole_file(py::module_::import("os").attr("fsencode")(path).cast<std::string>(), table);
}

}  // namespace

// The fields every sweep's result has: the periods, and how it was computed.
template <class Result>
py::class_<Result>& def_sweep_fields(py::class_<Result>& result_class) {
  return result_class.def_readonly("periods", &Result::periods, "oscillator periods in s")
      .def_readonly("numerics", &Result::numerics, "'program' (float32) or 'double' (float64)")
      .def_readonly("oversample", &Result::oversample, "None or 'auto'");
}

PYBIND11_MODULE(_core, m) {
  // numpy's interface is looked up once, into a static guarded while numpy is imported: done
  // here, so that no thread is ever inside that guard when another forks.
  FloatArray warm_up(0);
  m.doc() =
      "Elastic response spectra of ground-motion records, computed by the spectra program's "
      "engine: the same float32 values, bit for bit, as the program's table.";

  py::class_<Spectra> spectra_class(
      m, "Spectra",
      "Response spectra: float32 arrays shaped (dampings, ..., periods), the ... being acc's "
      "leading dimensions (components for a 2-D acc, 1 for a 1-D).");
  def_sweep_fields(spectra_class)
      .def_readonly("dampings", &Spectra::dampings, "damping factors")
      .def_readonly("sa", &Spectra::sa, "peak absolute acceleration (the record's unit)")
      .def_readonly("sv", &Spectra::sv, "peak relative velocity (unit x s)")
      .def_readonly("sd", &Spectra::sd, "peak relative displacement (unit x s^2)")
      .def_readonly("psa", &Spectra::psa, "pseudo-spectral acceleration omega^2 * sd")
      .def_readonly("psv", &Spectra::psv, "pseudo-spectral velocity omega * sd")
      .def("__repr__", [](const Spectra& s) {
        const std::vector<py::ssize_t> middle = middle_dims(s.sa);
        return "<spectra.Spectra dampings=" + std::to_string(s.sa.shape(0)) +
               (middle.size() == 1 ? " components=" + std::to_string(middle[0])
                                   : " series=" + dims_text(middle)) +
               " periods=" + std::to_string(s.sa.shape(s.sa.ndim() - 1)) + ">";
      });

  py::class_<Rotd> rotd_class(
      m, "RotD",
      "RotD spectra: float32 arrays shaped (percentiles, ..., periods), the ... being the leading "
      "dimensions of acc1 and acc2 (none for 1-D components).");
  def_sweep_fields(rotd_class)
      .def_readonly("percentiles", &Rotd::percentiles, "the percentiles")
      .def_readonly("psa", &Rotd::psa, "RotD of the pseudo-spectral acceleration")
      .def_readonly("sa", &Rotd::sa, "RotD of the peak absolute acceleration, or None")
      .def_readonly("damping", &Rotd::damping,
                    "the damping factor (its float32 value with numerics='program')")
      .def_readonly("angles", &Rotd::angles, "the number of angles k*180/angles degrees")
      .def("__repr__", [](const Rotd& r) {
        const std::vector<py::ssize_t> middle = middle_dims(r.psa);
        return "<spectra.RotD percentiles=" + std::to_string(r.psa.shape(0)) +
               (middle.empty() ? "" : " pairs=" + dims_text(middle)) +
               " periods=" + std::to_string(r.psa.shape(r.psa.ndim() - 1)) + ">";
      });

  // A problem of a record file: a ValueError whose text is "FILE:LINE: message" ("FILE: message"
  // for the file as a whole), with the parts as attributes.
  py::dict scope;
  scope["__name__"] = "spectra";
  scope["__builtins__"] = py::module_::import("builtins");
  py::exec(R"(
class RecordError(ValueError):
    """A problem of a record file: str(error) is "FILE:LINE: message" ("FILE: message" when it
    concerns the file as a whole); the parts are the attributes file, line (1-based, 0 for the
    whole file) and message."""

    def __init__(self, file, line, message):
        super().__init__(f"{file}:{line}: {message}" if line > 0 else f"{file}: {message}")
        self.file = file
        self.line = line
        self.message = message

    def __reduce__(self):
        return (type(self), (self.file, self.line, self.message))
)",
           scope);
  record_error_type = py::object(scope["RecordError"]).release().ptr();
  m.attr("RecordError") = py::handle(record_error_type);

  py::class_<RecordResult>(m, "Record", "A ground-motion record read from its files.")
      .def_readonly("dt", &RecordResult::dt,
                    "the sampling interval in s: its float32 value; with numerics='double', "
                    "stated_dt")
      .def_readonly("stated_dt", &RecordResult::stated_dt,
                    "the sampling interval as the file states it, to the nearest float64")
      .def_readonly("numerics", &RecordResult::numerics, "'program' or 'double', as read")
      .def_readonly("components", &RecordResult::components,
                    "the accelerations, float32, shaped (components, samples); for components "
                    "of different lengths, a list of 1-D arrays, each all of its samples")
      .def_readonly("names", &RecordResult::names, "the components' names")
      .def_readonly("samples", &RecordResult::samples,
                    "samples per component (an int), or a list of each component's count when "
                    "they differ")
      .def_readonly("format", &RecordResult::format,
                    "the format read, a name of the format argument: 'program' (the program's "
                    "own), 'at2', 'knet', 'columns', 'esm', ...")
      .def_readonly("unit", &RecordResult::unit,
                    "the unit the samples are in: 'g', 'm/s2', 'cm/s2' or 'mm/s2' (unit= "
                    "when given, else the files', else in_unit=), '' when none is known")
      .def_readonly("files", &RecordResult::files, "the component files read, in order")
      .def_readonly("time", &RecordResult::time, "the file's time column (float32), or None")
      .def("__repr__", [](const RecordResult& r) {
        return "<spectra.Record format=" + r.format + " components=" +
               std::to_string(r.names.size()) + " samples=" +
               py::str(r.samples).cast<std::string>() + ">";
      });

  // The formats' names in the documentation come from the format table.
  static const std::string read_record_doc = [] {
    std::string names;
    for (const formats::FormatRow& row : formats::format_rows()) {
      names += ", '" + std::string(row.name) + "'";
    }
    return R"(Reads a ground-motion record.

path: a file (str or path-like); "A+B+C" joins up to three one-component files; a K-NET or
     KiK-net base name without extension stands for its three files; "FILE@2,1,3" picks
     channels of a file holding several, by their places in it.
format: 'auto' (detected from the content))" +
           names + R"( ('table' is an older name of 'program').
dt: the step in s for a columns file without a time column (None: the first column is the time).
)" +
           docstring_entry(
               "unit: ",
               "None (the samples as the files give them) or the unit to convert them into: " +
                   std::string(companion::kUnitChoicesWording) + "; " +
                   std::string(companion::kUnitConversionWording) +
                   " (the float32 nearest it; spectra-batch --unit converts alike).") +
           docstring_entry("in_unit: ", std::string(companion::kInUnitWording) +
                                            ". With unit= and no unit known, RecordError.") +
           docstring_entry("numerics: ",
                           "'program' (the default): the samples float32, the program's values; "
                           "'double': for response_spectra(..., numerics='double'), each sample "
                           "the float64 nearest its text (its exact value for K-NET's counts "
                           "times the scale factor, within a float64's rounding) and dt the step "
                           "as the file states it (stated_dt).") +
           R"(Components of different lengths (of one step) are read each whole: components is then a list
of 1-D arrays. Returns a Record; a problem with the files raises RecordError.)";
  }();
  m.def("read_record", &read_record, py::arg("path"), py::arg("format") = "auto",
        py::arg("dt") = py::none(), py::arg("unit") = py::none(), py::arg("in_unit") = py::none(),
        py::arg("numerics") = "program", read_record_doc.c_str());

  {
    py::list names;
    for (const formats::AccelerationUnit& unit : formats::kAccelerationUnits) {
      names.append(py::str(std::string(unit.name)));
      if (unit.name == formats::kUnitCentimetre) names.append(py::str(std::string(formats::kGal)));
    }
    m.attr("UNITS") = py::tuple(names);  // the names unit= and in_unit= take
  }

  m.def("write_table", &write_table, py::arg("path"), py::arg("result"),
        py::arg("damping_index") = 0,
        R"(Writes the program's table file for one damping of a response_spectra result.

The bytes are those the program writes for the same samples and damping (its header, 500 rows,
CR LF line ends), rendered by the program's own table writer. The result must be on the
program's 500 periods (periods=None) and hold at most three components (the columns of missing
ones are 0). damping_index picks the damping (negative indices count from the end).)");

  m.def("program_periods",
        [] {
          const std::span<const float> grid = engine::sweep_periods();
          return array_of(std::vector<float>(grid.begin(), grid.end()));
        },
        "The program's 500 periods 0.01 s ... 5.00 s (float32), the default grid.");

  static const std::string response_spectra_doc =
      R"(Response spectra of one or more acceleration components.

acc: an array shaped (..., samples) of any integer or float dtype, taken as float32 (each value
     rounded once): 1-D (one component), 2-D (components x samples), or more dimensions
     (records x components x samples, ...); every series is swept alike, on every core. A list
     of 1-D arrays of different lengths (a Record's components of different lengths) is swept
     each over all of its own samples, the results side by side as for 2-D.
dt: the sampling interval in s (> 0, finite as a float32).
)" +
      docstring_entry("damping: ", "a damping or a sequence of them, each " +
                                       std::string(companion::kDampingWording) + " (as float32).") +
      docstring_entry("periods: ", "None for " + std::string(companion::kProgramPeriodsWording) +
                                       ", or a 1-D sequence of periods in s (> 0, finite), taken "
                                       "as float32.") +
      docstring_entry(
          "numerics: ",
          "'program' (the default): " + std::string(companion::kProgramNumericsWording) +
              ", float32 in and out. 'double': " + std::string(companion::kDoubleNumericsWording) +
              "; acc, dt, damping and periods taken as float64, the default periods "
              "as the decimals 0.01 ... 5.00; float64 results.") +
      docstring_entry("oversample: ",
                      "None (the default): peaks at the samples. 'auto' "
                      "(numerics='double' only): " +
                          std::string(companion::kOversamplingWording) + ".") +
      R"(Returns a Spectra whose sa, sv, sd, psa, psv are arrays shaped (dampings, ..., periods): acc's
leading dimensions (1 for a 1-D acc) between.)";
  m.def("response_spectra", &response_spectra, py::arg("acc"), py::arg("dt"),
        py::arg("damping") = 0.05, py::arg("periods") = py::none(),
        py::arg("numerics") = "program", py::arg("oversample") = py::none(),
        response_spectra_doc.c_str());

  static const std::string rotd_doc =
      R"(Orientation-independent spectra (RotD) of a horizontal pair.

acc1, acc2: the two horizontal components, arrays of one shape (..., samples) (float32): 1-D
     for one pair, more dimensions for many pairs (the same index in both), on every core. Of
     different sample counts (an agency's components may differ by a few), each pair is taken
     over the shorter count, with a UserWarning that says so.
dt, damping, periods: as for response_spectra (one damping).
)" +
      docstring_entry("percentiles: ",
                      "a sequence of " + std::string(companion::kPercentilesWording) + ".") +
      R"(angles: N, the angles k*180/N degrees for k = 0 ... N-1.
sa: also the RotD of the peak absolute acceleration.
numerics, oversample: as for response_spectra ('double': the directions, rotated responses and
     percentiles in float64 too).
Returns a RotD whose psa (and sa) are arrays shaped (percentiles, ..., periods): the leading
dimensions of acc1 and acc2 between (none for 1-D components).)";
  m.def("rotd", &rotd, py::arg("acc1"), py::arg("acc2"), py::arg("dt"), py::arg("damping") = 0.05,
        py::arg("periods") = py::none(), py::arg("percentiles") = py::make_tuple(50, 100),
        py::arg("angles") = engine::kRotdAngles, py::arg("sa") = false,
        py::arg("numerics") = "program", py::arg("oversample") = py::none(), rotd_doc.c_str());

  bind_measures(m);
  bind_processing(m);
  bind_design(m);
}
