// The module's processing (processing/): numpy arrays of any shape (..., samples) or a Record from
// read_record, every component corrected in double precision with one band, on every core with
// the interpreter's lock released.
#include "python/processing_bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "measures/units.h"
#include "processing/butterworth.h"
#include "processing/process.h"
#include "python/components.h"
#include "python/ragged.h"

namespace py = pybind11;

namespace {

using python_module::DoubleArray;
using python_module::refuse;
using python_module::text_of;

// Python arguments become checked processing::Options and rows of doubles, and come back as a
// ProcessedResult of arrays plus a dict of what was done. process() is the entry: it unwraps a
// Record, settles step and unit, then hands one array to process_rows, or calls it once per
// component when their lengths differ. Either way corners_of fixes one band first, because the
// output length depends on it. The numerical work runs with the interpreter's lock released and
// touches only spans and raw pointers; Python objects are made, and errors raised, with the lock
// held.
constexpr const char* kUnitChoices = "'g', 'm/s2', 'cm/s2', 'gal' or 'mm/s2'";

// Its members are Python references, so a ProcessedResult may be made, copied or destroyed only
// with the interpreter's lock held. Copying one shares the arrays and the dict.
struct ProcessedResult {
  py::object acc, vel, disp;  // arrays (..., samples), or lists of 1-D arrays (ragged)
  double dt = 0;
  py::dict provenance;
};

// What the filter is, in words, for the provenance.
std::string filter_words(const processing::Provenance& p) {
  const std::string order = std::to_string(p.order);
  return p.causal ? "Butterworth band-pass, causal: order " + order +
                        " high-pass and low-pass forward in time, each corner at -3 dB"
                  : "Butterworth band-pass, acausal: order " + order +
                        " high-pass and low-pass run forward and backward (zero phase, magnitude "
                        "|H|^2), each corner at -6 dB";
}

// An array shaped `leading` of one value per component, or a float for one component alone.
py::object per_component(const std::vector<py::ssize_t>& leading, const std::vector<double>& values) {
  // An empty `leading` means that the caller gave a single 1-D series, so the one value comes back
  // as a plain float. `values` must not be empty; process_rows refuses input without components
  // before it gets here.
  if (leading.empty()) return py::float_(values.front());
  // `values` must hold as many entries as the product of `leading`, in row order: for leading {2,
  // 3} that is six values, and values[4] lands at [1, 1].
  DoubleArray out(leading);
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// Needs one entry in `all` per component, in the order of the rows, and at least one. Settings
// shared by the components are read from the first entry; what was measured on each component goes
// through `each`.
py::dict provenance_of(const std::vector<processing::Provenance>& all,
                       const std::vector<py::ssize_t>& leading, double dt,
                       const std::optional<std::string>& unit) {
  const processing::Provenance& p = all.front();
  py::dict d;
  // Takes one field from every component's provenance and shapes it like the input's leading axes,
  // so that a value is found at the same index as its series.
  auto each = [&](auto field) {
    std::vector<double> values;
    for (const processing::Provenance& q : all) values.push_back(field(q));
    return per_component(leading, values);
  };
  d["mean_removed"] = each([](const auto& q) { return q.mean; });
  d["mean_window"] = p.mean_of_pre_event ? "pre-event" : "record";
  d["trend_intercept"] = each([](const auto& q) { return q.trend_intercept; });
  d["trend_slope"] = each([](const auto& q) { return q.trend_slope; });
  d["taper"] = p.taper;
  d["taper_samples"] = p.taper_samples;
  d["filter"] = filter_words(p);
  d["highpass"] = p.highpass;
  d["lowpass"] = p.lowpass;
  d["corners"] = p.corners_chosen ? "chosen from the pre-event noise" : "given";
  d["order"] = p.order;
  d["causal"] = p.causal;
  d["pad_samples"] = p.pad_samples;
  // Derived from the count of samples, so it is the padding really applied: 1500 samples at 0.01 s
  // give 15 s.
  d["pad_seconds"] = static_cast<double>(p.pad_samples) * dt;
  d["pads_kept"] = p.pads_kept;
  if (p.baseline) {
    // The coefficients get one more axis at the end: leading {3} gives {3, kBaselineTerms}, and a
    // single series gives {kBaselineTerms}.
    std::vector<py::ssize_t> shape = leading;
    shape.push_back(processing::kBaselineTerms);
    DoubleArray c(shape);
    double* at = c.mutable_data();
    // std::copy returns the position after the last value written, which is where the next
    // component's coefficients start. Only the first component's baseline is tested above, so this
    // relies on every component having one whenever the first has.
    for (const processing::Provenance& q : all) at = std::copy(q.baseline->begin(), q.baseline->end(), at);
    d["baseline"] = "poly6";
    d["baseline_coefficients"] = c;
  } else {
    d["baseline"] = py::none();
  }
  d["lowest_usable_frequency"] = p.lowest_usable_frequency;
  d["final_velocity_fraction"] = each([](const auto& q) { return q.final_velocity_fraction; });
  d["final_displacement_fraction"] = each([](const auto& q) { return q.final_displacement_fraction; });
  // Both branches are turned into py::object because the conditional operator needs one common
  // type. Without a unit all three unit entries are None, so the keys are present either way.
  d["unit"] = unit ? py::object(py::str(*unit)) : py::object(py::none());
  d["velocity_unit"] = unit ? py::object(py::str(measures::velocity_unit(*unit))) : py::object(py::none());
  d["displacement_unit"] =
      unit ? py::object(py::str(measures::displacement_unit(*unit))) : py::object(py::none());
  return d;
}

// None gives an empty optional, which corners_of later fills from the noise. Zero, negative,
// infinite and NaN values are refused, so 0 cannot be used to mean "no filter".
std::optional<double> positive_or_none(py::handle value, const char* what) {
  if (value.is_none()) return std::nullopt;
  const double number = value.cast<double>();
  if (!std::isfinite(number) || !(number > 0)) {
    refuse(std::string(what) + " must be a frequency above 0 (Hz) or None, not " + text_of(number));
  }
  return number;
}

// Checks here only what depends on the kind of Python value: None, text or number. `order` and
// `taper` are passed on without a range check.
processing::Options options_of(py::handle highpass, py::handle lowpass, int order, bool causal,
                               double taper, py::handle pad, bool keep_pads, py::handle pre_event,
                               py::handle baseline, bool detrend) {
  processing::Options o;
  o.highpass = positive_or_none(highpass, "highpass");
  o.lowpass = positive_or_none(lowpass, "lowpass");
  o.order = order;
  o.causal = causal;
  o.taper = taper;
  o.detrend = detrend;
  o.keep_pads = keep_pads;
  if (py::isinstance<py::str>(pad)) {
    // Text other than 'auto' is refused and not parsed, so pad='5' is an error while pad=5 means
    // five seconds. For 'auto', o.pad stays as Options initialises it.
    if (pad.cast<std::string>() != "auto") refuse("pad must be 'auto' or seconds (>= 0), not " + py::repr(pad).cast<std::string>());
  } else {
    o.pad = pad.cast<double>();
  }
  if (!pre_event.is_none()) o.pre_event = pre_event.cast<double>();
  if (!baseline.is_none()) {
    // The type is tested before the cast, so that a value such as 6 gets this message with its
    // repr and not a conversion error from pybind11.
    if (!py::isinstance<py::str>(baseline) || baseline.cast<std::string>() != "poly6") {
      refuse("baseline must be None or 'poly6', not " + py::repr(baseline).cast<std::string>());
    }
    o.baseline = processing::Baseline::poly6;
  }
  return o;
}

// The provenance's fields of one value per component.
constexpr const char* kPerComponent[] = {"mean_removed", "trend_intercept", "trend_slope",
                                         "final_velocity_fraction", "final_displacement_fraction",
                                         "baseline_coefficients"};

// `asked` with both corners, those missing chosen from the components' noise (one band for all).
processing::Options corners_of(const std::vector<std::span<const double>>& each, double h,
                               const processing::Options& asked) {
  // The lambda limits the unlocked stretch to the computation: the lock is held again when it
  // returns, which refuse needs in order to raise a Python exception. The spans must stay valid
  // throughout.
  base::Result<processing::Options> options = [&] {
    py::gil_scoped_release unlocked;
    return processing::record_corners(each, h, asked);
  }();
  if (!options) refuse(options.problem().text());
  return *options;
}

// The corrected components of `rows` (an array's, of one length) by `asked`.
ProcessedResult process_rows(const python_module::Components& rows, double h,
                             const processing::Options& asked,
                             const std::optional<std::string>& unit) {
  // A shape such as (0, 500) ends here. Past this point provenance_of and per_component take the
  // first element of their vectors, which must exist.
  if (rows.components == 0) refuse("acc holds no component");
  std::vector<std::span<const double>> each;
  for (std::size_t c = 0; c < rows.components; ++c) each.push_back(rows.row(c));
  // When process() calls this per component, `asked` already holds both corners, so nothing is
  // left to choose and the common band is kept.
  const processing::Options band = corners_of(each, h, asked);

  // The results are written straight into the arrays handed out.
  ProcessedResult out;
  out.dt = h;
  // Must follow corners_of: it takes the settled band, and automatic pads depend on the high-pass
  // corner.
  const std::size_t length = processing::output_samples(band, rows.count, h);
  // One block for the three, views of it handed out: numpy asks a block this large for huge
  // pages, which spares the thousands of page faults that three arrays of their own cost.
  std::vector<py::ssize_t> shape = rows.leading;
  shape.push_back(static_cast<py::ssize_t>(length));
  std::vector<py::ssize_t> block_shape = shape;
  // For two components of 5000 output samples `shape` is {2, 5000} and the block {3, 2, 5000};
  // index 0 is acceleration, 1 velocity and 2 displacement.
  block_shape.insert(block_shape.begin(), 3);
  const DoubleArray block(block_shape);
  const py::int_ zero(0), one(1), two(2);
  // Each view keeps a reference to the block, so the block's memory lives as long as any one of
  // the three arrays does, even if a script keeps only acc.
  DoubleArray acc = block[zero].cast<DoubleArray>(), vel = block[one].cast<DoubleArray>(),
              disp = block[two].cast<DoubleArray>();
  std::vector<processing::Outputs> outputs;
  for (std::size_t c = 0; c < rows.components; ++c) {
    // The pointers are taken while the lock is held, so the workers need no Python object.
    // Component c owns the samples from c * length up to (c + 1) * length; with length 5000,
    // component 1 starts at 5000. The ranges do not overlap, so the groups write without locking.
    outputs.push_back({acc.mutable_data() + c * length, vel.mutable_data() + c * length,
                       disp.mutable_data() + c * length});
  }
  out.acc = acc;
  out.vel = vel;
  out.disp = disp;
  // Groups of processing::kLanes components, each computed side by side (one vector operation
  // steps them all), on every core.
  const std::size_t groups = (rows.components + processing::kLanes - 1) / processing::kLanes;
  // Both vectors get their full size before the work starts: each group writes only its own
  // elements, so no mutex is needed and nothing is reallocated under a running thread.
  std::vector<processing::Provenance> provenance(rows.components);
  std::vector<std::optional<base::Problem>> failed(groups);
  {
    py::gil_scoped_release unlocked;
    engine::share_work(
        groups, engine::available_processors(), [&](std::size_t g) {
          // The last group may be smaller. If kLanes were 4, ten components would make (10 + 3) /
          // 4 = 3 groups, and group 2 would start at 8 with a count of 2.
          const std::size_t first = g * processing::kLanes;
          const std::size_t count = std::min(processing::kLanes, rows.components - first);
          auto done = processing::process_record_into(
              std::span<const std::span<const double>>(each).subspan(first, count), h, band,
              std::span<const processing::Outputs>(outputs).subspan(first, count));
          if (!done) {
            // The problem is stored and not raised, because raising a Python exception needs the
            // interpreter's lock, which is released here.
            failed[g] = done.problem();
            return;
          }
          std::copy(done->begin(), done->end(), provenance.begin() + static_cast<std::ptrdiff_t>(first));
        });
  }
  // Runs with the lock held again. The problem of the lowest-numbered failed group is reported,
  // whichever thread finished first, and the partly filled arrays are dropped.
  for (const auto& problem : failed) {
    if (problem) refuse(problem->text());
  }
  // Must come after the check above: a failed group leaves its provenance entries at their initial
  // values.
  out.provenance = provenance_of(provenance, rows.leading, h, unit);
  return out;
}

// Arguments given by the caller win over what a Record carries: dt over stated_dt, then the
// Record's dt; unit over the Record's unit. The unit only labels the provenance; the samples are
// never scaled by it here.
ProcessedResult process(py::handle acc, py::handle dt, py::handle highpass, py::handle lowpass,
                        int order, bool causal, double taper, py::handle pad, py::handle pre_event,
                        py::handle baseline, std::optional<std::string> unit, bool keep_pads,
                        bool detrend) {
  py::object samples = py::reinterpret_borrow<py::object>(acc);
  py::object step = py::reinterpret_borrow<py::object>(dt);
  // A Record from read_record: its components, its step and its unit.
  if (py::hasattr(acc, "components") && py::hasattr(acc, "dt") && py::hasattr(acc, "unit")) {
    // Either one array shaped (components, samples) or a list of 1-D arrays; the call to
    // ragged_components further down tells them apart.
    samples = acc.attr("components");
    // The step as the file states it (a record read in the program's numbers has dt as a float).
    if (step.is_none() && py::hasattr(acc, "stated_dt") && acc.attr("stated_dt").cast<double>() > 0) {
      step = acc.attr("stated_dt");
    }
    // Reached with no step only if the caller gave none and the object has no stated_dt above 0.
    if (step.is_none()) step = acc.attr("dt");
    const std::string record_unit = acc.attr("unit").cast<std::string>();
    // A Record with an unknown unit carries an empty string. It is left out here, since the check
    // below would otherwise refuse a name the caller never gave.
    if (!unit && !record_unit.empty()) unit = record_unit;
  }
  if (step.is_none()) refuse("dt must be given (s) unless acc is a Record from read_record");
  // A name counts as known when its conversion factor is above 0; written with the negation so
  // that a NaN factor would be refused too.
  if (unit && !(measures::metres_per_second_squared(*unit) > 0)) {
    refuse("unit must be one of " + std::string(kUnitChoices) + " or None, not '" + *unit + "'");
  }
  const double h = python_module::double_step_of(step.cast<double>());
  const processing::Options asked =
      options_of(highpass, lowpass, order, causal, taper, pad, keep_pads, pre_event, baseline, detrend);
  const std::vector<py::array> ragged = python_module::ragged_components(samples);
  // `ragged` is also empty for a list of arrays of equal length: two arrays of 4000 samples are
  // processed as one (2, 4000) array.
  if (ragged.empty()) return process_rows(python_module::components_of(samples), h, asked, unit);

  // Components of different lengths (a Record's): one band for all, each over all of its
  // samples, the results lists of 1-D arrays and the provenance's values per component stacked.
  std::vector<python_module::Components> rows;
  std::vector<std::span<const double>> each;
  for (const py::array& component : ragged) {
    // Each component is a 1-D array, hence the single row 0 and an empty `leading`: process_rows
    // then returns 1-D arrays and plain floats for it.
    rows.push_back(python_module::components_of(component));
    each.push_back(rows.back().row(0));
  }
  // Chosen from all components before the loop. Left to process_rows, each component would get
  // corners from its own noise alone.
  const processing::Options band = corners_of(each, h, asked);
  py::list accelerations, velocities, displacements;
  std::map<std::string, py::list> values;
  ProcessedResult out;
  for (const python_module::Components& component : rows) {
    // `out` is overwritten on every turn, so after the loop it holds the last component's step and
    // provenance. The shared settings are taken from there; the loop over kPerComponent replaces
    // the others.
    out = process_rows(component, h, band, unit);
    accelerations.append(out.acc);
    velocities.append(out.vel);
    displacements.append(out.disp);
    for (const auto& [key, value] : out.provenance) {
      values[key.cast<std::string>()].append(value);
    }
  }
  for (const char* key : kPerComponent) {
    // values[key] makes an empty list for a key that was never collected, as with
    // baseline_coefficients when no baseline was asked for; the size test skips it. Otherwise
    // three floats stack into shape (3), and three coefficient rows into (3, kBaselineTerms).
    if (values[key].size() > 0 && !values[key][0].is_none()) {
      out.provenance[key] = python_module::stacked(values[key]);
    }
  }
  out.acc = accelerations;
  out.vel = velocities;
  out.disp = displacements;
  return out;
}

}  // namespace

// The class is registered before the function so that the signature pybind11 writes into the
// function's docstring can name it. Processed has no constructor for scripts: it comes only from
// process.
void bind_processing(py::module_& m) {
  py::class_<ProcessedResult>(m, "Processed",
                              "A corrected record: acceleration, velocity and displacement "
                              "(float64), shaped (..., samples) with the pads when kept (for "
                              "components of different lengths, lists of 1-D arrays).")
      .def_readonly("acc", &ProcessedResult::acc, "the corrected acceleration (the samples' unit)")
      .def_readonly("vel", &ProcessedResult::vel, "its velocity from rest (unit x s)")
      .def_readonly("disp", &ProcessedResult::disp, "its displacement from rest (unit x s^2)")
      .def_readonly("dt", &ProcessedResult::dt, "the sampling interval in s")
      .def_readonly("provenance", &ProcessedResult::provenance,
                    "what was done: the mean and trend removed, taper, filter, corners, order, "
                    "pads, baseline, the lowest usable frequency, the final velocity and "
                    "displacement as fractions of their peaks")
      .def("__repr__", [](const ProcessedResult& r) {
        // Ragged results are lists and have no shape. For arrays the last axis is the sample
        // count, pads included when kept.
        const py::object shape = py::isinstance<py::list>(r.acc)
                                     ? py::object(py::str("ragged"))
                                     : py::object(r.acc.attr("shape").attr("__getitem__")(-1));
        return "<spectra.Processed samples=" + py::str(shape).cast<std::string>() +
               " highpass=" + py::str(r.provenance["highpass"]).cast<std::string>() +
               " lowpass=" + py::str(r.provenance["lowpass"]).cast<std::string>() + ">";
      });

  // pybind11 matches these names to the parameters of process() by position, so the two lists must
  // stay in the same order: `unit` comes before `keep_pads` in both, unlike in options_of.
  m.def("process", &process, py::arg("acc"), py::arg("dt") = py::none(),
        py::arg("highpass") = py::none(), py::arg("lowpass") = py::none(),
        py::arg("order") = processing::kDefaultOrder, py::arg("causal") = false,
        py::arg("taper") = processing::kDefaultTaper, py::arg("pad") = "auto",
        py::arg("pre_event") = py::none(), py::arg("baseline") = py::none(),
        py::arg("unit") = py::none(), py::arg("keep_pads") = true, py::arg("detrend") = true,
        R"(Corrects raw acceleration records: the mean (of the pre-event window, else of the
record) and the least-squares line removed, a cosine taper at both ends, zero pads, a
Butterworth band-pass, velocity and displacement by the exact integrals of the acceleration
that runs linearly between its samples, optionally a polynomial baseline; in float64.

acc: array shaped (..., samples), taken as float64; or a Record from read_record (its step as
     the file states it, stated_dt, and its unit are taken unless given).
dt: the sampling interval in s (> 0); None for a Record.
highpass, lowpass: the corners in Hz; None: chosen from the pre-event noise (needs pre_event)
     where the Konno-Ohmachi smoothed (b = 20) signal-to-noise ratio stays >= 3; one band for
     all the components (the highest high-pass and the lowest low-pass corner).
order: of the high-pass and of the low-pass filter, each (1 ... 12).
causal: False: forward and backward (zero phase, |H|^2, each corner at -6 dB); True: forward
     only (each corner at -3 dB, the phase shifted).
taper: the fraction of the length tapered (half a cosine) at each end, 0 ... 0.5.
pad: 'auto' (1.5 * order / highpass s of zeros at each end) or seconds.
pre_event: seconds of noise before the event at the record's start.
baseline: None or 'poly6': c2 t^2 + ... + c6 t^6 fitted to the displacement, its second
     derivative taken from the acceleration.
unit: the samples' unit, for the provenance's units.
keep_pads: True: the outputs hold the pads (their spectra and integrals agree); False: cut.
detrend: remove the least-squares line (True).
Returns a Processed: acc, vel, disp (same leading shape, padded length), dt, provenance.)");
}
