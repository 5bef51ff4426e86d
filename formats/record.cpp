/*
 * Translates formats to names and back through the format table, answering "automatic" before the
 * table is consulted.
 */
#include "formats/record.h"

#include "formats/format_table.h"

namespace formats {

std::string_view format_name(Format format) {
  return format == Format::automatic ? "automatic" : format_row(format).name;
}

bool parse_format(std::string_view name, Format& format) {
  if (name == "automatic") {
    format = Format::automatic;
    return true;
  }
  for (const FormatRow& row : format_rows()) {
    // Without the emptiness test, an empty name would match a row without an alias.
    if (name == row.name || (!row.alias.empty() && name == row.alias)) {
      format = row.format;
      return true;
    }
  }
  return false;
}

}  // namespace formats
