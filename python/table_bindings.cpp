// write_table: the program's table file of one damping of a response_spectra result, rendered by
// the program's own table writer and written whole (companion/output_files.h).
#include <pybind11/numpy.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "companion/output_files.h"
#include "companion/table_text.h"
#include "engine/spectrum_sweep.h"
#include "python/convert.h"
#include "python/module_parts.h"
#include "python/spectra_bindings.h"

namespace python_module {

namespace {

void write_whole(const py::object& path, std::string_view bytes);

[[noreturn]] void raise_os_error(int error, const std::string& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, file_text(path).ptr());
  throw py::error_already_set();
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
  const std::span<const float> grid = engine::program_periods();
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

  std::vector<engine::SpectrumRow<float>> rows(grid.size());
  for (py::ssize_t i = 0; i < periods; ++i) {
    engine::SpectrumRow<float>& row = rows[static_cast<std::size_t>(i)];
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
  write_whole(py::reinterpret_borrow<py::object>(path), table);
}

// Writes `bytes` as the file `path` (str or os.PathLike) whole or not at all, as the batch writes
// its outputs; a failure raises the OSError of the system's error.
void write_whole(const py::object& path, std::string_view bytes) {
  const std::string name = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  base::Status written;
  {
    py::gil_scoped_release unlocked;
    written = companion::write_whole_file(name, bytes);
  }
  // Every failure of a file written with no hook is a system call's; EIO should one not say so.
  if (!written) {
    const int error = written.problem().system_error;
    raise_os_error(error != 0 ? error : EIO, name);
  }
}

}  // namespace

void bind_table(py::module_& m) {
  m.def("_write_whole_file", [](const py::object& path, const py::bytes& bytes) {
    write_whole(path, std::string_view(bytes));
  }, py::arg("path"), py::arg("bytes"),
  "Writes bytes as the file path whole or not at all (an older file is left as it was on a failure).");
  m.def("write_table", &write_table, py::arg("path"), py::arg("result"),
        py::arg("damping_index") = 0,
        R"(Writes the program's table file for one damping of a response_spectra result.

The bytes are those the program writes for the same samples and damping (its header, 500 rows,
CR LF line ends), rendered by the program's own table writer. The result must be on the
program's 500 periods (periods=None) and hold at most three components (the columns of missing
ones are 0). damping_index picks the damping (negative indices count from the end).)");

}

}  // namespace python_module
