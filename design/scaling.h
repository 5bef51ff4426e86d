// Scaling a suite of records to a target spectrum by a code's rule.
//
// Each record's own factor f minimises the sum over the grid's periods of
// (ln(f S(T)) - ln S_target(T))^2: ln f is the mean of ln(S_target/S), f the geometric mean of the
// ratios. S is the rule's spectrum of the record: RotD100 of its pair for asce7-16, the mean of
// its horizontal components' spectra for ec8 and none. One common suite factor s >= 1 then
// lifts the rule's mean (of the records scaled by their own factors) to its bound at every
// period of the grid, and for ec8 the mean peak ground acceleration to a_g S, but never a
// record's factor f s above the maximum (s stops there; the periods still below are then
// reported).
//
// Rules (pseudo-spectral accelerations, the damping given, 5 % by default):
//   asce7-16  ASCE/SEI 7-16 §16.2.3: at least 11 pairs; the mean of the pairs' RotD100 spectra
//             at least 90 % of the target over the range (given, or 0.2 T_lower ... 2 T_upper).
//   ec8       EN 1998-1 §3.2.3.1.2: at least 3 records; the mean of the horizontal components'
//             spectra at least 90 % of the target over 0.2 T1 ... 2 T1 (or the range given);
//             the mean of their peak ground accelerations at least a_g S (the target's value at
//             period 0; a table target has none, and that condition is not checked).
//   none      the factors only: the suite factor is 1, the ratio is to the target itself.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "design/target.h"
#include "base/result.h"

namespace design {

enum class Rule { asce7_16, ec8, none };

// "asce7-16", "ec8", "none".
std::string_view rule_name(Rule rule);
// The rule named so, or none.
std::optional<Rule> parse_rule(std::string_view name);
// "asce7-16, ec8, none", for messages and help.
inline constexpr std::string_view kRuleNames = "asce7-16, ec8, none";

// The least number of records of a rule (0 for none), and the fraction of the target its mean
// must reach (1 for none, where the ratio is only reported).
int rule_least_records(Rule rule);
double rule_bound(Rule rule);

// The range of periods a rule takes from the structure's periods: asce7-16 0.2 T_lower ...
// 2 T_upper; ec8 0.2 T1 ... 2 T1 (T1 = t_lower = t_upper); none: t_lower ... t_upper.
struct PeriodRange {
  double first = 0, last = 0;
};
PeriodRange rule_period_range(Rule rule, double t_lower, double t_upper);

// A record of a suite: its name (for the reasons), its step and its horizontal components (one
// or two, each at least 2 samples, in the target's unit; a pair's components are taken over the
// shorter's length).
struct SuiteRecord {
  std::string name;
  double dt = 0;
  std::vector<std::span<const double>> horizontals;
};

inline constexpr double kDefaultMaxFactor = 4.0;

struct ScaleOptions {
  Rule rule = Rule::asce7_16;
  std::vector<double> periods;  // the grid over the range, increasing, inside the target's range
  double damping = 0.05;
  double max_factor = kDefaultMaxFactor;
  int threads = 0;  // the engine's threads (0: every processor)
};

struct SuiteScaling {
  Rule rule = Rule::none;
  std::vector<double> periods;
  std::vector<double> target;                // at the periods
  std::vector<std::vector<double>> spectra;  // each record's rule spectrum, as read
  std::vector<double> factors;               // each record's own (least-squares) factor
  double suite_factor = 1;                   // common to all: record k is scaled by factors[k] s
  std::vector<double> mean;                  // the rule's mean after scaling
  std::vector<double> ratio;                 // mean / target
  double bound = 1;                          // the fraction of the target the mean must reach
  std::size_t worst = 0;                     // the period of the least ratio
  double margin = 0;                         // ratio[worst]/bound - 1 (>= 0 when it clears)
  std::optional<double> mean_pga;            // ec8: the mean PGA after scaling
  std::optional<double> pga_bound;           // ec8: a_g S
  bool passed = true;
  std::vector<std::string> reasons;          // why not, one line each (empty when passed)
};

// Scales the suite (see the header comment). The problem for a suite without records, a record
// without the components its rule takes (asce7-16: two) or of fewer than 2 samples, a step not
// above 0, a grid of fewer than 2 periods or outside the target's range, a damping outside
// 0 ... 1, a maximum factor not above 0, and for a record whose spectrum is 0 at a period (no
// factor scales it to the target).
base::Result<SuiteScaling> scale_suite(std::span<const SuiteRecord> records,
                                          const Target& target, const ScaleOptions& options);

// The rule's spectrum of one record (see the header comment) at the periods.
base::Result<std::vector<double>> rule_spectrum(const SuiteRecord& record, Rule rule,
                                                   double damping,
                                                   std::span<const double> periods, int threads);

// exp(mean of ln(target/spectrum)): the factor minimising the log misfit (both above 0).
double least_squares_factor(std::span<const double> spectrum, std::span<const double> target);

}  // namespace design
