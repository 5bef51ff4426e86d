#include "measures/intensity.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "measures/integration.h"
#include "measures/units.h"

namespace measures {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// ∫|a| dt over one step of the linear acceleration from a0 to a1: a trapezoid, or two triangles
// when the ends have opposite signs.
double absolute_step_integral(double a0, double a1, double dt) {
  const double m0 = std::fabs(a0), m1 = std::fabs(a1);
  if ((a0 < 0 && a1 > 0) || (a0 > 0 && a1 < 0)) return (a0 * a0 + a1 * a1) * dt / (2 * (m0 + m1));
  return (m0 + m1) * dt / 2;
}

// ∫a² dt over one step of the linear acceleration from a0 to a1.
double squared_step_integral(double a0, double a1, double dt) {
  return dt / 3 * (a0 * a0 + a0 * a1 + a1 * a1);
}

// The time (s) at which the Husid curve, `husid[k]` the integral of a² up to sample k (rising,
// husid.back() > 0), first reaches `level` (0 < level <= 1) of its end: interpolated linearly
// between the last sample below and the first at or above it.
double husid_crossing(const std::vector<double>& husid, double level, double dt) {
  const double total = husid.back();
  for (std::size_t k = 1; k < husid.size(); ++k) {
    const double here = husid[k] / total;
    if (here < level) continue;
    const double before = husid[k - 1] / total;
    return (static_cast<double>(k - 1) + (level - before) / (here - before)) * dt;
  }
  return static_cast<double>(husid.size() - 1) * dt;  // level 1 met only at the end, by rounding
}

IntensityMeasures not_a_number() {
  IntensityMeasures m;
  m.pga = m.pgv = m.pgd = m.cav = m.d5_75 = m.d5_95 = kNotANumber;
  m.final_velocity = m.final_displacement = kNotANumber;
  m.arias = kNotANumber;
  return m;
}

}  // namespace

IntensityMeasures intensity_measures(std::span<const double> a, double dt,
                                     double metres_per_second_squared) {
  for (double value : a) {
    if (!std::isfinite(value)) return not_a_number();
  }
  IntensityMeasures m;
  std::vector<double> husid(a.empty() ? 1 : a.size(), 0.0);  // ∫a² dt up to each sample
  Motion motion;
  for (std::size_t k = 0; k < a.size(); ++k) {
    m.pga = std::max(m.pga, std::fabs(a[k]));
    m.pgv = std::max(m.pgv, std::fabs(motion.v));
    m.pgd = std::max(m.pgd, std::fabs(motion.u));
    if (k + 1 == a.size()) break;
    const double a0 = a[k], a1 = a[k + 1];
    motion = next_motion(motion, a0, a1, dt);
    m.cav += absolute_step_integral(a0, a1, dt);
    husid[k + 1] = husid[k] + squared_step_integral(a0, a1, dt);
  }
  m.final_velocity = motion.v;
  m.final_displacement = motion.u;
  const double total = husid.back();
  if (metres_per_second_squared > 0) {
    const double si = metres_per_second_squared;
    m.arias = std::numbers::pi / (2 * kStandardGravity) * total * si * si;
  }
  if (total > 0) {
    const double t5 = husid_crossing(husid, 0.05, dt);
    m.d5_75 = husid_crossing(husid, 0.75, dt) - t5;
    m.d5_95 = husid_crossing(husid, 0.95, dt) - t5;
  } else {
    m.d5_75 = m.d5_95 = kNotANumber;
  }
  return m;
}

std::string_view measure_name(Measure measure) {
  switch (measure) {
    case Measure::pga: return "pga";
    case Measure::pgv: return "pgv";
    case Measure::pgd: return "pgd";
    case Measure::arias: return "arias";
    case Measure::cav: return "cav";
    case Measure::d5_75: return "d5_75";
    case Measure::d5_95: return "d5_95";
  }
  return {};
}

std::optional<double> measure_value(const IntensityMeasures& m, Measure measure) {
  switch (measure) {
    case Measure::pga: return m.pga;
    case Measure::pgv: return m.pgv;
    case Measure::pgd: return m.pgd;
    case Measure::arias: return m.arias;
    case Measure::cav: return m.cav;
    case Measure::d5_75: return m.d5_75;
    case Measure::d5_95: return m.d5_95;
  }
  return std::nullopt;
}

std::string measure_unit(Measure measure, std::string_view unit) {
  switch (measure) {
    case Measure::pga: return std::string(unit);
    case Measure::pgv:
    case Measure::cav: return velocity_unit(unit);
    case Measure::pgd: return displacement_unit(unit);
    case Measure::arias: return "m/s";
    case Measure::d5_75:
    case Measure::d5_95: return "s";
  }
  return {};
}

}  // namespace measures
