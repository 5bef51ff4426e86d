// Target spectra for the design of a suite of records: the design spectra of two building codes
// and any table of (period, value). A target is a value: it knows its own formula or table and
// gives its spectral acceleration at any period of its range.
//
// ASCE/SEI 7-16 §11.4.6, the design response spectrum, from S_DS, S_D1 (in g) and T_L (s), with
// T0 = 0.2 S_D1/S_DS and T_S = S_D1/S_DS:
//   T < T0:          Sa = S_DS (0.4 + 0.6 T/T0)
//   T0 <= T <= T_S:  Sa = S_DS
//   T_S < T <= T_L:  Sa = S_D1/T
//   T > T_L:         Sa = S_D1 T_L/T^2
// and the risk-targeted maximum considered earthquake's spectrum (MCE_R), 1.5 times it.
//
// EN 1998-1 §3.2.2.2, the elastic horizontal response spectrum, from a_g (in g), the spectrum's
// type (1 or 2) and the ground type (A ... E; tables 3.2 and 3.3 give S, T_B, T_C, T_D), with the
// damping correction eta = sqrt(10/(5 + xi)) >= 0.55 (xi the viscous damping in percent):
//   0 <= T <= T_B:   Se = a_g S (1 + T/T_B (2.5 eta - 1))
//   T_B <= T <= T_C: Se = a_g S eta 2.5
//   T_C <= T <= T_D: Se = a_g S eta 2.5 T_C/T
//   T_D <= T <= 4 s: Se = a_g S eta 2.5 T_C T_D/T^2
//
// A table: strictly increasing periods above 0 with values above 0, interpolated linearly in
// log(period)-log(value) between its points and refused outside them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace design {

enum class TargetKind { asce7_16, ec8, table };

struct Asce7Parameters {
  double sds = 0;      // S_DS, g
  double sd1 = 0;      // S_D1, g
  double tl = 0;       // T_L, s
  bool mce = false;    // the MCE_R spectrum (1.5 times the design spectrum)
};

struct Ec8Parameters {
  double ag = 0;            // a_g, the design ground acceleration on type A ground, g
  int spectrum_type = 1;    // 1 or 2
  char ground_type = 'C';   // 'A' ... 'E'
  double damping = 0.05;    // viscous damping, a fraction of critical (0.05: xi = 5 %)
};

// The constants of one row of EN 1998-1's tables 3.2 / 3.3.
struct Ec8Ground {
  double s = 0, tb = 0, tc = 0, td = 0;
};

struct Target {
  TargetKind kind = TargetKind::table;
  std::string unit = "g";  // the unit of the values (formats/units.h names)
  // The code's constants (for its kind), kept for reports.
  Asce7Parameters asce;
  Ec8Parameters ec8;
  Ec8Ground ground;
  double eta = 1;  // EN 1998-1's damping correction
  // The periods the target is shown at and its values there: a table's own points; for a code,
  // 0, its branch points and a logarithmic grid up to its longest period.
  std::vector<double> periods;
  std::vector<double> values;
  double shortest = 0;  // the range of periods where the target is defined
  double longest = 0;
};

// The longest period EN 1998-1 §3.2.2.2 defines the spectrum for, and the one the ASCE/SEI 7-16
// spectrum is shown up to (its formula holds at every period).
inline constexpr double kEc8LongestPeriod = 4.0;
inline constexpr double kAsceShownPeriod = 10.0;

// The ASCE/SEI 7-16 design (or MCE_R) spectrum for finite S_DS > 0, S_D1 > 0, T_L > 0 with
// T_S = S_D1/S_DS <= T_L; else the problem naming the parameter.
base::Result<Target> asce7_16_spectrum(const Asce7Parameters& parameters);

// The EN 1998-1 constants of a spectrum type (1, 2) and ground type ('A' ... 'E', either case);
// none for others.
std::optional<Ec8Ground> ec8_ground(int spectrum_type, char ground_type);

// eta = max(0.55, sqrt(10/(5 + 100 damping))).
double ec8_eta(double damping);

// The EN 1998-1 elastic horizontal spectrum for finite a_g > 0, a type and ground type the
// tables hold and 0 <= damping < 1; else the problem naming the parameter.
base::Result<Target> ec8_spectrum(const Ec8Parameters& parameters);

// A table target: at least two points, periods finite, above 0 and strictly increasing, values
// finite and above 0, `unit` one of formats/units.h's names (gal is taken as cm/s2); else the
// problem naming the first point at fault.
base::Result<Target> table_target(std::span<const double> periods,
                                     std::span<const double> values, const std::string& unit);

// The target's value at `period`: the code's formula, or the table's log-log interpolation
// (exactly the table's value at its own points). The problem for a period outside
// shortest ... longest or not a number.
base::Result<double> target_value(const Target& target, double period);

// target_value at every period of the list, or the problem of the first refused.
base::Result<std::vector<double>> target_values(const Target& target,
                                                   std::span<const double> periods);

// The value the target gives at period 0 (the peak ground acceleration it implies): the codes'
// formula at 0 (0.4 S_DS, a_g S); none for a table, which has no point at 0.
std::optional<double> zero_period_value(const Target& target);

// "ASCE/SEI 7-16 design, S_DS=1 g, S_D1=0.6 g, T_L=8 s", "EN 1998-1 type 1, ground C, ...",
// "table of 12 points (g)": one line for reports.
std::string target_description(const Target& target);

// `count` periods from `first` to `last` (0 < first < last) evenly spaced in log(period), the ends
// exactly `first` and `last`; count >= 2.
std::vector<double> log_spaced_periods(double first, double last, int count);

// Periods per decade of the tools' default grids over a range.
inline constexpr int kPeriodsPerDecade = 100;

// The tools' default grid of a range: log_spaced_periods with kPeriodsPerDecade a decade (at
// least 2 periods).
std::vector<double> default_periods(double first, double last);

}  // namespace design
