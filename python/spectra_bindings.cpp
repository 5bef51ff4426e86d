// response_spectra: the arguments as a companion request in the numerics asked for, the results
// as arrays shaped (dampings, ..., periods).
#include "python/spectra_bindings.h"

#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "companion/computation.h"
#include "companion/parameters.h"
#include "engine/spectrum_sweep.h"
#include "python/convert.h"
#include "python/ragged.h"

namespace python_module {

namespace {

// The spectra of the series of one array, in precision T.
template <class T>
Spectra spectra_in(py::handle acc, double dt, py::handle damping, py::handle periods_arg,
                   engine::Oversampling oversampling) {
  // The float instantiation rounds the samples to float32 here, and the double one keeps them in
  // float64; from here on everything is in T.
  const SamplesOf<T> samples = samples_of<T>(acc, "acc");
  // As in rotd, T's size picks the reader of dt, so a double run's step is not rounded to float32.
  const T step = sizeof(T) == sizeof(float) ? static_cast<T>(step_of(dt))
                                            : static_cast<T>(double_step_of(dt));
  const std::vector<T> dampings = dampings_of<T>(damping);
  // The step is passed as a T, so the periods are read in the same precision as the samples.
  const std::vector<T> periods = periods_of(periods_arg, step);

  // One component (a 1-D acc) keeps its axis of 1.
  const std::vector<py::ssize_t> shape = result_shape(
      static_cast<py::ssize_t>(dampings.size()),
      samples.leading.empty() ? std::vector<py::ssize_t>{1} : samples.leading,
      static_cast<py::ssize_t>(periods.size()));
  // Five separate arrays of one shape: a 1-D acc with one damping and 500 periods gives (1, 1,
  // 500) each.
  ArrayOf<T> sa(shape), sv(shape), sd(shape), psa(shape), psv(shape);
  const companion::SpectraRequest<T> request{samples.series(), step, dampings, periods,
                                             oversampling};
  // The spans are matched by position and share one type, so a swapped pair would compile and
  // silently exchange two spectra. The same holds for the Spectra built below.
  const companion::SpectraOutput<T> out{values_of(sa), values_of(sv), values_of(sd),
                                        values_of(psa), values_of(psv)};
  // The computation writes straight into the arrays' memory through spans. The arrays, dampings
  // and periods are locals of this function, which outlive the run.
  run_released([&](const companion::StopHook& stop) {
    return companion::response_spectra(request, out, stop);
  });
  return Spectra{array_of(periods), array_of(dampings), sa, sv, sd, psa, psv,
                 numerics_name<T>(), oversample_name(oversampling)};
}

// Chooses the precision, then sweeps acc in one call, or component by component when the
// components differ in length, and joins the parts into one result.
Spectra response_spectra(py::handle acc, double dt, py::handle damping, py::handle periods,
                         const std::string& numerics_name, py::handle oversample) {
  const Numerics numerics = numerics_of(numerics_name, oversample);
  // Takes only the series; dt, damping, periods and numerics are captured, so every ragged
  // component is swept with the same settings.
  auto one = [&](py::handle series) {
    return numerics.in_double
               ? spectra_in<double>(series, dt, damping, periods, numerics.oversampling)
               : spectra_in<float>(series, dt, damping, periods, numerics.oversampling);
  };
  const std::vector<py::array> ragged = ragged_components(acc);
  // An empty list means acc is not a set of components of different lengths, and it goes through
  // whole.
  if (ragged.empty()) return one(acc);
  // Each component over all of its own samples, side by side along the components' axis.
  std::vector<Spectra> each;
  // Each call yields arrays shaped (dampings, 1, periods). The first and last axes agree because
  // the arguments are the same, as concatenate requires.
  for (const py::array& component : ragged) each.push_back(one(component));
  const py::object concatenate = py::module_::import("numpy").attr("concatenate");
  // The member pointer lets one lambda join any of the arrays. Along axis 1, two parts shaped (1,
  // 1, 500) become (1, 2, 500).
  auto joined = [&](py::array Spectra::*field) {
    py::list parts;
    for (const Spectra& spectra : each) parts.append(spectra.*field);
    return concatenate(parts, py::arg("axis") = 1).cast<py::array>();
  };
  // Periods, dampings, numerics and oversample are common to the parts, so the first part supplies
  // them. The loop replaces out's array references only; each.front() keeps its own arrays, which
  // joined still reads.
  Spectra out = each.front();
  for (py::array Spectra::*field : {&Spectra::sa, &Spectra::sv, &Spectra::sd, &Spectra::psa,
                                    &Spectra::psv}) {
    out.*field = joined(field);
  }
  return out;
}

}  // namespace

// Registers the class before response_spectra, so that the function's signature can name its
// return type.
void bind_spectra(py::module_& m) {
  py::class_<Spectra> spectra_class(
      m, "Spectra",
      "Response spectra: arrays shaped (dampings, ..., periods), the ... being acc's leading "
      "dimensions (components for a 2-D acc, 1 for a 1-D); float32 with numerics='program', "
      "float64 with numerics='double'.");
  def_sweep_fields(spectra_class)
      .def_readonly("dampings", &Spectra::dampings, "damping factors")
      .def_readonly("sa", &Spectra::sa, "peak absolute acceleration (the record's unit)")
      .def_readonly("sv", &Spectra::sv, "peak relative velocity (unit x s)")
      .def_readonly("sd", &Spectra::sd, "peak relative displacement (unit x s^2)")
      .def_readonly("psa", &Spectra::psa, "pseudo-spectral acceleration omega^2 * sd")
      .def_readonly("psv", &Spectra::psv, "pseudo-spectral velocity omega * sd")
      .def("__repr__", [](const Spectra& s) {
        // A single middle axis counts components, also for a 1-D acc, which reads components=1;
        // with more leading dimensions the text lists them all as series.
        const std::vector<py::ssize_t> middle = middle_dims(s.sa);
        return "<spectra.Spectra dampings=" + std::to_string(s.sa.shape(0)) +
               (middle.size() == 1 ? " components=" + std::to_string(middle[0])
                                   : " series=" + dims_text(middle)) +
               " periods=" + std::to_string(s.sa.shape(s.sa.ndim() - 1)) + ">";
      });

  // write_table compares a result's periods with this grid bit by bit, so periods computed another
  // way may be refused there even when they print alike.
  m.def("program_periods",
        [] { return array_of(engine::program_periods()); },
        "The program's 500 periods 0.01 s ... 5.00 s (float32), the default grid.");

  // Put together at run time because the limits and the numerics are worded by the companion's
  // constants, so the help follows when those change.
  static const std::string response_spectra_doc =
      R"(Response spectra of one or more acceleration components.

acc: an array shaped (..., samples) of any integer or float dtype, taken as float32 (each value
     rounded once; float64 with numerics='double'): 1-D (one component), 2-D (components x
     samples), or more dimensions (records x components x samples, ...); every series is swept
     alike, on every core. A list of 1-D arrays of different lengths (a Record's components of
     different lengths) is swept each over all of its own samples, the results side by side as
     for 2-D.
dt: the sampling interval in s (> 0, finite as a float32; as a float64 with numerics='double').
)" +
      docstring_entry("damping: ", "a damping or a sequence of them, each " +
                                       std::string(companion::kDampingWording) +
                                       " (as float32; float64 with numerics='double').") +
      docstring_entry("periods: ", "None for " + std::string(companion::kProgramPeriodsWording) +
                                       ", or a 1-D sequence of periods in s (> 0, finite), taken "
                                       "as float32 (float64 with numerics='double').") +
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
leading dimensions (1 for a 1-D acc) between. Ctrl-C ends a long call with KeyboardInterrupt.)";
  // damping and periods arrive as plain Python objects, so a number, a sequence or None all reach
  // the readers in spectra_in, which sort them out in the chosen precision.
  m.def("response_spectra", &response_spectra, py::arg("acc"), py::arg("dt"),
        py::arg("damping") = 0.05, py::arg("periods") = py::none(),
        py::arg("numerics") = "program", py::arg("oversample") = py::none(),
        response_spectra_doc.c_str());
}

}  // namespace python_module
