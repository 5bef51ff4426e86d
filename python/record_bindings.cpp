// read_record: a record's files read by the formats' readers (the program's own format by the
// program's reader), handed out as a Record of float32 arrays; a problem of the files raises
// RecordError. Also the units unit= and in_unit= take (UNITS).
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "companion/parameters.h"
#include "companion/program_record.h"
#include "formats/format_table.h"
#include "formats/input.h"
#include "formats/record.h"
#include "formats/units.h"
#include "python/convert.h"
#include "python/module_parts.h"

namespace python_module {

namespace {

// Ground-motion files become a RecordResult that Python sees as Record. read_record first turns
// its arguments into plain C++ values, reads the files with the interpreter's lock released, then
// takes the lock again and copies the samples into numpy arrays, float32 or float64 by `numerics`.
// Bad arguments are refused before a file is read; a problem of the files goes through
// raise_problem as RecordError. bind_records must have made that exception class first, since
// raise_problem finds it through a static pointer.
py::list texts_of(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& text : texts) list.append(file_text(text));
  return list;
}

// `components` and `samples` change kind together: one array goes with an int, a list of arrays
// with a list of counts. Code that reads one must expect the matching form of the other.
struct RecordResult {
  double dt = 0;         // the float32 step; with numerics="double", the step the file states
  double stated_dt = 0;  // the step the file states, to the nearest double
  std::string numerics;
  py::object components;  // (components, samples), or a list of 1-D arrays of their own lengths
  py::list names;
  py::object samples;     // an int, or a list of each component's count
  std::string format;
  // Empty when no unit is known; process() then treats the record as having no unit.
  std::string unit;
  py::list files;
  py::object time;
};

// The RecordError class, made when the module is loaded and kept for the process's life (never
// released: the interpreter may be gone when static objects are destroyed).
PyObject* record_error_type = nullptr;

// Needs the interpreter's lock, and bind_records must have set record_error_type. The class is
// called with its three parts, so its own __init__ composes the text and sets the attributes.
[[noreturn]] void raise_problem(const base::Problem& problem) {
  const py::object error = py::handle(record_error_type)(
      file_text(problem.file), problem.line,
      file_text(problem.hint.empty() ? problem.message : problem.message + ": " + problem.hint));
  // The error must be set before error_already_set is constructed, because that constructor picks
  // up the interpreter's current error. PyErr_SetObject takes its own reference, so `error` may go
  // out of scope.
  PyErr_SetObject(record_error_type, error.ptr());
  throw py::error_already_set();
}

// The reader's own problem is dropped in favour of a message that lists the names Python callers
// can use. The list is built from the format table, so a new row appears in it without a change
// here.
formats::Format format_of(const std::string& name) {
  const base::Result<formats::Format> format = companion::read_format_name(name, "");
  if (format) return *format;
  std::string names;
  for (const formats::FormatRow& row : formats::format_rows()) {
    // Each name brings its own leading comma, so the list can follow 'auto' directly: rows at2 and
    // knet would give 'auto', 'at2', 'knet'.
    names += ", '" + std::string(row.name) + "'";
  }
  // refuse does not return, which is why no return statement follows.
  refuse("format must be one of 'auto'" + names + " or the older 'table' for 'program', not '" +
         name + "'");
}

// A unit argument: None, or a name of the table of units (formats/units.h).
const formats::AccelerationUnit* unit_of(py::handle unit, const char* what) {
  // nullptr means only "not given". An unknown name never reaches the caller as nullptr: it is
  // refused below, so a misspelt unit cannot pass for no request.
  if (unit.is_none()) return nullptr;
  const formats::AccelerationUnit* found =
      py::isinstance<py::str>(unit) ? formats::find_unit(unit.cast<std::string>()) : nullptr;
  if (found == nullptr) {
    refuse(std::string(what) + " must be None or one of " + std::string(formats::kUnitNames) +
           ", not " + py::repr(unit).cast<std::string>());
  }
  return found;
}

// All arguments are converted before the files are touched, so a wrong format, unit or numerics is
// reported even when the path is wrong as well.
RecordResult read_record(py::handle path, const std::string& format_name, py::handle dt,
                         py::handle unit, py::handle in_unit, const std::string& numerics) {
  const formats::Format format = format_of(format_name);
  const bool wide = numerics_of(numerics, py::none()).in_double;
  // 0 stands for "no step given" in the call to the reader.
  const float given_dt = dt.is_none() ? 0 : step_of_object(dt);
  const formats::UnitRequest units{unit_of(unit, "unit"), unit_of(in_unit, "in_unit"), "unit=",
                                   "in_unit="};
  // os.fsencode accepts str, bytes and path-like objects and raises TypeError for others. It gives
  // the name's bytes in the file system's encoding, so names that are not valid Unicode survive
  // the trip.
  const std::string argument =
      py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  // Only C++ values are used inside the lambda. The lock is taken again when it returns, before
  // raise_problem or any array is made.
  base::Result<formats::Record> read = [&] {
    py::gil_scoped_release unlocked;
    return companion::read_named_record(argument, format, given_dt, units, wide);
  }();
  if (!read) raise_problem(read.problem());
  // A reference into `read`, not a copy: the loop below fills the `wide` vectors in place, and
  // `read` must outlive every use of `record`.
  formats::Record& record = *read;

  RecordResult out;
  // For a file that states 0.01, the float32 step seen as a Python float is 0.009999999776...,
  // while numerics='double' gives 0.01. stated_dt is 0.01 in both cases, which is why process()
  // prefers it.
  out.dt = wide ? record.stated_dt : record.dt;
  out.stated_dt = record.stated_dt;
  out.numerics = numerics;
  if (wide) {
    // The nearest double of each sample's text (its float, where the reader gives no text).
    for (formats::Component& component : record.components) {
      // A count that differs from the samples' means that there are no usable doubles, and the
      // whole vector is replaced by the floats, widened without rounding. Afterwards `wide` and
      // `samples` have equal lengths in every component, which the copies below rely on.
      if (component.wide.size() != component.samples.size()) {
        component.wide.assign(component.samples.begin(), component.samples.end());
      }
    }
  }
  for (const formats::Component& component : record.components) {
    out.names.append(file_text(component.name));
  }
  if (record.one_length()) {
    // With one common length the shortest is that length. Three components of 4000 samples give
    // the shape {3, 4000}.
    const std::size_t n = record.shortest();
    const std::vector<py::ssize_t> shape = {static_cast<py::ssize_t>(record.components.size()),
                                            static_cast<py::ssize_t>(n)};
    if (wide) {
      DoubleArray all(shape);
      double* at = all.mutable_data();
      for (const formats::Component& component : record.components) {
        // The returned end is the start of the next component's row, so the rows fill the array
        // without gaps. This holds only because every component has exactly n samples; a longer
        // one would write past the end.
        at = std::copy(component.wide.begin(), component.wide.end(), at);
      }
      out.components = std::move(all);
    } else {
      FloatArray all(shape);
      float* at = all.mutable_data();
      for (const formats::Component& component : record.components) {
        at = std::copy(component.samples.begin(), component.samples.end(), at);
      }
      out.components = std::move(all);
    }
    out.samples = py::int_(n);
  } else {
    // Components keep all their samples: nothing is cut to the shortest or filled with zeros. Two
    // components of 4000 and 3990 samples give two arrays and the counts [4000, 3990].
    py::list arrays, counts;
    for (const formats::Component& component : record.components) {
      if (wide) {
        arrays.append(array_of(component.wide));
      } else {
        arrays.append(array_of(component.samples));
      }
      // Correct for both numerics, since `wide` was brought to the length of `samples` above.
      counts.append(component.samples.size());
    }
    out.components = std::move(arrays);
    out.samples = std::move(counts);
  }
  // Taken from the record and not from the argument, so a call with 'auto' tells which format was
  // detected.
  out.format = formats::format_name(record.format);
  out.unit = record.unit;
  out.files = texts_of(record.files);
  // Both branches become py::object because the conditional operator needs one type. None tells
  // scripts that there was no time column, as distinct from an empty array.
  out.time = record.time.empty() ? py::object(py::none()) : py::object(array_of(record.time));
  return out;
}

}  // namespace

