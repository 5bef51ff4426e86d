// The module's intensity measures and Fourier amplitude spectra (measures/): textbook values in
// double precision of numpy arrays of any shape (..., samples), one result per component, each a
// companion request (companion/computation.h): on every core, the interpreter's lock released,
// Ctrl-C heard between blocks.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "companion/computation.h"
#include "measures/dft.h"
#include "measures/fourier.h"
#include "measures/intensity.h"
#include "measures/units.h"
#include "python/convert.h"
#include "python/module_parts.h"
#include "python/ragged.h"

namespace python_module {

namespace {

// Samples of any shape (..., samples) as float64 in C order: one row of `count` per component.
SamplesOf<double> components_of(py::handle acc) {
  const py::array array = real_array(acc, "acc");
  if (array.ndim() == 0) refuse("acc must have a samples axis: shaped (..., samples), not a number");
  SamplesOf<double> out;
  out.components = 1;
  // Every axis but the last counts components: shape (2, 3, 1000) gives leading {2, 3}, 6
  // components and a count of 1000. A 1-D array skips the loop and keeps components at 1 with no
  // leading axes, so its results come out 0-d. A leading axis of length 0 gives 0 components.
  for (py::ssize_t axis = 0; axis + 1 < array.ndim(); ++axis) {
    out.leading.push_back(array.shape(axis));
    out.components *= static_cast<std::size_t>(array.shape(axis));
  }
  out.count = static_cast<std::size_t>(array.shape(array.ndim() - 1));
  out.values = values_as<double>(array);
  return out;
}

double measures_step_of(double dt) {
  // Writing the test as !(dt > 0) refuses zero and negative steps alike, while isfinite catches
  // NaN and infinity. The step comes back unchanged, so callers can validate it inside an
  // expression.
  if (!std::isfinite(dt) || !(dt > 0)) refuse("dt must be a finite number above 0 (s), not " + text_of(dt));
  return dt;
}

// ---- intensity measures --------------------------------------------------------------------

constexpr const char* kUnitChoices = "'g', 'm/s2', 'cm/s2', 'gal' or 'mm/s2'";

// One array per measure, all of the same shape. The unit is kept as the caller gave it because the
// Python properties `arias` and `units` consult it on access.
struct Measures {
  DoubleArray pga, pgv, pgd, arias, cav, d5_75, d5_95;
  std::optional<std::string> unit;
};

// Declared ahead because the two functions call each other: this one hands ragged input to
// ragged_measures, which calls back once per component.
Measures intensity_measures(py::handle acc, double dt, std::optional<std::string> unit);

// The measures of a record's components of different lengths, each over all of its samples:
// fields shaped (components,).
Measures ragged_measures(const std::vector<py::array>& components, double dt,
                         const std::optional<std::string>& unit) {
  // One Python list per measure. Index f must mean the same measure in `fields`, `each` and
  // `joined`, so a change of order in one needs the same change in the others.
  py::list fields[7];
  Measures out;
  for (const py::array& component : components) {
    // Each pass replaces `out`, but the arrays already appended stay alive through the references
    // held by the lists. The step and unit are checked again in every call.
    out = intensity_measures(component, dt, unit);
    const DoubleArray* each[] = {&out.pga, &out.pgv, &out.pgd, &out.arias, &out.cav, &out.d5_75,
                                 &out.d5_95};
    for (std::size_t f = 0; f < std::size(fields); ++f) fields[f].append(*each[f]);
  }
  // The last component's result is reused as the container: its arrays are replaced by the joined
  // ones, and its unit is already right because every call was given the same one.
  DoubleArray* joined[] = {&out.pga, &out.pgv, &out.pgd, &out.arias, &out.cav, &out.d5_75,
                           &out.d5_95};
  for (std::size_t f = 0; f < std::size(fields); ++f) {
    *joined[f] = stacked(fields[f]).cast<DoubleArray>();
  }
  return out;
}

Measures intensity_measures(py::handle acc, double dt, std::optional<std::string> unit) {
  // Ragged input has to be split off first, since components_of needs one rectangular array. An
  // empty vector means that the ordinary path applies.
  if (const std::vector<py::array> ragged = ragged_components(acc); !ragged.empty()) {
    return ragged_measures(ragged, dt, unit);
  }
  const SamplesOf<double> samples = components_of(acc);
  const double step = measures_step_of(dt);
  // Stays 0 when no unit was given and goes into the request that way. A unit that was given must
  // convert to a factor above 0, so an unrecognised name cannot pass as a missing unit.
  double si = 0;
  if (unit) {
    si = measures::metres_per_second_squared(*unit);
    if (!(si > 0)) refuse("unit must be one of " + std::string(kUnitChoices) + " or None, not '" + *unit + "'");
  }
  // Results go into plain C++ structs, one per component, so the work done with the interpreter's
  // lock released touches no Python object. The numpy arrays are made only after run_released has
  // returned.
  std::vector<measures::IntensityMeasures> values(samples.components);
  const companion::MeasuresRequest request{samples.series(), step, si};
  run_released([&](const companion::StopHook& stop) {
    return companion::intensity_measures(request, values, stop);
  });
  Measures out{DoubleArray(samples.leading), DoubleArray(samples.leading),
               DoubleArray(samples.leading), DoubleArray(samples.leading),
               DoubleArray(samples.leading), DoubleArray(samples.leading),
               DoubleArray(samples.leading), unit};
  // The order here must match `each` in the loop below. The new arrays are contiguous in C order,
  // so the flat index c addresses the component directly: with leading axes {2, 3}, c = 4 is
  // element [1, 1].
  double* fields[] = {out.pga.mutable_data(), out.pgv.mutable_data(), out.pgd.mutable_data(),
                      out.arias.mutable_data(), out.cav.mutable_data(),
                      out.d5_75.mutable_data(), out.d5_95.mutable_data()};
  for (std::size_t c = 0; c < values.size(); ++c) {
    const measures::IntensityMeasures& m = values[c];
    // An Arias intensity that was not computed is stored as NaN. Without a unit Python does not
    // see it, because the `arias` property refuses first.
    const double each[] = {m.pga, m.pgv, m.pgd, m.arias.value_or(NAN), m.cav, m.d5_75, m.d5_95};
    for (std::size_t f = 0; f < std::size(fields); ++f) fields[f][c] = each[f];
  }
  return out;
}

// ---- Fourier amplitude spectra -------------------------------------------------------------

struct Fourier {
  // The frequencies are one list shared by all components, and the last axis of amplitude runs
  // along it.
  DoubleArray frequencies, amplitude;
  std::optional<double> smoothing;
};

// The frequencies to smooth `samples` at: the defaults for None, else a number or 1-D sequence of
// finite frequencies above 0.
std::vector<double> centres_of(py::handle frequencies, std::size_t samples, double dt) {
  if (frequencies.is_none()) {
    // The default frequencies need room between their lowest value and Nyquist. A dt of 0.01 s has
    // its Nyquist at 50 Hz and passes; a dt of 5 s has it at 0.1 Hz and is refused. The division
    // relies on callers having checked dt already.
    if (!(1 / (2 * dt) > measures::kDefaultLowestFrequency)) {
      refuse("dt " + text_of(dt) + " s puts the Nyquist frequency at or below 0.1 Hz, where the "
             "default frequencies start: give frequencies");
    }
    return measures::default_smoothing_frequencies(samples, dt);
  }
  // ensure returns a null array instead of raising when the conversion fails, so one refusal
  // covers both bad types and too many axes. A single number becomes a 0-d array of size 1, hence
  // a list of one; c_style makes the plain pointer range below valid.
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(frequencies);
  if (!array || array.ndim() > 1) refuse("frequencies must be a number or a 1-D sequence of frequencies in Hz");
  std::vector<double> list(array.data(), array.data() + array.size());
  for (double f : list) {
    if (!std::isfinite(f) || !(f > 0)) refuse("frequencies must be finite and above 0 (Hz), not " + text_of(f));
  }
  return list;
}

Fourier fourier_spectrum(py::handle acc, double dt, py::handle frequencies,
                         std::optional<double> smoothing) {
  if (const std::vector<py::array> ragged = ragged_components(acc); !ragged.empty()) {
    // Each component over all of its samples, smoothed at the same frequencies.
    if (!smoothing) {
      // Raw frequencies are spaced 1/(N*dt) apart: at dt = 0.01 s, 1000 samples give steps of 0.1
      // Hz and 2000 samples give 0.05 Hz, so the amplitudes could not share one frequency axis.
      refuse("components of different lengths have the transform's frequencies j/(N*dt) of "
             "their own: give a smoothing bandwidth, or each component alone");
    }
    py::list amplitudes;
    Fourier out;
    // The defaults are the shortest component's, which every component has amplitudes at.
    std::size_t shortest = static_cast<std::size_t>(ragged[0].size());
    for (const py::array& component : ragged) {
      shortest = std::min(shortest, static_cast<std::size_t>(component.size()));
    }
    // The defaults are fixed once here; passing None on would let each component choose its own
    // from its own length. The step is checked at this point because centres_of divides by it
    // before any recursive call could check it. Frequencies given by the caller, or None when the
    // shortest component has fewer than 2 samples, go on untouched.
    const py::object at =
        frequencies.is_none() && shortest >= 2
            ? py::object(py::cast(centres_of(frequencies, shortest, measures_step_of(dt))))
            : py::reinterpret_borrow<py::object>(frequencies);
    for (const py::array& component : ragged) {
      out = fourier_spectrum(component, dt, at, smoothing);
      amplitudes.append(out.amplitude);
    }
    // Stacking turns the separate spectra into (components, frequencies). The frequencies and
    // smoothing left in `out` by the last call serve for all, since each call got the same `at`.
    out.amplitude = stacked(amplitudes).cast<DoubleArray>();
    return out;
  }
  // Ragged input reaches this check too, through the recursive calls. pybind11 turns the exception
  // into a Python RuntimeError.
  if (!measures::dft_available()) {
    throw std::runtime_error(
        "this build of spectra has no Fourier transform (it was configured without Debian's "
        "libkissfft-dev): fourier_spectrum is not available");
  }
  const SamplesOf<double> samples = components_of(acc);
  const double step = measures_step_of(dt);
  if (smoothing && (!std::isfinite(*smoothing) || !(*smoothing > 0))) {
    refuse("smoothing must be the Konno-Ohmachi bandwidth b, finite and above 0 (40 is usual), or "
           "None for the raw amplitudes, not " + text_of(*smoothing));
  }
  if (!smoothing && !frequencies.is_none()) {
    refuse("frequencies are the transform's own j/(N*dt) without smoothing: give a smoothing "
           "bandwidth to evaluate at frequencies, or frequencies=None");
  }
  // With smoothing the spectrum is evaluated at the requested or default frequencies; without it,
  // at the transform's own. For 1000 samples at 0.01 s those run from 0.1 to 50 Hz in 500 steps.
  const std::vector<double> centres = smoothing ? centres_of(frequencies, samples.count, step)
                                                : measures::dft_frequencies(samples.count, step);
  // The range check counts only for smoothed spectra of at least 2 samples; raw frequencies come
  // from the transform itself and need none.
  if (const std::string why = measures::frequency_problem(centres, samples.count, step);
      smoothing && samples.count >= 2 && !why.empty()) {
    refuse("frequencies: " + why + ": give frequencies within that range");
  }
  // The samples axis is replaced by a frequency axis: (3, 2000) smoothed at 100 frequencies gives
  // (3, 100).
  std::vector<py::ssize_t> shape = samples.leading;
  shape.push_back(static_cast<py::ssize_t>(centres.size()));
  // Unlike in intensity_measures, the result array is allocated before the lock is released,
  // because the computation writes its amplitudes straight into it.
  Fourier out{array_of(centres), DoubleArray(shape), smoothing};
  const companion::FourierRequest request{samples.series(), step, smoothing, centres};
  run_released([&](const companion::StopHook& stop) {
    return companion::fourier_spectra(request, values_of(out.amplitude), stop);
  });
  return out;
}

}  // namespace

void bind_measures(py::module_& m) {
  // The classes are registered before the functions that return them, so that pybind11 can show
  // their Python names in the function signatures.
  py::class_<Measures>(m, "IntensityMeasures",
                       "Intensity measures: float64 arrays shaped like acc without its samples axis "
                       "(0-d for one component).")
      .def_readonly("pga", &Measures::pga, "peak ground acceleration max |a| (the samples' unit)")
      .def_readonly("pgv", &Measures::pgv, "peak ground velocity, from rest (unit x s)")
      .def_readonly("pgd", &Measures::pgd, "peak ground displacement, from rest (unit x s^2)")
      .def_property_readonly(
          "arias",
          [](const Measures& r) {
            // The unit is demanded on access and not when computing, so a call without one still
            // yields the other measures.
            if (!r.unit) {
              refuse("arias needs the unit of the samples: call intensity_measures(acc, dt, "
                     "unit=...) with unit " + std::string(kUnitChoices));
            }
            return r.arias;
          },
          "Arias intensity pi/(2g) * integral of a^2 dt in m/s (needs unit)")
      .def_readonly("cav", &Measures::cav, "cumulative absolute velocity, integral of |a| dt (unit x s)")
      .def_readonly("d5_75", &Measures::d5_75, "significant duration 5-75 % of the Husid curve (s)")
      .def_readonly("d5_95", &Measures::d5_95, "significant duration 5-95 % of the Husid curve (s)")
      .def_readonly("unit", &Measures::unit, "the samples' unit as given, or None")
      .def_property_readonly(
          "units",
          [](const Measures& r) {
            // Built afresh on each access, so changing the returned dict does not affect the
            // result object.
            py::dict units;
            for (measures::Measure measure : measures::kMeasures) {
              const std::string unit = measures::measure_unit(measure, r.unit.value_or(""));
              units[py::str(std::string(measures::measure_name(measure)))] =
                  unit.empty() ? py::object(py::none()) : py::object(py::str(unit));
            }
            return units;
          },
          "the unit of each measure by name (None where the samples' unit is not known)")
      .def("__repr__", [](const Measures& r) {
        // The shape goes through a Python tuple to print as Python writes it: (2, 3), (4,) or ()
        // for one component.
        return "<spectra.IntensityMeasures shape=" + py::repr(py::tuple(py::cast(std::vector<py::ssize_t>(
            r.pga.shape(), r.pga.shape() + r.pga.ndim())))).cast<std::string>() +
               " unit=" + (r.unit ? "'" + *r.unit + "'" : std::string("None")) + ">";
      });

  py::class_<Fourier>(m, "FourierSpectrum",
                      "A Fourier amplitude spectrum: amplitude (float64) shaped (..., frequencies).")
      .def_readonly("frequencies", &Fourier::frequencies, "the frequencies in Hz, float64")
      .def_readonly("amplitude", &Fourier::amplitude,
                    "dt * |DFT| at the frequencies, smoothed or raw (unit x s)")
      .def_readonly("smoothing", &Fourier::smoothing, "the Konno-Ohmachi bandwidth b, or None (raw)")
      .def("__repr__", [](const Fourier& r) {
        return "<spectra.FourierSpectrum frequencies=" + std::to_string(r.frequencies.size()) +
               " smoothing=" + (r.smoothing ? text_of(*r.smoothing) : std::string("None")) + ">";
      });

  // acc is taken as a bare handle, so pybind11 passes any object through unconverted; lists of
  // unequal arrays and unsuitable types are dealt with by the function itself.
  m.def("intensity_measures", &intensity_measures, py::arg("acc"), py::arg("dt"),
        py::arg("unit") = py::none(),
        R"(Intensity measures of acceleration records, exact for the acceleration that runs linearly
between the samples, from rest, without baseline correction, in float64.

acc: array of any integer or float dtype shaped (..., samples), taken as float64; or a list of
     1-D arrays of different lengths (a Record's components), each over all of its samples.
dt: the sampling interval in s (> 0).
unit: the samples' unit, 'g', 'm/s2', 'cm/s2' (or 'gal') or 'mm/s2'; Arias intensity needs it.
Returns an IntensityMeasures with pga, pgv, pgd, arias, cav, d5_75, d5_95 shaped acc.shape[:-1].)");

  // Leaving smoothing out gives a smoothed spectrum; raw amplitudes need an explicit None, and
  // then frequencies must stay None as well.
  m.def("fourier_spectrum", &fourier_spectrum, py::arg("acc"), py::arg("dt"),
        py::arg("frequencies") = py::none(), py::arg("smoothing") = measures::kDefaultBandwidth,
        R"(Fourier amplitude spectra dt*|sum_k a_k exp(-2 pi i j k/N)| at f_j = j/(N dt), j = 1 ... N/2
(N the samples, no padding), smoothed with the Konno-Ohmachi window of bandwidth b = smoothing.

acc: array shaped (..., samples), taken as float64; or a list of 1-D arrays of different
     lengths (a Record's components), each over all of its samples (smoothed only).
dt: the sampling interval in s (> 0).
frequencies: where to evaluate the smoothed spectrum, in Hz (> 0); None: 100 frequencies evenly
     spaced in log from 0.1 Hz to the Nyquist frequency 1/(2 dt).
smoothing: the bandwidth b (40 by default), or None for the raw amplitudes at f_j.
Returns a FourierSpectrum: frequencies, and amplitude shaped (..., frequencies).)");
}

}  // namespace python_module
