// The report page's writer for Python (report/report.h): spectra._core._report_html, which
// spectra.report (python/spectra/_report.py) calls with the suite put in plain terms.
#pragma once

#include <pybind11/pybind11.h>

void bind_report(pybind11::module_& m);
