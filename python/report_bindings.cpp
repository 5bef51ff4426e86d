/*
 * Copies a dict of plain Python terms into a report::Report, has the report writer render it, and
 * returns the page as Python bytes. The copy comes first because rendering runs with the GIL
 * released and so must touch no Python object. A report the writer refuses becomes a ValueError
 * with the problem's text. The module also learns here whether the page can be made at all, and
 * gets the velocity unit lookup.
 */
#include "python/report_bindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "measures/units.h"
#include "report/report.h"

namespace py = pybind11;

namespace {

template <class T>
std::vector<T> values_of(py::handle array) {
  // forcecast converts other dtypes, and c_style copies a strided array into contiguous memory,
  // without which the pointer range below would read the wrong elements. ensure gives a null
  // array, not an exception, when the conversion fails, hence the test before ndim.
  const auto values = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!values || values.ndim() != 1) throw py::value_error("a report's values are 1-D arrays");
  return std::vector<T>(values.data(), values.data() + values.size());
}

std::string text(py::handle item) { return item.cast<std::string>(); }

// The report of the plain terms spectra.report makes: tuples in the order of report.h's fields.
report::Report report_of(const py::dict& data) {
  report::Report r;
  r.title = text(data["title"]);
  r.nominal = data["nominal"].cast<std::vector<std::string>>();
  r.periods = values_of<float>(data["periods"]);
  r.dampings = data["dampings"].cast<std::vector<std::string>>();
  for (const py::handle item : data["spectra"]) {
    const auto t = item.cast<py::tuple>();
    r.spectra.push_back({text(t[0]), text(t[1]), t[2].cast<std::size_t>(), text(t[3]),
                         values_of<float>(t[4]), values_of<float>(t[5]), values_of<float>(t[6]),
                         values_of<float>(t[7])});
  }
  for (const py::handle item : data["rotd"]) {
    const auto t = item.cast<py::tuple>();
    // The three empty lists are sa, sv and sd: a RotD spectrum carries psa alone, and the writer
    // checks only psa's length for it.
    r.rotd.push_back(
        {text(t[0]), text(t[1]), t[2].cast<std::size_t>(), text(t[3]), {}, {}, {}, values_of<float>(t[4])});
  }
  for (const py::handle item : data["curves"]) {
    const auto t = item.cast<py::tuple>();
    r.curves.push_back({text(t[0]), text(t[1]), values_of<double>(t[2]), values_of<double>(t[3])});
  }
  for (const py::handle item : data["usable"]) {
    const auto t = item.cast<py::tuple>();
    r.usable.push_back({text(t[0]), t[1].cast<double>(), t[2].cast<double>()});
  }
  for (const py::handle item : data["measures"]) {
    const auto t = item.cast<py::tuple>();
    // The tuple has the value before the unit, the struct the unit before the value, so t[4]
    // precedes t[3].
    r.measures.push_back({text(t[0]), text(t[1]), text(t[2]), text(t[4]), t[3].cast<double>()});
  }
  for (const py::handle item : data["fourier"]) {
    const auto t = item.cast<py::tuple>();
    r.fourier.push_back(
        {text(t[0]), text(t[1]), text(t[2]), values_of<double>(t[3]), values_of<double>(t[4])});
  }
  for (const py::handle item : data["sources"]) {
    const auto t = item.cast<py::tuple>();
    r.sources.push_back({text(t[0]), text(t[1]), text(t[2]), t[3].cast<double>(),
                         t[4].cast<std::vector<std::size_t>>(),
                         t[5].cast<std::vector<std::string>>(),
                         t[6].cast<std::vector<std::string>>()});
  }
  r.options = data["options"].cast<std::vector<std::pair<std::string, std::string>>>();
  return r;
}

}  // namespace

void bind_report(py::module_& m) {
  m.def(
      "_report_html",
      [](const py::dict& data) {
        const report::Report r = report_of(data);
        // The lambda bounds the release: the GIL is held again before the exception or the bytes
        // object is made.
        base::Result<std::string> page = [&] {
          py::gil_scoped_release unlocked;
          return report::report_html(r);
        }();
        if (!page) throw py::value_error(page.problem().text());
        return py::bytes(*page);
      },
      py::arg("data"),
      "The report page's bytes for the suite spectra.report puts in plain terms (internal).");
  m.attr("_report_available") = report::available();
  m.def(
      "_velocity_unit",
      [](const std::string& unit) { return measures::velocity_unit(unit); }, py::arg("unit"),
      "The unit of velocity of samples in `unit` ('cm/s' for 'cm/s2'; internal).");
}
