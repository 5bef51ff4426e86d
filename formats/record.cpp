#include "formats/record.h"

namespace formats {

std::string_view format_name(Format format) {
  switch (format) {
    case Format::automatic:
      return "automatic";
    case Format::table:
      return "table";
    case Format::at2:
      return "at2";
    case Format::knet:
      return "knet";
    case Format::columns:
      return "columns";
  }
  return "automatic";
}

bool parse_format(std::string_view name, Format& format) {
  for (Format f : {Format::automatic, Format::table, Format::at2, Format::knet, Format::columns}) {
    if (name == format_name(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

}  // namespace formats
