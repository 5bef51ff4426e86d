/*
 * Supplies the double-precision view of a record's samples and step, and maps formats to their
 * names and back through the format table's rows.
 */
#include "formats/record.h"

#include <charconv>

#include "formats/format_table.h"
#include "formats/text.h"

namespace formats {

std::vector<double> Component::doubles() const {
  // An empty or incomplete wide differs in size, so the floats are widened instead.
  if (wide.size() == samples.size()) return wide;
  return std::vector<double>(samples.begin(), samples.end());
}

double Record::double_step() const {
  if (stated_dt != 0) return stated_dt;
  // Widening dt directly would keep its rounding error: 0.01f widens to 0.00999999977..., while
  // the text 0.01 parses to the nearest double.
  const std::string text = float_text(dt);
  double step = 0;
  std::from_chars(text.data(), text.data() + text.size(), step);
  return step;
}

std::string_view format_name(Format format) {
  return format == Format::automatic ? "automatic" : format_row(format).name;
}

bool parse_format(std::string_view name, Format& format) {
  if (name == "automatic") {
    format = Format::automatic;
    return true;
  }
  for (const FormatRow& row : format_rows()) {
    if (name == row.name || (!row.alias.empty() && name == row.alias)) {
      format = row.format;
      return true;
    }
  }
  return false;
}

}  // namespace formats
