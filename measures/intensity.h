// Intensity measures of one component of ground acceleration: its peaks, Arias intensity,
// cumulative absolute velocity and significant durations.
//
// Every integral is exact for the acceleration that runs linearly between the samples a_k at the
// times k·dt, starting from rest (velocity and displacement 0 at t = 0), with no baseline
// correction; everything is computed in double precision.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace measures {

struct IntensityMeasures {
  double pga = 0;  // max |a_k|, in the unit of the samples
  double pgv = 0;  // max |v_k|, v_0 = 0, v_{k+1} = v_k + (a_k + a_{k+1})·dt/2; unit·s
  double pgd = 0;  // max |u_k|, u_0 = 0, u_{k+1} = u_k + v_k·dt + (2a_k + a_{k+1})·dt²/6; unit·s²
  // π/(2g) ∫a² dt in m/s, the samples taken in m/s² (g = 9.80665 m/s²); none when the unit of the
  // samples is not known.
  std::optional<double> arias;
  double cav = 0;  // ∫|a| dt, unit·s
  // The time from the Husid curve H(t) = ∫₀ᵗa² dt / ∫a² dt reaching 0.05 to its reaching 0.75
  // (0.95), in seconds: H taken at the samples, each crossing interpolated linearly between two
  // samples. Not a number when ∫a² dt is 0 (no motion, fewer than two samples).
  double d5_75 = 0;
  double d5_95 = 0;
  // v and u at the last sample: what a record's baseline leaves at its end (0 without samples).
  double final_velocity = 0;
  double final_displacement = 0;
};

// The measures of the samples `acceleration` at the step `dt` (above 0). `metres_per_second_squared`
// is the size of the samples' unit in m/s² (units.h), 0 when unknown: Arias intensity is then not
// given. A record without samples has every peak and integral 0; a sample that is not a finite
// number makes every measure not a number.
IntensityMeasures intensity_measures(std::span<const double> acceleration, double dt,
                                     double metres_per_second_squared);

// The measures in the order the tools list them, by name.
enum class Measure { pga, pgv, pgd, arias, cav, d5_75, d5_95 };
inline constexpr std::array<Measure, 7> kMeasures = {Measure::pga,   Measure::pgv, Measure::pgd,
                                                     Measure::arias, Measure::cav, Measure::d5_75,
                                                     Measure::d5_95};

// "pga", "pgv", "pgd", "arias", "cav", "d5_75", "d5_95".
std::string_view measure_name(Measure measure);

// The value of one measure (none for Arias intensity of a record of unknown unit).
std::optional<double> measure_value(const IntensityMeasures& measures, Measure measure);

// The unit of a measure for samples in `unit` (units.h): pga `unit`, pgv and cav its velocity
// unit, pgd its displacement unit ("cm/s", "cm" for "cm/s2"), arias "m/s", the durations "s".
// Empty where it depends on an unknown (empty) unit.
std::string measure_unit(Measure measure, std::string_view unit);

}  // namespace measures
