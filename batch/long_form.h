// The long form of a batch's spectra: one CSV line per record, component, damping and period,
//   record,component,damping,period,sa,sv,sd,psa,psv,unit
// with the period as its nominal plain decimal ("0.10"), every value as the shortest text that
// reads back to the same float ("nan", "inf", "-inf" for values that are no finite number), and
// the unit of sa and psa (the samples' unit, formats/units.h; sv and psv are in unit x s, sd in
// unit x s^2; empty when the record's files state none). It
// is what data-frame readers and spreadsheets read without options: LF line ends, a field
// quoted only when it holds a comma, a quote or a line end.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/spectrum_sweep.h"
#include "measures/intensity.h"

namespace batch {

inline constexpr std::string_view kLongFormHeader =
    "record,component,damping,period,sa,sv,sd,psa,psv,unit\n";
// The same for processed records (--process), with whether each period is usable: true up to
// the longest period the processing leaves usable, 1/(1.25·f_hp), false above it.
inline constexpr std::string_view kProcessedLongFormHeader =
    "record,component,damping,period,sa,sv,sd,psa,psv,unit,usable\n";

// The longest usable period of a record's lines (s); none: no usable column.
struct Usable {
  double longest = 0;  // 0: the record was not processed
};

// `text` as one CSV field.
std::string csv_field(std::string_view text);

// The shortest text that reads back as `value`; "nan" for every not-a-number, "inf", "-inf".
std::string value_text(float value);

// Appends to `out` the lines of one component (index 0, 1, 2 of the rows) of one record at one
// damping, whose samples are in `unit`: one per row, the row's period named by nominal[k].
void append_long_form(std::string& out, std::string_view record, std::string_view component,
                      std::string_view damping, std::span<const std::string> nominal,
                      std::span<const engine::SpectrumRow<float>> rows, int index,
                      std::string_view unit, Usable usable = {});

// The same in double precision (--numerics double): every value the shortest text that reads
// back as the double; psa and psv from pseudo_spectral_acceleration and pseudo_spectral_velocity.
std::string value_text(double value);
void append_long_form(std::string& out, std::string_view record, std::string_view component,
                      std::string_view damping, std::span<const std::string> nominal,
                      std::span<const engine::SpectrumRow<double>> rows, int index,
                      std::string_view unit, Usable usable = {});
void append_rotd_long_form(std::string& out, std::string_view record, std::string_view name,
                           std::string_view damping, std::span<const std::string> nominal,
                           std::span<const double> psa, std::string_view unit,
                           Usable usable = {});

// Appends to `out` the lines of one RotD percentile of one record at one damping: the
// component `name` ("RotD50"), one line per period named by nominal[k], psa[k] in the psa field
// and the other value fields empty (they have no RotD), the unit of psa.
void append_rotd_long_form(std::string& out, std::string_view record, std::string_view name,
                           std::string_view damping, std::span<const std::string> nominal,
                           std::span<const float> psa, std::string_view unit,
                           Usable usable = {});

// The long form of the intensity measures (--measures): one line per record, component and
// measure, the value as the shortest text that reads back to the same double, the measure's unit
// (empty where the record's unit is not known).
inline constexpr std::string_view kMeasuresHeader = "record,component,measure,value,unit\n";

// The long form of the Fourier amplitude spectra (--fas): one line per record, component and
// frequency, both numbers as the shortest texts of their doubles, the amplitude's unit.
inline constexpr std::string_view kFasHeader = "record,component,frequency,fas,unit\n";

// The shortest text that reads back as `value`; "nan", "inf", "-inf" for values that are no
// finite number.
std::string double_text(double value);

// Appends to `out` the lines of the measures of one component of a record whose samples are in
// `unit` (measures/units.h; empty when not known), Arias intensity only when it is given.
void append_measures_long_form(std::string& out, std::string_view record,
                               std::string_view component,
                               const measures::IntensityMeasures& values, std::string_view unit);

// Appends to `out` the lines of the Fourier amplitude spectrum of one component: fas[k] at
// frequencies[k], in `unit`.
void append_fas_long_form(std::string& out, std::string_view record, std::string_view component,
                          std::span<const double> frequencies, std::span<const double> fas,
                          std::string_view unit);

}  // namespace batch
