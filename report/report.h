// The report page of a suite of records: one self-contained HTML file (its charting library and
// its data inlined, nothing fetched from any address) that shows the response spectra of every
// record and component, RotD, target curves, usable period ranges, the intensity measures, the
// Fourier amplitude spectra and where every record came from. The batch and the Python module
// fill a Report and write it with report_html; the page itself is report/page.html and
// report/page.js, its state and actions documented there (window.spectraReport).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace report {

// One spectrum line of the page: a record's component, or its RotD, at one damping, at the
// report's periods. A component has all four quantities; a RotD has psa alone (the others empty).
struct Spectrum {
  std::string record;
  std::string component;  // the component's name, or "RotD50", "RotD100", ...
  std::size_t damping = 0;  // index into Report::dampings
  std::string unit;  // of sa and psa (sv in unit x s, sd in unit x s^2); empty when not known
  std::vector<float> sa, sv, sd, psa;
};

// A curve of pseudo-spectral acceleration drawn over the spectra at periods of its own: a design
// target, the scaled suite's mean, or a bound of it.
struct Curve {
  std::string name;  // as the legend shows it ("target", "mean x 1.0", "0.9 x target")
  std::string kind;  // "target", "mean" or "bound": how it is drawn
  std::vector<double> periods;
  std::vector<double> psa;
};

// The periods a processed record may be used at, shaded behind its spectra.
struct UsableRange {
  std::string record;
  double low = 0;   // s
  double high = 0;  // s
};

// One intensity measure of one component (measures/intensity.h's names and units).
struct MeasureValue {
  std::string record, component, measure, unit;
  double value = 0;
};

// A component's Fourier amplitude spectrum.
struct FourierSpectrum {
  std::string record, component, unit;
  std::vector<double> frequencies;  // Hz
  std::vector<double> amplitudes;
};

// Where a record came from: its files with their checksums, its format, unit, step and samples.
struct Source {
  std::string record, format, unit;
  double dt = 0;
  std::vector<std::size_t> samples;  // per component
  std::vector<std::string> files, sha256;
};

struct Report {
  std::string title;
  std::vector<std::string> nominal;  // the periods as written ("0.01"), for the page's CSV
  std::vector<float> periods;        // as computed, one per nominal text
  std::vector<std::string> dampings;  // as typed
  std::vector<Spectrum> spectra;     // components, in record order
  std::vector<Spectrum> rotd;
  std::vector<Curve> curves;
  std::vector<UsableRange> usable;
  std::vector<MeasureValue> measures;
  std::vector<FourierSpectrum> fourier;
  std::vector<Source> sources;
  std::vector<std::pair<std::string, std::string>> options;  // what computed it, name and value
};

// Whether the charting library was found when the project was built: without it no page can be
// written, and report_html says so.
bool available();

// The page of `report`. The problem when the charting library is not built in, or when the
// report is not whole: a spectrum whose arrays do not have one value per period, or whose damping
// is not one of the report's, a curve whose arrays differ in length, no periods.
base::Result<std::string> report_html(const Report& report);

}  // namespace report
