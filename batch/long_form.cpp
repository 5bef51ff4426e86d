/*
 * Turns computed spectra, RotD values, intensity measures and Fourier amplitudes into CSV lines
 * appended to the caller's string; headers and files are left to the caller. The float and double
 * overloads of a form share one template, so both precisions give the same columns. Each call
 * builds once the part of its lines that does not change, then adds the fields that do. Names and
 * units pass through csv_field, numbers through value_text or double_text. Whether a usable column
 * appears depends on the Usable argument alone, so the calls for one output must agree with its
 * header.
 */
#include "batch/long_form.h"

#include <charconv>
#include <cmath>

#include "engine/double_response.h"
#include "engine/spectrum_sweep.h"
#include "formats/text.h"

namespace batch {
namespace {

// The line end after the unit: ",true" or ",false" for a processed record's period `nominal`
// (usable up to usable.longest), then the line feed; the line feed alone otherwise.
std::string line_end(std::string_view nominal, Usable usable) {
  // A longest of 0 leaves the column out altogether, which fits kLongFormHeader; any other value
  // needs kProcessedLongFormHeader.
  if (usable.longest == 0) return "\n";
  double period = 0;
  std::from_chars(nominal.data(), nominal.data() + nominal.size(), period);
  // The decimal of the text is compared, not the row's float, and the limit itself counts as
  // usable: with a longest of 8, "8.00" gives true and "8.01" false.
  return period <= usable.longest ? ",true\n" : ",false\n";
}

// The fields before the period of a line.
std::string line_prefix(std::string_view record, std::string_view component,
                        std::string_view damping) {
  // The damping goes in unquoted: parse_dampings splits its list at commas, so the text of one
  // damping holds none.
  return csv_field(record) + ',' + csv_field(component) + ',' + std::string(damping) + ',';
}

// The lines of one component (index 0, 1, 2 of the rows) at one damping, float or double rows:
// sa, sv, sd, then psa and psv from sd in the rows' precision, then the unit.
template <class Row>
void append_rows(std::string& out, std::string_view record, std::string_view component,
                 std::string_view damping, std::span<const std::string> nominal,
                 std::span<const Row> rows, int index, std::string_view unit, Usable usable) {
  const std::string prefix = line_prefix(record, component, damping);
  const std::string suffix = ',' + csv_field(unit);
  // nominal is read at the row's index without a check, so it must hold at least as many names as
  // there are rows.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const Row& row = rows[k];
    const auto sd = row.sd[index];
    out += prefix;
    out += nominal[k];
    // The braces need five values of one type, so the pseudo-spectral functions must return the
    // precision of the row's own fields.
    for (const auto value : {row.sa[index], row.sv[index], sd,
                             engine::pseudo_spectral_acceleration(row.period, sd),
                             engine::pseudo_spectral_velocity(row.period, sd)}) {
      out += ',';
      out += value_text(value);
    }
    out += suffix;
    out += line_end(nominal[k], usable);
  }
}

// The RotD lines of one percentile at one damping, float or double: psa alone, then the unit.
template <class Value>
void append_rotd_lines(std::string& out, std::string_view record, std::string_view name,
                       std::string_view damping, std::span<const std::string> nominal,
                       std::span<const Value> psa, std::string_view unit, Usable usable) {
  const std::string prefix = line_prefix(record, name, damping);
  // The commas keep the columns in place: four after the period leave sa, sv and sd empty, two
  // after psa leave psv empty, as in "rec,RotD50,0.05,0.10,,,,0.31,,g".
  const std::string suffix = ",," + csv_field(unit);
  for (std::size_t k = 0; k < psa.size(); ++k) {
    out += prefix;
    out += nominal[k];
    out += ",,,,";
    out += value_text(psa[k]);
    out += suffix;
    out += line_end(nominal[k], usable);
  }
}

}  // namespace

std::string csv_field(std::string_view text) {
  // Text without special characters is returned as it is, so an empty text gives an empty field,
  // not a pair of quotes.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // A quote inside the text is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  return out += '"';
}

std::string value_text(float value) {
  return std::isnan(value) ? "nan" : formats::float_text(value);
}

std::string value_text(double value) {
  if (std::isnan(value)) return "nan";
  // The shortest text of a double takes at most 24 characters, such as -2.2250738585072014e-308,
  // so the buffer suffices.
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

void append_long_form(std::string& out, std::string_view record, std::string_view component,
                      std::string_view damping, std::span<const std::string> nominal,
                      std::span<const engine::SpectrumRow<double>> rows, int index,
                      std::string_view unit, Usable usable) {
  append_rows(out, record, component, damping, nominal, rows, index, unit, usable);
}

void append_rotd_long_form(std::string& out, std::string_view record, std::string_view name,
                           std::string_view damping, std::span<const std::string> nominal,
                           std::span<const double> psa, std::string_view unit,
                           Usable usable) {
  append_rotd_lines(out, record, name, damping, nominal, psa, unit, usable);
}

void append_long_form(std::string& out, std::string_view record, std::string_view component,
                      std::string_view damping, std::span<const std::string> nominal,
                      std::span<const engine::SpectrumRow<float>> rows, int index,
                      std::string_view unit, Usable usable) {
  append_rows(out, record, component, damping, nominal, rows, index, unit, usable);
}

std::string double_text(double value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  // Should the conversion fail, the text is empty rather than whatever the buffer held.
  return std::string(text, error == std::errc() ? end : text);
}

void append_measures_long_form(std::string& out, std::string_view record,
                               std::string_view component,
                               const measures::IntensityMeasures& values, std::string_view unit) {
  const std::string prefix = csv_field(record) + ',' + csv_field(component) + ',';
  for (measures::Measure measure : measures::kMeasures) {
    const std::optional<double> value = measures::measure_value(values, measure);
    // A measure without a value gets no line at all, not a line with an empty value.
    if (!value) continue;
    out += prefix;
    out += measures::measure_name(measure);
    out += ',';
    out += double_text(*value);
    out += ',';
    // The unit differs from line to line, derived from the samples' unit for each measure, so it
    // cannot sit in a shared suffix.
    out += csv_field(measures::measure_unit(measure, unit));
    out += '\n';
  }
}

void append_fas_long_form(std::string& out, std::string_view record, std::string_view component,
                          std::span<const double> frequencies, std::span<const double> fas,
                          std::string_view unit) {
  const std::string prefix = csv_field(record) + ',' + csv_field(component) + ',';
  const std::string suffix = ',' + csv_field(unit) + '\n';
  // The amplitudes set the number of lines; frequencies must be at least as long.
  for (std::size_t k = 0; k < fas.size(); ++k) {
    out += prefix;
    out += double_text(frequencies[k]);
    out += ',';
    out += double_text(fas[k]);
    out += suffix;
  }
}

void append_rotd_long_form(std::string& out, std::string_view record, std::string_view name,
                           std::string_view damping, std::span<const std::string> nominal,
                           std::span<const float> psa, std::string_view unit,
                           Usable usable) {
  append_rotd_lines(out, record, name, damping, nominal, psa, unit, usable);
}

}  // namespace batch
