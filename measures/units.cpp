/*
 * Looks up a unit's text in the shared table to get its size in m/s² or the names of its
 * integrals' units; text the table lacks gives 0, or itself with a suffix.
 */
#include "measures/units.h"

#include "formats/units.h"

namespace measures {

// The sizes and names come from the one table of units (formats/units.h, header-only).

double metres_per_second_squared(std::string_view unit) {
  const formats::AccelerationUnit* known = formats::find_unit(unit);
  // The table counts in 0.01 mm/s², so 980665 for g becomes 9.80665.
  return known ? static_cast<double>(known->hundredths_of_mm) / 100000.0 : 0.0;
}

std::string velocity_unit(std::string_view unit) {
  if (const formats::AccelerationUnit* known = formats::find_unit(unit)) {
    return std::string(known->velocity);
  }
  return unit.empty() ? std::string() : std::string(unit) + "*s";
}

std::string displacement_unit(std::string_view unit) {
  if (const formats::AccelerationUnit* known = formats::find_unit(unit)) {
    return std::string(known->displacement);
  }
  return unit.empty() ? std::string() : std::string(unit) + "*s2";
}

}  // namespace measures
