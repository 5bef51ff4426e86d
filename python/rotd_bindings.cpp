// rotd: a horizontal pair (or pairs) as a companion request in the numerics asked for, the
// results as arrays shaped (percentiles, ..., periods).
#include <pybind11/stl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "companion/computation.h"
#include "companion/parameters.h"
#include "engine/rotd.h"
#include "python/convert.h"
#include "python/spectra_bindings.h"

namespace python_module {

namespace {

// A rotd result: float32 arrays and damping for numerics="program", float64 for "double".
struct Rotd {
  // Untyped arrays, so that one class carries the float32 and the float64 results alike.
  py::array periods, percentiles, psa;
  py::object sa;
  // A Python float made from the damping in the precision used: 0.05 reads back as about
  // 0.0500000007 with numerics='program', and as 0.05 with 'double'.
  py::object damping;
  int angles = 0;
  std::string numerics = "program";
  py::object oversample = py::none();
};

// acc1 and acc2 must pair up: one shape (..., samples).
template <class T>
void check_pairs(const SamplesOf<T>& first, const SamplesOf<T>& second) {
  // Only the leading dimensions must agree; sample counts are left to paired_length. Shapes (3,
  // 1000) and (3, 998) pass, (3, 1000) and (2, 1000) are refused.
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
  // A warnings filter may turn the warning into an exception. PyErr_WarnEx then returns nonzero
  // with the Python error set, which has to be thrown on rather than left pending.
  if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw py::error_already_set();
  return shorter;
}

void check_angles(int angles) {
  if (angles < 1 || angles > engine::kRotdMaxAngles) {
    refuse("angles must lie in 1 ... " + std::to_string(engine::kRotdMaxAngles) + ", not " +
           std::to_string(angles));
  }
}

// Checks and converts every argument in precision T, allocates the result arrays, then lets the
// companion fill them in place. Refusals thus come before the long computation starts.
template <class T>
Rotd rotd_in(py::handle acc1, py::handle acc2, double dt, double damping, py::handle periods_arg,
             py::handle percentiles_arg, int angles, bool with_sa,
             engine::Oversampling oversampling) {
  const SamplesOf<T> first = samples_of<T>(acc1, "acc1");
  const SamplesOf<T> second = samples_of<T>(acc2, "acc2");
  check_pairs(first, second);
  const std::size_t n = paired_length(first, second);
  // T's size picks the reader of dt, so that a float run takes the step through step_of and a
  // double run never passes it through float32.
  const T step = sizeof(T) == sizeof(float) ? static_cast<T>(step_of(dt))
                                            : static_cast<T>(double_step_of(dt));
  // Wraps the one damping as a Python float to reuse the reader response_spectra uses for its
  // dampings; a scalar gives one element, taken by [0].
  const T h = dampings_of<T>(py::float_(damping))[0];
  const std::vector<T> periods = periods_of(periods_arg, step);
  const std::vector<T> percentiles = percentiles_of<T>(percentiles_arg);
  check_angles(angles);

  // Two percentiles of components shaped (4, 3, 2000) over 500 periods give (2, 4, 3, 500); a 1-D
  // pair gives (2, 500), with no axis of 1 put in for the pair.
  const std::vector<py::ssize_t> shape = result_shape(
      static_cast<py::ssize_t>(percentiles.size()), first.leading,
      static_cast<py::ssize_t>(periods.size()));
  ArrayOf<T> psa(shape);
  // The result takes a reference to psa's array, not a copy of its values, so what the computation
  // writes below shows in out.
  Rotd out{array_of(periods), array_of(percentiles), psa, py::none(),
           py::cast(h), angles, numerics_name<T>(), oversample_name(oversampling)};
  // Stays empty without with_sa, and the request carries the same flag, so the two must agree.
  // Moving sa into out hands over the reference and leaves the buffer in place, so the span
  // remains valid.
  std::span<T> sa_values;
  if (with_sa) {
    ArrayOf<T> sa(shape);
    sa_values = values_of(sa);
    out.sa = std::move(sa);
  }
  const companion::RotdRequest<T> request{first.series(), second.series(), n, step, h, periods,
                                          percentiles, angles, with_sa, oversampling};
  const companion::RotdOutput<T> values{values_of(psa), sa_values};
  // The lambda uses only the request and the output spans, no Python object; the arrays were made
  // beforehand for this reason. Keep Python calls out of it.
  run_released([&](const companion::StopHook& stop) {
    return companion::rotd_spectra(request, values, stop);
  });
  return out;
}

Rotd rotd(py::handle acc1, py::handle acc2, double dt, double damping, py::handle periods,
          py::handle percentiles, int angles, bool with_sa, const std::string& numerics_name,
          py::handle oversample) {
  // The numerics are a run-time string but the precision is a template argument, so the choice
  // between the two instantiations is made here, once, with the same arguments for both.
  const Numerics numerics = numerics_of(numerics_name, oversample);
  if (numerics.in_double) {
    return rotd_in<double>(acc1, acc2, dt, damping, periods, percentiles, angles, with_sa,
                           numerics.oversampling);
  }
  return rotd_in<float>(acc1, acc2, dt, damping, periods, percentiles, angles, with_sa,
                        numerics.oversampling);
}

}  // namespace

void bind_rotd(py::module_& m) {
  // The class is registered before the function that returns it, so that pybind11 can name RotD in
  // the function's signature.
  py::class_<Rotd> rotd_class(
      m, "RotD",
      "RotD spectra: arrays shaped (percentiles, ..., periods), the ... being the leading "
      "dimensions of acc1 and acc2 (none for 1-D components); float32 with numerics='program', "
      "float64 with numerics='double'.");
  def_sweep_fields(rotd_class)
      .def_readonly("percentiles", &Rotd::percentiles, "the percentiles")
      .def_readonly("psa", &Rotd::psa, "RotD of the pseudo-spectral acceleration")
      .def_readonly("sa", &Rotd::sa, "RotD of the peak absolute acceleration, or None")
      .def_readonly("damping", &Rotd::damping,
                    "the damping factor (its float32 value with numerics='program')")
      .def_readonly("angles", &Rotd::angles, "the number of angles k*180/angles degrees")
      .def("__repr__", [](const Rotd& r) {
        // Empty for a 1-D pair, whose text then leaves the pairs out: psa shaped (2, 500) reads
        // <spectra.RotD percentiles=2 periods=500>.
        const std::vector<py::ssize_t> middle = middle_dims(r.psa);
        return "<spectra.RotD percentiles=" + std::to_string(r.psa.shape(0)) +
               (middle.empty() ? "" : " pairs=" + dims_text(middle)) +
               " periods=" + std::to_string(r.psa.shape(r.psa.ndim() - 1)) + ">";
      });

  static const std::string rotd_doc =
      R"(Orientation-independent spectra (RotD) of a horizontal pair.

acc1, acc2: the two horizontal components, arrays of one shape (..., samples) (float32; float64
     with numerics='double'): 1-D for one pair, more dimensions for many pairs (the same index
     in both), on every core. Of different sample counts (an agency's components may differ by
     a few), each pair is taken over the shorter count, with a UserWarning that says so.
dt, damping, periods: as for response_spectra (one damping).
)" +
      docstring_entry("percentiles: ",
                      "a sequence of " + std::string(companion::kPercentilesWording) + ".") +
      R"(angles: N, the angles k*180/N degrees for k = 0 ... N-1.
sa: also the RotD of the peak absolute acceleration.
numerics, oversample: as for response_spectra ('double': the directions, rotated responses and
     percentiles in float64 too).
Returns a RotD whose psa (and sa) are arrays shaped (percentiles, ..., periods): the leading
dimensions of acc1 and acc2 between (none for 1-D components). Ctrl-C ends a long call with
KeyboardInterrupt.)";
  // pybind11 evaluates defaults once and shares them between calls; the percentiles are a tuple,
  // which no caller can alter. damping is a C++ double here, so a sequence of dampings is a
  // TypeError.
  m.def("rotd", &rotd, py::arg("acc1"), py::arg("acc2"), py::arg("dt"), py::arg("damping") = 0.05,
        py::arg("periods") = py::none(), py::arg("percentiles") = py::make_tuple(50, 100),
        py::arg("angles") = engine::kRotdAngles, py::arg("sa") = false,
        py::arg("numerics") = "program", py::arg("oversample") = py::none(), rotd_doc.c_str());
}

}  // namespace python_module
