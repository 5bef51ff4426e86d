// The record formats the companion tools read, one row each: its name, the names of its files,
// how its content is told, its reader, and what to check when a file of it does not read. The
// detection (detect.h), --format, --help, the messages and the Python module's `format` argument
// all take their lists from here: a new format is one row and one reader.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/record.h"

namespace formats {

// The first lines of a file, as detection looks at them.
using HeadLines = std::vector<std::string_view>;

// What the caller asks of a reader beyond the file: the step it gives (0: none), the channels it
// picks of a file of several (1-based places in the file; empty: all), and whether it computes
// in double precision.
struct ReadRequest {
  float given_dt = 0;
  std::vector<int> picked;
  bool wide = false;  // also the nearest double of each sample's text (Component::wide)
};

// Reads the bytes of a file named `file` into a record of its components (not yet checked).
using RecordReader = base::Result<Record> (*)(const std::string& file, std::string_view bytes,
                                        const ReadRequest& request);

struct FormatRow {
  Format format;
  std::string_view name;        // as --format and format= take it
  std::string_view alias;       // an older name taken too ("table"), or empty
  std::string_view title;       // what the format is, for --help
  std::string_view extensions;  // the file names it is told by, for --help ("*.AT2"), or empty
  // Whether the first lines say this format. Tried row by row before the names; nullptr: the
  // content never says it alone.
  bool (*by_content)(const HeadLines& head);
  // The extensions (upper case, without the dot) that say this format when the content says
  // none of the formats.
  std::span<const std::string_view> extension_list;
  // Whether the first lines have this format's shape, tried after the names; nullptr: none.
  bool (*by_shape)(const HeadLines& head);
  RecordReader read;  // nullptr: the program's own format, read by the caller's reader
  bool channels;      // whether its files hold channels to pick from (FILE@1,2,3)
  std::string_view hint;        // what to check when a file named or given as this one fails
  // What to do about a step the file states that is not above 0, and one outside the range
  // single precision holds: the header field to correct; empty for a format whose step comes
  // from its times or from --dt.
  std::string_view step_remedy;
  std::string_view step_range_remedy;
};

// Whether `line`, a line after the titles, is a sample as the shape of the program's own format
// has it: exactly four numbers (the time and three components). Detection takes a file for that
// format by such lines (detect.h), and a file so taken is held to them to its end
// (checks.h: check_program_shape).
bool is_program_sample_line(std::string_view line);

// Every format, in the order detection tries their content.
std::span<const FormatRow> format_rows();

// The row of `format` (not automatic).
const FormatRow& format_row(Format format);

// What to check when a file read as `format` (not automatic) fails: its row's hint, the one text
// of it that the format's reader and the tools use.
std::string format_hint(Format format);

// The names of the formats in table order, separated by `separator` ("program, at2, ...").
std::string format_names(std::string_view separator);

}  // namespace formats
