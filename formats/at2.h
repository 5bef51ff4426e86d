// PEER NGA strong-motion acceleration files (.AT2), one component per file:
//   line 1   a title
//   line 2   "event, date, station, component": the component's name is the last
//            comma-separated field, as written ("180", "H180", "I-ELC180")
//   line 3   "ACCELERATION TIME SERIES IN UNITS OF G" (the unit: "g")
//   line 4   "NPTS=  5346, DT=   .0100 SEC" (newer files) or "5346    0.0100    NPTS, DT" (older)
// then exactly NPTS values, separated by blanks, any number of them per line (5 and 8 occur).
// DT and every value are read by the program's number rule (text.h: read_float).
#pragma once

#include <string>
#include <string_view>

#include "formats/record.h"

namespace formats {

// The number of header lines and the line that gives the step.
inline constexpr long kAt2HeaderLines = 4;
// NPTS beyond this is not a record's count.
inline constexpr long kAt2MaxPoints = 100'000'000;

// Reads the bytes of an AT2 file named `file` into a record (one component, dt from the header,
// dt_line 4, no time column), or the problem when the header is not an AT2 header,
// a velocity or displacement series is given, a value is not a number, or the values are fewer
// than NPTS (the problem at the line of the last value) or more (at the line of the first value
// too many). The step itself is judged by the checks (checks.h).
// With `wide`, each component also holds the nearest double of each sample's text.
base::Result<Record> parse_at2(const std::string& file, std::string_view bytes, bool wide = false);

}  // namespace formats
