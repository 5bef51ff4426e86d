// Numbers in columns, one sample per line: the time and one to three accelerations, or the
// accelerations alone (one to three) when the caller gives the step.
//   - Values are separated by blanks (spaces, tabs) or by commas with optional blanks around.
//   - Header lines of text may stand at the top, before the first line of numbers: a line is a
//     header line there when it holds a character no number or separator is written with (a
//     letter other than the exponent letters e, E, d, D, a quote, a parenthesis, ...). A line
//     of digits, signs, points, exponent letters and separators is a line of numbers, and a
//     value in it that is not a number is an error, not a title.
//   - The last header line names the components when it has a title for every column
//     ("time,H1_g,H2_g,UP_g"; split at commas and tabs when it holds any, else at blanks;
//     quotes around a title dropped); otherwise, and for an empty title, the components are
//     named by their number "1", "2", "3".
//   - Every line of numbers holds the same number of values; blank lines are passed over.
//   - Values are read by the program's number rule (text.h: read_float).
//   - With a time column the step is float(time(2)) - float(time(1)), evaluated in double and
//     rounded once, as the program computes it; the checks (checks.h) judge it and the times.
//   - Lines of numbers written for another locale are refused (text.h: check_separators):
//     semicolons between values, decimal commas.
#pragma once

#include <string>
#include <string_view>

#include "formats/record.h"

namespace formats {

// The most components a record has.
inline constexpr std::size_t kMaxComponents = 3;

// Reads the bytes of a columns file named `file` into a record. `given_dt` is 0 when the caller
// gives no step: the first column is then the time (record.time, dt_line the line of time(2));
// otherwise every column is an acceleration and the step is `given_dt` (dt_line 0). Or
// the problem when the file holds no line of numbers, a value is not a number or missing, the
// lines hold different numbers of values or too few or too many for a record, or a line is
// written for another locale. With `wide`, each component also holds the nearest double of each
// sample's text.
base::Result<Record> parse_columns(const std::string& file, std::string_view bytes, float given_dt,
                                   bool wide = false);

// The same for the file at `path`, read whole.
base::Result<Record> read_columns(const std::string& path, float given_dt);

}  // namespace formats