void bind_records(py::module_& m) {
  // A problem of a record file: a ValueError whose text is "FILE:LINE: message" ("FILE: message"
  // for the file as a whole), with the parts as attributes.
  py::dict scope;
  // The class takes its __module__ from this name, so it shows as spectra.RecordError and pickle
  // looks it up in the package `spectra`, which therefore has to export it.
  scope["__name__"] = "spectra";
  scope["__builtins__"] = py::module_::import("builtins");
  // __reduce__ is needed for pickling, for example between processes: the base __init__ leaves
  // only the composed text in args, and rebuilding from that single value would fail, as __init__
  // takes three.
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
  // release() gives up ownership without lowering the reference count, so the static pointer keeps
  // the class alive. From here on raise_problem may be used.
  record_error_type = py::object(scope["RecordError"]).release().ptr();
  m.attr("RecordError") = py::handle(record_error_type);

  // process() recognises a Record by its attributes components, dt and unit, and also reads
  // stated_dt. Renaming any of them here would stop it from taking records. There is no
  // constructor for scripts.
  py::class_<RecordResult>(m, "Record", "A ground-motion record read from its files.")
      .def_readonly("dt", &RecordResult::dt,
                    "the sampling interval in s: its float32 value; with numerics='double', "
                    "stated_dt")
      .def_readonly("stated_dt", &RecordResult::stated_dt,
                    "the sampling interval as the file states it, to the nearest float64")
      .def_readonly("numerics", &RecordResult::numerics, "'program' or 'double', as read")
      .def_readonly("components", &RecordResult::components,
                    "the accelerations, float32 (float64 with numerics='double'), shaped "
                    "(components, samples); for components "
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
        // `names` has one entry per component in both forms, so its size is the count; `samples`
        // prints as a number or as a list.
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
  // The names follow the parameters of read_record in order, as pybind11 pairs them by position.
  // The text is static, so the pointer from c_str() stays valid after this function returns.
  m.def("read_record", &read_record, py::arg("path"), py::arg("format") = "auto",
        py::arg("dt") = py::none(), py::arg("unit") = py::none(), py::arg("in_unit") = py::none(),
        py::arg("numerics") = "program", read_record_doc.c_str());

  {
    py::list names;
    for (const formats::AccelerationUnit& unit : formats::kAccelerationUnits) {
      names.append(py::str(std::string(unit.name)));
      // kGal is listed right after kUnitCentimetre, as another name for the same unit, so scripts
      // find both spellings in UNITS.
      if (unit.name == formats::kUnitCentimetre) names.append(py::str(std::string(formats::kGal)));
    }
    m.attr("UNITS") = py::tuple(names);  // the names unit= and in_unit= take
  }

}

}  // namespace python_module
