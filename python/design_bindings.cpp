// The module's design functions: values in g (or a table's unit), periods in s, dampings as
// fractions of critical; spectra in double precision from rest (the engine's double numerics),
// computed with the interpreter's lock released.
#include "python/design_bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "design/matching.h"
#include "design/scaling.h"
#include "design/target.h"
#include "formats/units.h"
#include "measures/units.h"
#include "python/convert.h"

namespace py = pybind11;

namespace {

using python_module::array_of;
using python_module::DoubleArray;
using python_module::refuse;

// Raises ValueError, so the interpreter's lock must be held: scale_suite and match keep their
// Result until the lock is back and unwrap it here. The value is moved out, which spares copying
// long vectors.
template <class T>
T value_or_refuse(base::Result<T> result) {
  if (!result) refuse(result.problem().text());
  return std::move(result).value();
}

// A 1-D list of float64 from any array-like of real numbers.
std::vector<double> doubles_of(py::handle value, const char* what) {
  // ensure hands back an empty array when the conversion fails, and that case shares its message
  // with an array of two or more dimensions. A bare number converts to a 0-D array of size 1, so
  // it comes out as a list of one.
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(value);
  if (!array || array.ndim() > 1) {
    // No Python error may stay pending beside the ValueError raised next.
    PyErr_Clear();
    refuse(std::string(what) + " must be a number or a 1-D sequence of real numbers");
  }
  return std::vector<double>(array.data(), array.data() + array.size());
}

// ---- targets ------------------------------------------------------------------------------

const char* kind_name(design::TargetKind kind) {
  // The first two names are the codes design_spectrum accepts, so a Target's kind can be given
  // back to it as the code. With no default case, a compiler can warn when a new kind is left out;
  // the empty text after the switch is for a value outside the enumeration.
  switch (kind) {
    case design::TargetKind::asce7_16: return "asce7-16";
    case design::TargetKind::ec8: return "ec8";
    case design::TargetKind::table: return "table";
  }
  return "";
}

// Serves both Target.target and calling the Target itself. A single period gives an array of one
// value, not a number, and a problem from target_values becomes ValueError.
DoubleArray target_at(const design::Target& target, py::handle periods) {
  const std::vector<double> list = doubles_of(periods, "periods");
  return array_of(value_or_refuse(design::target_values(target, list)));
}

// These parameters default to None in Python because which of them are needed depends on the code.
// A missing one gives a message such as "asce7-16 needs sds".
double required(const std::optional<double>& value, const char* name, const char* code) {
  if (!value) refuse(std::string(code) + " needs " + name);
  return *value;
}

// One signature carries the parameters of both codes, and a branch reads just its own: with
// asce7-16 the values of ag, spectrum_type, ground_type and damping have no effect, and with ec8
// those of sds, sd1, tl and mce have none.
design::Target design_spectrum(const std::string& code, std::optional<double> sds,
                               std::optional<double> sd1, std::optional<double> tl, bool mce,
                               std::optional<double> ag, int spectrum_type,
                               const std::string& ground_type, double damping) {
  if (code == "asce7-16") {
    // Braced initialisers are evaluated from left to right, so when several values are missing the
    // message names the first in the order sds, sd1, tl.
    return value_or_refuse(design::asce7_16_spectrum(
        {required(sds, "sds", "asce7-16"), required(sd1, "sd1", "asce7-16"),
         required(tl, "tl", "asce7-16"), mce}));
  }
  if (code == "ec8") {
    // One character is required because ground_type[0] alone is passed on: without the test 'BC'
    // would be read as 'B'.
    if (ground_type.size() != 1) refuse("ground_type must be one of 'A' ... 'E', not '" + ground_type + "'");
    return value_or_refuse(design::ec8_spectrum(
        {required(ag, "ag", "ec8"), spectrum_type, ground_type[0], damping}));
  }
  // refuse does not return, so this path needs no value.
  refuse("the code must be 'asce7-16' or 'ec8', not '" + code + "'");
}

design::Target target_table(py::handle periods, py::handle values, const std::string& unit) {
  const std::vector<double> p = doubles_of(periods, "periods");
  const std::vector<double> v = doubles_of(values, "values");
  return value_or_refuse(design::table_target(p, v, unit));
}

// ---- scaling ------------------------------------------------------------------------------

// A suite's records, held: each one's horizontal components (the first two) as float64 in the
// target's unit.
struct HeldSuite {
  // samples[k] and records[k] belong to the same record: add_record appends to both together.
  // samples[k][c] is the series of its component c, already in the target's unit.
  std::vector<std::vector<std::vector<double>>> samples;
  std::vector<design::SuiteRecord> records;
};

// The size of `unit` over that of the target's unit (both names of formats/units.h).
double unit_ratio(const std::string& unit, const std::string& target_unit, std::size_t index) {
  const formats::AccelerationUnit* from = formats::find_unit(unit);
  const formats::AccelerationUnit* to = formats::find_unit(target_unit);
  if (from == nullptr) {
    refuse("record " + std::to_string(index + 1) +
           ": its unit is not known; read it with unit= or in_unit=, or give (acc, dt) in the "
           "target's unit");
  }
  // A sample times this ratio is the same acceleration in the target's unit: a unit one hundredth
  // the size of the target's gives 0.01. The casts keep the division in floating point, since
  // whole numbers would give 0 there.
  return static_cast<double>(from->hundredths_of_mm) / static_cast<double>(to->hundredths_of_mm);
}

// Adds one record: a read_record result (components, dt, unit) or an (acc, dt) pair in the
// target's unit, acc shaped (components, samples) or 1-D.
void add_record(HeldSuite& suite, py::handle item, const std::string& target_unit,
                std::size_t index) {
  py::object acc;
  double dt = 0;
  double scale = 1;
  // The attributes are tested before the pair form, so an object that has both is read as a record
  // with its own unit. A pair keeps scale at 1, its samples being in the target's unit by
  // agreement.
  if (py::hasattr(item, "components") && py::hasattr(item, "dt")) {
    acc = item.attr("components");
    dt = item.attr("dt").cast<double>();
    scale = unit_ratio(item.attr("unit").cast<std::string>(), target_unit, index);
  } else if (py::isinstance<py::sequence>(item) && py::len(item) == 2) {
    acc = item[py::int_(0)];
    dt = py::float_(item[py::int_(1)]);
  } else {
    refuse("record " + std::to_string(index + 1) +
           " must be a read_record result or an (acc, dt) pair");
  }
  std::vector<std::vector<double>> components;
  // A Python list is taken as a list of components and each is converted by itself, so their
  // lengths may differ. Anything else, a tuple included, has to convert to one rectangular array.
  if (py::isinstance<py::list>(acc)) {
    for (py::handle c : acc) components.push_back(doubles_of(c, "a component"));
  } else {
    const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(acc);
    if (!array || array.ndim() < 1 || array.ndim() > 2) {
      PyErr_Clear();
      refuse("record " + std::to_string(index + 1) + ": acc must be shaped (components, samples)");
    }
    // A 1-D array is one row. In C order row r starts at r·n: with the shape (3, 4000), row 1 is
    // the elements 4000 to 7999.
    const std::size_t rows = array.ndim() == 1 ? 1 : static_cast<std::size_t>(array.shape(0));
    const std::size_t n = static_cast<std::size_t>(array.shape(array.ndim() - 1));
    for (std::size_t r = 0; r < rows; ++r) {
      components.emplace_back(array.data() + r * n, array.data() + (r + 1) * n);
    }
  }
  if (components.size() > 2) components.resize(2);  // the vertical is not scaled to
  for (std::vector<double>& c : components) {
    for (double& a : c) a *= scale;
  }
  // horizontals is left empty here; suite_of fills it once every record has been read.
  design::SuiteRecord record;
  // A read record goes by its first file's name, a pair by its place in the list.
  record.name = py::hasattr(item, "files") && py::len(item.attr("files")) > 0
                    ? py::module_::import("os.path").attr("basename")(item.attr("files")[py::int_(0)]).cast<std::string>()
                    : std::to_string(index + 1);
  record.dt = dt;
  suite.samples.push_back(std::move(components));
  suite.records.push_back(record);
}

// The records are walked once, so a generator serves as well as a list. The running index gives
// messages and unnamed records their number, counted from 1.
HeldSuite suite_of(py::handle records, const std::string& target_unit) {
  HeldSuite suite;
  std::size_t index = 0;
  for (py::handle item : records) add_record(suite, item, target_unit, index++);
  // A second pass, made when samples has stopped growing, so that the horizontals are taken from
  // vectors at their final place.
  for (std::size_t k = 0; k < suite.records.size(); ++k) {
    for (const std::vector<double>& c : suite.samples[k]) suite.records[k].horizontals.push_back(c);
  }
  return suite;
}

design::Rule rule_of(const std::string& name) {
  const std::optional<design::Rule> rule = design::parse_rule(name);
  if (!rule) refuse("rule must be one of " + std::string(design::kRuleNames) + ", not '" + name + "'");
  return *rule;
}

// The grid: `periods` when given, else the default grid of period_range, else of the range the
// rule takes from the structure's periods (asce7-16: (T_lower, T_upper); ec8: T1).
std::vector<double> grid_of(design::Rule rule, py::handle period_range, py::handle structure,
                            py::handle periods) {
  // Periods given outright win over both ranges and are returned as they are, without the range
  // test below.
  if (!periods.is_none()) return doubles_of(periods, "periods");
  double first, last;
  if (!period_range.is_none()) {
    const std::vector<double> range = doubles_of(period_range, "period_range");
    if (range.size() != 2) refuse("period_range must be (t1, t2)");
    first = range[0];
    last = range[1];
  } else if (!structure.is_none()) {
    const std::vector<double> t = doubles_of(structure, "structure_periods");
    if (t.empty() || t.size() > 2) refuse("structure_periods must be T1 or (T_lower, T_upper)");
    // With T1 alone, front and back are the same element, so the rule gets that period twice; with
    // two values it gets the lower and the upper as they were given.
    const design::PeriodRange range = design::rule_period_range(rule, t.front(), t.back());
    first = range.first;
    last = range.last;
  } else {
    refuse("give period_range=(t1, t2) or structure_periods");
  }
  // Written as the negation of what must hold, so that a NaN, for which each comparison is false,
  // is refused too. An infinite t2 fails isfinite, and equal ends such as (0.5, 0.5) fail last >
  // first.
  if (!(first > 0 && last > first && std::isfinite(last))) {
    refuse("the period range must be 0 < t1 < t2, finite");
  }
  return design::default_periods(first, last);
}

// The object behind Python's SuiteScaling. Its array properties are built from `result` at each
// access, so changing an array in Python leaves the result as it was.
struct Scaled {
  design::SuiteScaling result;
};

Scaled scale_suite(py::handle records, const design::Target& target, const std::string& rule_name,
                   py::handle period_range, double damping, double max_factor,
                   py::handle structure_periods, py::handle periods) {
  // The rule, records and grid are read from Python objects first, while the lock is held; the
  // computation then works on C++ values alone. A bad rule name is refused before the records are
  // read.
  const design::Rule rule = rule_of(rule_name);
  HeldSuite suite = suite_of(records, target.unit);
  design::ScaleOptions options;
  options.rule = rule;
  options.periods = grid_of(rule, period_range, structure_periods, periods);
  options.damping = damping;
  options.max_factor = max_factor;
  // The optional lets the Result be built inside the unlocked block and outlive it. It is
  // unwrapped after the block because a problem raises ValueError, which needs the lock. No stop
  // hook is passed, so Ctrl-C takes effect after the computation has returned.
  std::optional<base::Result<design::SuiteScaling>> scaled;
  {
    py::gil_scoped_release unlocked;
    scaled.emplace(design::scale_suite(suite.records, target, options));
  }
  return {value_or_refuse(std::move(*scaled))};
}

// ---- matching -----------------------------------------------------------------------------

struct Matched {
  design::MatchResult result;
  // Taken from whether the pair argument was given; it decides if acc, before and after show one
  // item or two.
  bool pair = false;
};

// A 1-D array of samples as float64.
std::vector<double> samples_of(py::handle acc, const char* what) {
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(acc);
  // Stricter than doubles_of: a bare number is refused, and so is an array shaped (1, n).
  if (!array || array.ndim() != 1) {
    PyErr_Clear();
    refuse(std::string(what) + " must be a 1-D array of samples");
  }
  return std::vector<double>(array.data(), array.data() + array.size());
}

py::dict measures_dict(const design::MotionMeasures& m) {
  py::dict d;
  d["pga"] = m.intensity.pga;
  d["pgv"] = m.intensity.pgv;
  d["pgd"] = m.intensity.pgd;
  // The key is present in either case, with None when there is no value. Both branches are made
  // py::object because the conditional operator needs one common type.
  d["arias"] = m.intensity.arias ? py::object(py::float_(*m.intensity.arias)) : py::object(py::none());
  d["cav"] = m.intensity.cav;
  d["d5_75"] = m.intensity.d5_75;
  d["d5_95"] = m.intensity.d5_95;
  d["final_velocity"] = m.intensity.final_velocity;
  d["final_displacement"] = m.intensity.final_displacement;
  d["velocity_drift"] = m.velocity_drift;
  d["displacement_drift"] = m.displacement_drift;
  return d;
}

// One dict for a record, a list of two for a pair.
py::object measures_of(const std::vector<design::MotionMeasures>& all, bool pair) {
  if (!pair) return measures_dict(all[0]);
  py::list list;
  for (const design::MotionMeasures& m : all) list.append(measures_dict(m));
  return list;
}

Matched match(py::handle acc, double dt, const design::Target& target, py::handle period_range,
              double damping, py::handle pair, double tolerance, double mean_tolerance,
              int max_iterations, py::handle periods) {
  // The samples are copied into vectors owned by this call, so they stay put while the lock is
  // released, even if another Python thread changes the caller's arrays.
  const std::vector<double> first = samples_of(acc, "acc");
  std::vector<double> second;
  if (!pair.is_none()) second = samples_of(pair, "pair");
  design::MatchOptions options;
  // Matching has no code rule and no structure's periods, so the grid comes from periods or from
  // period_range; with neither, grid_of refuses.
  options.periods = grid_of(design::Rule::none, period_range, py::none(), periods);
  options.damping = damping;
  options.tolerance = tolerance;
  options.mean_tolerance = mean_tolerance;
  options.max_iterations = max_iterations;
  options.metres_per_second_squared = measures::metres_per_second_squared(target.unit);
  std::optional<base::Result<design::MatchResult>> matched;
  {
    py::gil_scoped_release unlocked;
    // `second` is declared outside this block so that the span over it stays valid for the whole
    // computation. The choice follows the argument and not the vector's length: an empty array
    // given as pair still counts as a pair, and None alone means a single record.
    matched.emplace(design::match_record(
        dt, first, pair.is_none() ? std::nullopt : std::optional<std::span<const double>>(second),
        target, options));
  }
  return {value_or_refuse(std::move(*matched)), !pair.is_none()};
}

}  // namespace

