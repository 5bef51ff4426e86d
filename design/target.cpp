/*
 * Builds target spectra from code parameters or a table of points and evaluates them at any period
 * in their range. The three builders check their input first and return a problem instead of a
 * partly filled Target. For the two codes, show_code_target then samples the finished formula
 * through target_value, so kind, constants and range have to be set before it runs. target_value
 * checks the range and picks the formula by kind; target_values and zero_period_value go through
 * it, so the private formulas below can rely on a period in range.
 */
#include "design/target.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "design/number_text.h"
#include "formats/units.h"

namespace design {
namespace {

using base::problem_of;

// The points of the logarithmic grid a code target is shown at, from kShownFirst to its longest
// period, besides 0 and its branch points.
constexpr double kShownFirst = 0.01;
// 300 equal steps in log(period): from 0.01 to 10 s that is 100 a decade, and a range ending
// sooner is sampled more finely.
constexpr int kShownPoints = 301;

// MCE_R over the design spectrum (ASCE/SEI 7-16 §11.4.6: 1.5 times).
constexpr double kMceFactor = 1.5;

// EN 1998-1: the plateau's amplification, and the least damping correction.
constexpr double kEc8Plateau = 2.5;
constexpr double kEc8LeastEta = 0.55;

// EN 1998-1 table 3.2 (type 1) and table 3.3 (type 2): S, T_B, T_C, T_D for ground types A ... E.
constexpr Ec8Ground kEc8Type1[5] = {{1.0, 0.15, 0.4, 2.0},
                                    {1.2, 0.15, 0.5, 2.0},
                                    {1.15, 0.20, 0.6, 2.0},
                                    {1.35, 0.20, 0.8, 2.0},
                                    {1.4, 0.15, 0.5, 2.0}};
constexpr Ec8Ground kEc8Type2[5] = {{1.0, 0.05, 0.25, 1.2},
                                    {1.35, 0.05, 0.25, 1.2},
                                    {1.5, 0.10, 0.25, 1.2},
                                    {1.8, 0.10, 0.30, 1.2},
                                    {1.6, 0.05, 0.25, 1.2}};

// isfinite comes with the comparison because infinity is also above 0; a not-a-number fails both
// tests.
bool positive_finite(double value) { return std::isfinite(value) && value > 0; }

// With S_DS = 1, S_D1 = 0.6 and T_L = 8, T0 is 0.12 and T_S is 0.6: the value is 0.7 at 0.06 s, 1
// at 0.3 s, 0.6 at 1 s and 0.6 * 8 / 100 = 0.048 at 10 s. The strict t < t0 also means that t0 is
// above 0 wherever it divides, as t is never negative here.
double asce_value(const Target& target, double t) {
  const Asce7Parameters& p = target.asce;
  const double t0 = 0.2 * p.sd1 / p.sds;
  const double ts = p.sd1 / p.sds;
  double sa;
  if (t < t0) {
    sa = p.sds * (0.4 + 0.6 * t / t0);
  } else if (t <= ts) {
    sa = p.sds;
  } else if (t <= p.tl) {
    sa = p.sd1 / t;
  } else {
    sa = p.sd1 * p.tl / (t * t);
  }
  return p.mce ? kMceFactor * sa : sa;
}

// Neighbouring branches agree where they meet, so it does not matter which one takes the boundary.
// Type 1, ground C, a_g = 0.2 and eta = 1 give 0.23 at 0 s, the plateau 0.575 from 0.2 to 0.6 s,
// and 0.575 * 0.6 / 1.2 = 0.2875 at 1.2 s. Damping acts through eta on the amplification alone, so
// the value at 0 does not depend on it.
double ec8_value(const Target& target, double t) {
  const Ec8Ground& g = target.ground;
  const double peak = target.ec8.ag * g.s;
  if (t <= g.tb) return peak * (1 + t / g.tb * (kEc8Plateau * target.eta - 1));
  const double plateau = peak * target.eta * kEc8Plateau;
  if (t <= g.tc) return plateau;
  if (t <= g.td) return plateau * g.tc / t;
  return plateau * g.tc * g.td / (t * t);
}

// Needs t within the first and last period, which target_value ensures: lower_bound then never
// returns the end.
double table_value(const Target& target, double t) {
  const std::vector<double>& p = target.periods;
  const auto upper = std::lower_bound(p.begin(), p.end(), t);
  const auto k = static_cast<std::size_t>(std::distance(p.begin(), upper));
  // An exact hit returns the stored value without rounding. It also covers t at the first point,
  // where k is 0 and p[k - 1] below would be out of bounds.
  if (p[k] == t) return target.values[k];
  // x is the fraction of the way from point k - 1 to point k in log(period). Between (1, 1) and
  // (4, 0.25), t = 2 gives x = 0.5 and the value exp(0.5 * log(0.25)) = 0.5.
  const double x = std::log(t / p[k - 1]) / std::log(p[k] / p[k - 1]);
  return target.values[k - 1] * std::exp(x * std::log(target.values[k] / target.values[k - 1]));
}

// Fills a code target's shown periods (0, the branch points, a log grid) and its values.
void show_code_target(Target& target, std::vector<double> branches) {
  std::vector<double> periods = log_spaced_periods(kShownFirst, target.longest, kShownPoints);
  periods.push_back(0);
  for (const double b : branches) {
    // A branch point past the range would make target_value refuse it when the values are filled
    // in below.
    if (b <= target.longest) periods.push_back(b);
  }
  std::sort(periods.begin(), periods.end());
  // Drops a branch point that coincides with a grid point, so the shown periods increase strictly;
  // unique needs the sort before it.
  periods.erase(std::unique(periods.begin(), periods.end()), periods.end());
  target.periods = periods;
  target.values.clear();
  // Dereferencing without a check relies on every period lying in shortest ... longest: the
  // callers set shortest to 0, and the grid ends exactly at longest.
  for (const double t : periods) target.values.push_back(*target_value(target, t));
}

}  // namespace

base::Result<Target> asce7_16_spectrum(const Asce7Parameters& parameters) {
  if (!positive_finite(parameters.sds)) {
    return problem_of("S_DS " + double_text(parameters.sds) + " is not a number above 0",
                      "give the design spectral acceleration at short periods in g");
  }
  if (!positive_finite(parameters.sd1)) {
    return problem_of("S_D1 " + double_text(parameters.sd1) + " is not a number above 0",
                      "give the design spectral acceleration at 1 s in g");
  }
  if (!positive_finite(parameters.tl)) {
    return problem_of("T_L " + double_text(parameters.tl) + " is not a number above 0",
                      "give the long-period transition period in s");
  }
  // Checked after the signs, as it divides by S_DS. With T_S above T_L the plateau would run past
  // T_L and the S_D1/T branch would never be reached.
  if (parameters.sd1 / parameters.sds > parameters.tl) {
    return problem_of("T_S = S_D1/S_DS = " + double_text(parameters.sd1 / parameters.sds) +
                      " s is above T_L = " + double_text(parameters.tl) + " s",
                      "check S_DS, S_D1 and T_L");
  }
  Target target;
  target.kind = TargetKind::asce7_16;
  target.asce = parameters;
  target.shortest = 0;
  // The shown range reaches at least twice T_L, so that the 1/T^2 branch is visible: T_L = 8 gives
  // 16 s, T_L = 4 gives 10 s.
  target.longest = std::max(kAsceShownPeriod, 2 * parameters.tl);
  const double ts = parameters.sd1 / parameters.sds;
  show_code_target(target, {0.2 * ts, ts, parameters.tl});
  // Set only after the grid is built, which needs a finite last period.
  target.longest = HUGE_VAL;  // the formula holds at every period
  return target;
}

namespace {

// The ground type as the code's tables spell it: a lower-case a ... e upper-cased.
char upper_ground(char ground_type) {
  return (ground_type >= 'a' && ground_type <= 'e') ? static_cast<char>(ground_type - 'a' + 'A')
                                                    : ground_type;
}

}  // namespace

std::optional<Ec8Ground> ec8_ground(int spectrum_type, char ground_type) {
  const char upper = upper_ground(ground_type);
  if (upper < 'A' || upper > 'E') return std::nullopt;
  // The letter's distance from 'A' is the table row: 'C' is row 2. The range check above keeps it
  // within the five rows.
  const auto row = static_cast<std::size_t>(upper - 'A');
  if (spectrum_type == 1) return kEc8Type1[row];
  if (spectrum_type == 2) return kEc8Type2[row];
  return std::nullopt;
}

// 5 % damping gives sqrt(10/10) = 1 and 20 % gives sqrt(10/25) = 0.632; the floor of 0.55 takes
// over from about 28 %.
double ec8_eta(double damping) {
  return std::max(kEc8LeastEta, std::sqrt(10 / (5 + 100 * damping)));
}

base::Result<Target> ec8_spectrum(const Ec8Parameters& parameters) {
  if (!positive_finite(parameters.ag)) {
    return problem_of("a_g " + double_text(parameters.ag) + " is not a number above 0",
                      "give the design ground acceleration in g");
  }
  // Tested before the lookup, because ec8_ground returns none for a bad type and a bad ground
  // alike; after this, none can only mean the ground type.
  if (parameters.spectrum_type != 1 && parameters.spectrum_type != 2) {
    return problem_of("spectrum type " + std::to_string(parameters.spectrum_type) +
                      " is not 1 or 2");
  }
  const std::optional<Ec8Ground> ground =
      ec8_ground(parameters.spectrum_type, parameters.ground_type);
  if (!ground) {
    return problem_of(std::string("ground type '") + parameters.ground_type +
                      "' is not one of A, B, C, D, E");
  }
  // Written as a negated range so that a not-a-number, which fails both comparisons, is refused
  // too.
  if (!(parameters.damping >= 0 && parameters.damping < 1)) {
    return problem_of("damping " + double_text(parameters.damping) +
                          " is not a fraction of critical damping, 0 <= damping < 1",
                      "give 0.05 for 5 %");
  }
  Target target;
  target.kind = TargetKind::ec8;
  target.ec8 = parameters;
  // Stored in upper case so that a report reads the same whichever case the caller gave.
  target.ec8.ground_type = upper_ground(parameters.ground_type);
  target.ground = *ground;
  target.eta = ec8_eta(parameters.damping);
  target.shortest = 0;
  target.longest = kEc8LongestPeriod;
  show_code_target(target, {ground->tb, ground->tc, ground->td});
  return target;
}

base::Result<Target> table_target(std::span<const double> periods,
                                     std::span<const double> values, const std::string& unit) {
  if (periods.size() != values.size()) {
    return problem_of("the table has " + std::to_string(periods.size()) + " periods and " +
                      std::to_string(values.size()) + " values", "give one value per period");
  }
  if (periods.size() < 2) {
    return problem_of("the table has " + std::to_string(periods.size()) + " point(s)",
                      "give at least two (period, value) points");
  }
  const formats::AccelerationUnit* known = formats::find_unit(unit);
  if (known == nullptr) {
    return problem_of("unit '" + unit + "' is not one of " + std::string(formats::kUnitNames));
  }
  // Points are checked in order and numbered from 1 in the messages; the first one at fault ends
  // the check.
  for (std::size_t k = 0; k < periods.size(); ++k) {
    const std::string point = "point " + std::to_string(k + 1) + " of the table";
    if (!positive_finite(periods[k])) {
      return problem_of(point + ": period " + double_text(periods[k]) +
                        " is not a number above 0");
    }
    // Strict increase keeps log(p[k] / p[k - 1]) in table_value above 0, so it can divide, and
    // gives lower_bound the sorted list it needs.
    if (k > 0 && !(periods[k] > periods[k - 1])) {
      return problem_of(point + ": period " + double_text(periods[k]) + " is not above " +
                            double_text(periods[k - 1]),
                        "give the periods in increasing order, each once");
    }
    if (!positive_finite(values[k])) {
      return problem_of(point + ": value " + double_text(values[k]) + " is not a number above 0",
                        "log-log interpolation needs values above 0");
    }
  }
  Target target;
  target.kind = TargetKind::table;
  // Takes the name from the unit's entry rather than the caller's spelling.
  target.unit = std::string(known->name);
  target.periods.assign(periods.begin(), periods.end());
  target.values.assign(values.begin(), values.end());
  target.shortest = periods.front();
  target.longest = periods.back();
  return target;
}

base::Result<double> target_value(const Target& target, double period) {
  // The negated form also refuses a not-a-number period, which would otherwise slip through to the
  // formulas.
  if (!(period >= target.shortest && period <= target.longest)) {
    const std::string range = target.longest == HUGE_VAL
                                  ? "at or above " + double_text(target.shortest)
                                  : double_text(target.shortest) + " ... " +
                                        double_text(target.longest);
    return problem_of("period " + double_text(period) + " s is outside the target's range",
                      "the target is defined at periods " + range + " s");
  }
  switch (target.kind) {
    case TargetKind::asce7_16: return asce_value(target, period);
    case TargetKind::ec8: return ec8_value(target, period);
    case TargetKind::table: return table_value(target, period);
  }
  return problem_of("unknown target kind");
}

// Stops at the first refused period and returns its problem; values already computed are dropped.
// An empty list gives an empty result.
base::Result<std::vector<double>> target_values(const Target& target,
                                                   std::span<const double> periods) {
  std::vector<double> out;
  out.reserve(periods.size());
  for (const double t : periods) {
    base::Result<double> value = target_value(target, t);
    if (!value) return std::move(value).problem();
    out.push_back(*value);
  }
  return out;
}

std::optional<double> zero_period_value(const Target& target) {
  if (target.kind == TargetKind::table) return std::nullopt;
  // Both code builders set shortest to 0, so period 0 is in range and the result holds a value.
  return *target_value(target, 0);
}

std::string target_description(const Target& target) {
  switch (target.kind) {
    case TargetKind::asce7_16:
      return std::string("ASCE/SEI 7-16 ") + (target.asce.mce ? "MCE_R" : "design") +
             " spectrum, S_DS=" + double_text(target.asce.sds) + " g, S_D1=" +
             double_text(target.asce.sd1) + " g, T_L=" + double_text(target.asce.tl) + " s";
    case TargetKind::ec8:
      return "EN 1998-1 type " + std::to_string(target.ec8.spectrum_type) + " spectrum, ground " +
             target.ec8.ground_type + ", a_g=" + double_text(target.ec8.ag) + " g, damping " +
             double_text(target.ec8.damping) + " (eta=" + double_text(target.eta) + ")";
    case TargetKind::table:
      return "table of " + std::to_string(target.periods.size()) + " points (" + target.unit +
             "), " + double_text(target.shortest) + " ... " + double_text(target.longest) + " s";
  }
  return {};
}

std::vector<double> log_spaced_periods(double first, double last, int count) {
  std::vector<double> out(static_cast<std::size_t>(count));
  const double span = std::log(last / first);
  for (int k = 0; k < count; ++k) {
    // span * k is formed first, in double, so the division is not an integer one. From 0.01 to 10
    // with count 4 the periods are 0.01, 0.1, 1 and 10; count must be at least 2 or the divisor is
    // 0.
    out[static_cast<std::size_t>(k)] = first * std::exp(span * k / (count - 1));
  }
  out.front() = first;
  // Rounding in exp and log could leave the last period slightly above `last`, and target_value
  // would then refuse it at the end of a target's range.
  out.back() = last;
  return out;
}

std::vector<double> default_periods(double first, double last) {
  // The steps are rounded up and one is added for the starting point: 0.1 to 5 s spans 1.699
  // decades, so 170 steps and 171 periods. Equal ends would give 1, which max raises to the 2 that
  // log_spaced_periods needs.
  const int count =
      std::max(2, static_cast<int>(std::ceil(kPeriodsPerDecade * std::log10(last / first))) + 1);
  return log_spaced_periods(first, last, count);
}

}  // namespace design
