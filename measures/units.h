// The units of acceleration the measures know, and what they make of the measures' own units.
#pragma once

#include <string>
#include <string_view>

#include "formats/units.h"

namespace measures {

// Metres per second squared in one g (standard gravity, 9.80665), from the one table of units.
inline constexpr double kStandardGravity =
    static_cast<double>(formats::find_unit(formats::kUnitG)->hundredths_of_mm) / 100000.0;

// Metres per second squared in one of `unit`: "g", "m/s2", "cm/s2" (also written "gal"),
// "mm/s2". 0 for any other text, an unknown unit.
double metres_per_second_squared(std::string_view unit);

// The unit of an acceleration's integral over time for an acceleration in `unit`: "cm/s" for
// "cm/s2" (and "gal"), "m/s", "mm/s", "g*s" for "g"; `unit` followed by "*s" for any other
// non-empty text; empty for an empty (unknown) unit.
std::string velocity_unit(std::string_view unit);

// The same for the second integral: "cm", "m", "mm", "g*s2"; `unit` followed by "*s2"; empty.
std::string displacement_unit(std::string_view unit);

}  // namespace measures