// Each class is registered before the functions that return it, so that pybind11 can write its
// Python name in their signatures. Properties that go through array_of copy into a new array at
// each access; to read one many times in a loop, keep it in a variable.
void bind_design(py::module_& m) {
  py::class_<design::Target>(m, "Target",
                             "A target spectrum: a code's design spectrum or a table, in `unit`.")
      .def_property_readonly("kind", [](const design::Target& t) { return kind_name(t.kind); })
      .def_readonly("unit", &design::Target::unit)
      .def_property_readonly("periods", [](const design::Target& t) { return array_of(t.periods); },
                             "the periods it is shown at (s)")
      .def_property_readonly("values", [](const design::Target& t) { return array_of(t.values); },
                             "its values at those periods")
      .def_property_readonly("description", &design::target_description)
      .def("target", &target_at, py::arg("periods"),
           "The target's values at any periods of its range (a table refuses others).")
      .def("__call__", &target_at, py::arg("periods"))
      .def("__repr__", [](const design::Target& t) { return "<Target " + design::target_description(t) + ">"; });

  // Everything after the code is by keyword, so that a number meant for one code cannot land by
  // position in a parameter of the other. The None defaults arrive as empty optionals, which
  // required turns into a message when the chosen code needs them.
  m.def("design_spectrum", &design_spectrum, py::arg("code"), py::kw_only(),
        py::arg("sds") = py::none(), py::arg("sd1") = py::none(), py::arg("tl") = py::none(),
        py::arg("mce") = false, py::arg("ag") = py::none(), py::arg("spectrum_type") = 1,
        py::arg("ground_type") = "C", py::arg("damping") = 0.05,
        "A code's design spectrum in g: 'asce7-16' (ASCE/SEI 7-16 §11.4.6, from sds, sd1 in g "
        "and tl in s; mce=True for the MCE_R spectrum, 1.5 times) or 'ec8' (EN 1998-1 "
        "§3.2.2.2, the elastic horizontal spectrum from ag in g, spectrum_type 1 or 2, "
        "ground_type 'A' ... 'E' and the damping as a fraction).");
  m.def("target_table", &target_table, py::arg("periods"), py::arg("values"),
        py::arg("unit") = "g",
        "A target from a table of (period, value): interpolated linearly in log-log between "
        "its points, refused outside them.");

  // The result holds its worst period as an index into periods, and worst_period hands out the
  // period found there.
  py::class_<Scaled>(m, "SuiteScaling", "A suite scaled to a target by a rule.")
      .def_property_readonly("rule", [](const Scaled& s) { return std::string(design::rule_name(s.result.rule)); })
      .def_property_readonly("factors", [](const Scaled& s) { return array_of(s.result.factors); },
                             "each record's own least-squares factor")
      .def_property_readonly("suite_factor", [](const Scaled& s) { return s.result.suite_factor; })
      .def_property_readonly("applied_factors",
                             [](const Scaled& s) {
                               // Worked on a copy, so that factors still gives the records' own
                               // values: factors 0.8 and 1.2 with a suite_factor of 1.5 give 1.2
                               // and 1.8.
                               std::vector<double> applied = s.result.factors;
                               for (double& f : applied) f *= s.result.suite_factor;
                               return array_of(applied);
                             },
                             "factors times suite_factor: what each record is multiplied by")
      .def_property_readonly("periods", [](const Scaled& s) { return array_of(s.result.periods); })
      .def_property_readonly("mean", [](const Scaled& s) { return array_of(s.result.mean); },
                             "the rule's mean spectrum after scaling")
      .def_property_readonly("target", [](const Scaled& s) { return array_of(s.result.target); })
      .def_property_readonly("ratio", [](const Scaled& s) { return array_of(s.result.ratio); })
      .def_property_readonly("bound", [](const Scaled& s) { return s.result.bound; })
      .def_property_readonly("worst_period", [](const Scaled& s) { return s.result.periods[s.result.worst]; })
      .def_property_readonly("margin", [](const Scaled& s) { return s.result.margin; },
                             "ratio at the worst period over the bound, minus 1")
      .def_property_readonly("mean_pga", [](const Scaled& s) { return s.result.mean_pga; })
      .def_property_readonly("pga_bound", [](const Scaled& s) { return s.result.pga_bound; })
      .def_property_readonly("passed", [](const Scaled& s) { return s.result.passed; })
      .def_property_readonly("reasons", [](const Scaled& s) { return s.result.reasons; });

  // period_range, structure_periods and periods each default to None, but one of them has to be
  // given: grid_of refuses a call without any, and when several are given takes periods first,
  // then period_range.
  m.def("scale_suite", &scale_suite, py::arg("records"), py::arg("target"),
        py::arg("rule") = "asce7-16", py::arg("period_range") = py::none(),
        py::arg("damping") = 0.05, py::arg("max_factor") = design::kDefaultMaxFactor,
        py::arg("structure_periods") = py::none(), py::arg("periods") = py::none(),
        "Scales a suite (read_record results, or (acc, dt) pairs with acc shaped (2, n) or "
        "(3, n) in the target's unit) to the target by the rule 'asce7-16', 'ec8' or 'none' "
        "over period_range (or the rule's range of structure_periods).");

  py::class_<Matched>(m, "Match", "A record (or pair) matched to a target spectrum.")
      .def_property_readonly("acc",
                             [](const Matched& r) -> py::object {
                               // The lambda names py::object as its return type because its two
                               // branches return different types, an array and a tuple.
                               if (!r.pair) return array_of(r.result.acc[0]);
                               return py::make_tuple(array_of(r.result.acc[0]), array_of(r.result.acc[1]));
                             },
                             "the matched record (a pair: two), same length and step")
      .def_property_readonly("periods", [](const Matched& r) { return array_of(r.result.periods); })
      .def_property_readonly("target", [](const Matched& r) { return array_of(r.result.target); })
      .def_property_readonly("spectrum", [](const Matched& r) { return array_of(r.result.spectrum); },
                             "the matched record's spectrum (RotD100 for a pair)")
      .def_property_readonly("misfit", [](const Matched& r) { return array_of(r.result.misfit); },
                             "spectrum/target - 1 at each period")
      .def_property_readonly("misfit_max", [](const Matched& r) { return r.result.misfit_max; })
      .def_property_readonly("misfit_mean", [](const Matched& r) { return r.result.misfit_mean; })
      .def_property_readonly("iterations", [](const Matched& r) { return r.result.iterations; })
      .def_property_readonly("best_iteration", [](const Matched& r) { return r.result.best_iteration; })
      .def_property_readonly("converged", [](const Matched& r) { return r.result.converged; })
      .def_property_readonly("before", [](const Matched& r) { return measures_of(r.result.before, r.pair); },
                             "the measures of the record given (a pair: a list of two)")
      .def_property_readonly("after", [](const Matched& r) { return measures_of(r.result.after, r.pair); },
                             "the measures of the matched record");

  // The tolerances and the iteration limit take their defaults from the design library's
  // constants, so a change there reaches Python too. period_range and periods both default to
  // None, yet one of the two is needed.
  m.def("match", &match, py::arg("acc"), py::arg("dt"), py::arg("target"),
        py::arg("period_range") = py::none(), py::arg("damping") = 0.05,
        py::arg("pair") = py::none(), py::arg("tolerance") = design::kDefaultTolerance,
        py::arg("mean_tolerance") = design::kDefaultMeanTolerance,
        py::arg("max_iterations") = design::kDefaultIterations, py::arg("periods") = py::none(),
        "Matches acc (1-D, in the target's unit; with pair, a second component to match the "
        "pair's RotD100) to the target over period_range by improved tapered cosine wavelets: "
        "stops at the first iteration within tolerance (maximum misfit) and mean_tolerance "
        "with its end at rest, and keeps the best. The matched samples are float32 values "
        "(as a record file holds them), so that written and read back they have the spectrum "
        "reported.");
}
