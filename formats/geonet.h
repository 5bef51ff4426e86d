// GeoNet strong-motion files, V1A (uncorrected) and V2A (corrected): three components in one
// file, one after another, each
//   16 text lines     line 1 names the agency ("... GNS Science"), line 11 the step
//                     ("Raw readings in units of 1.00 mm/s/s  at intervals of 0.005 s" in V1A,
//                     "Instrument corrected data at 0.020 sec intervals" in V2A), line 13 the
//                     component ("Component N10E", "Component Up"), line 14 the acceleration's
//                     peak and unit ("Acceleration:  Peak   2394.8 mm/s/s at  48.13 s")
//   4 lines of 40 integers (10 per line, 8-character fields); the 34th, 35th and 36th count the
//                     component's acceleration, velocity and displacement values
//   6 lines of 60 reals (10 per line, 8-character fields)
//   the acceleration values, 10 per line in 8-character fields that may touch ("-11024.7-110.5")
//   the velocity values, then the displacement values, alike (V2A; none in V1A): skipped.
// The unit is the one line 14 names after the peak (mm/s/s as served); when line 14 names none,
// the format's mm/s2. Line 11 of a V1A file states the readings' unit too ("in units of 1.00
// mm/s/s"): readings in any other multiple of a unit than 1 are refused, not rescaled. The step
// is the number followed by "s" or "sec" on line 11. The step and every value are the floats
// nearest the written decimals (text.h: read_nearest_float); the step itself is judged by the
// checks, as for every format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/channels.h"
#include "base/result.h"

namespace formats {

inline constexpr long kGeonetTextLines = 16;
inline constexpr long kGeonetIntegerLines = 4;
inline constexpr long kGeonetRealLines = 6;
inline constexpr long kGeonetValuesPerLine = 10;
inline constexpr long kGeonetFieldWidth = 8;
// A count of values beyond this is not a record's.
inline constexpr long kGeonetMaxPoints = 100'000'000;

// Reads the bytes of a GeoNet V1A or V2A file named `file` into its channels, in file order
// (dt_line each component's line 11). Blank lines after the last component are allowed. The
// problem, at its line with what to do, when a component's header is cut short or not as above,
// its unit is not one of acceleration, a value is not a number within single precision, a line
// holds fewer values than its place in a series needs (the file is cut short, or its counts are
// wrong) or more, or the file ends within a series.
base::Result<std::vector<Channel>> parse_geonet(const std::string& file, std::string_view bytes,
                                                bool wide = false);

}  // namespace formats
