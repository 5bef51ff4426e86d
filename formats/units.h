// The units of acceleration: the one table of their names and sizes that the readers, the batch,
// the Python module and the measures share, the units as the agencies' files write them, and the
// conversion of samples from one unit to another.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace formats {

// Units of acceleration as the readers name them (and options, manifests and long forms write
// them).
inline constexpr const char* kUnitG = "g";
inline constexpr const char* kUnitMetre = "m/s2";
inline constexpr const char* kUnitCentimetre = "cm/s2";
inline constexpr const char* kUnitMillimetre = "mm/s2";

// A unit of acceleration and its size, exactly: an integer count of 0.01 mm/s2 (standard gravity,
// g, is 9.80665 m/s2 by definition: 980665 of them), with the units of its first and second
// integrals over time.
struct AccelerationUnit {
  std::string_view name;
  std::int64_t hundredths_of_mm;  // 0.01 mm/s2 in one of this unit
  std::string_view velocity;      // "cm/s" for "cm/s2", "g*s" for "g"
  std::string_view displacement;  // "cm" for "cm/s2", "g*s2" for "g"
};

inline constexpr AccelerationUnit kAccelerationUnits[] = {
    {kUnitG, 980665, "g*s", "g*s2"},
    {kUnitMetre, 100000, "m/s", "m"},
    {kUnitCentimetre, 1000, "cm/s", "cm"},
    {kUnitMillimetre, 100, "mm/s", "mm"},
};

// "gal", another name of cm/s2 that options and calls accept.
inline constexpr std::string_view kGal = "gal";

// The unit named `name` as the table writes it, or "gal" (cm/s2); nullptr for any other text.
// The names are case-sensitive ("G" is no unit here; the agencies' spellings go through
// acceleration_unit).
constexpr const AccelerationUnit* find_unit(std::string_view name) {
  if (name == kGal) name = kUnitCentimetre;
  for (const AccelerationUnit& unit : kAccelerationUnits) {
    if (unit.name == name) return &unit;
  }
  return nullptr;
}

// The names a unit may be given by, for messages: "g, m/s2, cm/s2, gal, mm/s2".
inline constexpr std::string_view kUnitNames = "g, m/s2, cm/s2, gal, mm/s2";

// The unit a file writes as `written`, whatever its case and blanks around it: "g"; "m/s2" for
// m/s^2, m/s**2, m/s/s, m/sec2, m/sec^2, m/sec/sec, m/sec**2, m/s2 (and alike for cm and mm);
// "cm/s2" also for gal. An empty view for anything else (counts, a velocity's cm/s, in/s/s).
std::string_view acceleration_unit(std::string_view written);

// Converts samples in the unit `from` to the unit `to`: each becomes the float nearest (ties to
// even) to sample x from/to, computed exactly. The ratio of the two sizes is p/q in lowest terms
// (p, q < 2^20); x p is exact in double, the one division rounds it to double, and that double
// rounds to the nearest float the exact quotient's nearest float (a double carries more than
// twice a float's digits and two). A value beyond single precision becomes an infinity, one too
// small for it a subnormal or 0. Samples in their own unit are left untouched.
void convert_samples(std::span<float> samples, const AccelerationUnit& from,
                     const AccelerationUnit& to);

// The same for samples in double precision (double numerics): each becomes x·p/q, computed in
// long double and rounded once more to double, within an ulp of the exact quotient.
void convert_samples(std::span<double> samples, const AccelerationUnit& from,
                     const AccelerationUnit& to);

}  // namespace formats
