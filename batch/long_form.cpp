#include "batch/long_form.h"

#include <charconv>
#include <cmath>
#include <numbers>

namespace batch {
namespace {

double circular_frequency(float period) {
  return 2 * std::numbers::pi / static_cast<double>(period);
}

// The fields before the period of a line.
std::string line_prefix(std::string_view record, std::string_view component,
                        std::string_view damping) {
  return csv_field(record) + ',' + csv_field(component) + ',' + std::string(damping) + ',';
}

}  // namespace

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out += '"';
}

std::string value_text(float value) {
  if (std::isnan(value)) return "nan";
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

float pseudo_acceleration(float period, float sd) {
  return static_cast<float>(circular_frequency(period) * circular_frequency(period) *
                            static_cast<double>(sd));
}

float pseudo_velocity(float period, float sd) {
  return static_cast<float>(circular_frequency(period) * static_cast<double>(sd));
}

void append_long_form(std::string& out, std::string_view record, std::string_view component,
                      std::string_view damping, std::span<const std::string> nominal,
                      std::span<const engine::SpectrumRow> rows, int index) {
  const std::string prefix = line_prefix(record, component, damping);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const engine::SpectrumRow& row = rows[k];
    const float sd = row.sd[index];
    out += prefix;
    out += nominal[k];
    for (float value : {row.sa[index], row.sv[index], sd, pseudo_acceleration(row.period, sd),
                        pseudo_velocity(row.period, sd)}) {
      out += ',';
      out += value_text(value);
    }
    out += '\n';
  }
}

void append_rotd_long_form(std::string& out, std::string_view record, std::string_view name,
                           std::string_view damping, std::span<const std::string> nominal,
                           std::span<const float> psa) {
  const std::string prefix = line_prefix(record, name, damping);
  for (std::size_t k = 0; k < psa.size(); ++k) {
    out += prefix;
    out += nominal[k];
    out += ",,,,";
    out += value_text(psa[k]);
    out += ",\n";
  }
}

}  // namespace batch
