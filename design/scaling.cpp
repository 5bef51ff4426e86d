/*
 * Gives each record of a suite its own factor, finds one common factor and judges the scaled mean
 * by the rule. scale_suite checks records and options before it computes a spectrum, then in one
 * pass takes each record's spectrum and factor and adds them to weighted sums. From the mean,
 * needed_factor finds the lift still wanted, which the maximum factor then limits. find_worst must
 * run before give_verdict, whose reasons quote the worst period. Unusable input returns a problem,
 * while a suite that merely misses the rule returns a result with its reasons.
 */
#include "design/scaling.h"

#include <algorithm>
#include <cmath>

#include "design/number_text.h"
#include "design/spectra.h"

namespace design {
namespace {

using base::problem_of;

// The fraction of the target the codes' means must reach.
constexpr double kCodeBound = 0.9;
constexpr int kAsceLeastPairs = 11;
constexpr int kEc8LeastRecords = 3;
// A ratio within this relative distance below its bound is taken as on it: a suite factor
// computed to lift the mean exactly to the bound may land one rounding short.
constexpr double kRoundingSlack = 1e-12;

// A NaN value compares false and so counts as below the bound.
bool clears(double value, double bound) { return value >= bound * (1 - kRoundingSlack); }

// The largest absolute sample, in the samples' own unit; 0 when there are none.
double peak_of(std::span<const double> samples) {
  double peak = 0;
  for (const double a : samples) peak = std::max(peak, std::abs(a));
  return peak;
}

base::Status check_record(const SuiteRecord& record, Rule rule) {
  const std::string name = "record '" + record.name + "'";
  if (!(std::isfinite(record.dt) && record.dt > 0)) {
    return problem_of(name + ": step " + double_text(record.dt) + " is not a number above 0");
  }
  if (record.horizontals.empty() || record.horizontals.size() > 2) {
    return problem_of(name + " has " + std::to_string(record.horizontals.size()) +
                      " horizontal components", "give one or two");
  }
  if (rule == Rule::asce7_16 && record.horizontals.size() != 2) {
    return problem_of(name + " has one horizontal component",
                      "the asce7-16 rule takes pairs (RotD100)");
  }
  for (const std::span<const double> h : record.horizontals) {
    if (h.size() < 2) return problem_of(name + " has a component of fewer than 2 samples");
  }
  return {};
}

base::Status check_options(const Target& target, const ScaleOptions& options) {
  if (options.periods.size() < 2) {
    return problem_of("the grid has " + std::to_string(options.periods.size()) + " period(s)",
                      "give a range of periods");
  }
  for (std::size_t i = 0; i < options.periods.size(); ++i) {
    const double t = options.periods[i];
    // The comparisons are written negated so that a NaN period is refused too; t <= 0 would let it
    // through.
    if (!(t > 0) || (i > 0 && !(t > options.periods[i - 1]))) {
      return problem_of("period " + double_text(t) + " of the grid is not above 0 and above the "
                        "one before it");
    }
    // The value is dropped, as only its existence matters: scale_suite later dereferences
    // target_values without a test, relying on each period having passed here.
    if (base::Result<double> value = target_value(target, t); !value) return std::move(value).problem();
  }
  // Damping 0 is accepted and 1 is not; the negation refuses NaN as well.
  if (!(options.damping >= 0 && options.damping < 1)) {
    return problem_of("damping " + double_text(options.damping) + " is outside 0 ... 1",
                      "give a fraction of critical damping (0.05 for 5 %)");
  }
  if (!(options.max_factor > 0)) {
    return problem_of("the maximum factor " + double_text(options.max_factor) +
                      " is not above 0");
  }
  return {};
}

// The least ratio of the mean (times s) to its bound: where it is and its margin.
void find_worst(SuiteScaling& out) {
  // min_element returns the first of equal minima, so on a tie the shortest period is named. The
  // ratios must not be empty, which the check for at least 2 periods ensures.
  out.worst = static_cast<std::size_t>(
      std::min_element(out.ratio.begin(), out.ratio.end()) - out.ratio.begin());
  // A least ratio of 0.945 under the bound 0.9 gives a margin of 0.05; a negative margin means
  // that the mean falls short.
  out.margin = out.ratio[out.worst] / out.bound - 1;
}

// What lifts the mean to its bound at every period (and the mean PGA to its bound, when there is
// one), at least 1; 1 for the rule none.
double needed_factor(const SuiteScaling& out, const std::vector<double>& mean, double pga) {
  double needed = 1;
  if (out.rule == Rule::none) return needed;
  for (std::size_t i = 0; i < mean.size(); ++i) {
    // With the bound 0.9, a target of 1.0 and a mean of 0.75, this period asks for 1.2; the
    // largest demand over the grid wins. The division relies on scale_suite having refused any
    // spectrum value that is not above 0.
    needed = std::max(needed, out.bound * out.target[i] / mean[i]);
  }
  if (out.pga_bound) needed = std::max(needed, *out.pga_bound / pga);
  return needed;
}

// Gathers every reason instead of stopping at the first, and the suite passes when none was found.
// The factors, ratios, worst period and mean PGA must be filled in before the call. Under the rule
// none the least count is 0 and the other tests are skipped, so the suite passes.
void give_verdict(SuiteScaling& out, std::span<const SuiteRecord> records,
                  const ScaleOptions& options) {
  const int least = rule_least_records(out.rule);
  if (static_cast<int>(records.size()) < least) {
    out.reasons.push_back("too few records: " + std::to_string(records.size()) + ", the " +
                          std::string(rule_name(out.rule)) + " rule asks for at least " +
                          std::to_string(least));
  }
  if (out.rule != Rule::none) {
    for (std::size_t k = 0; k < records.size(); ++k) {
      const double applied = out.factors[k] * out.suite_factor;
      // The suite factor is never below 1, so a record whose own factor is already above the
      // maximum stays above it and is named here.
      if (applied > options.max_factor) {
        out.reasons.push_back("record '" + records[k].name + "': factor " +
                              double_text(applied) + " is above the maximum " +
                              double_text(options.max_factor));
      }
    }
    std::size_t below = 0;
    for (std::size_t i = 0; i < out.periods.size(); ++i) {
      // Failing periods are only counted, so that a long grid yields one reason with its worst
      // period and not one per period.
      if (!clears(out.ratio[i], out.bound)) ++below;
    }
    if (below > 0) {
      out.reasons.push_back(
          "the mean is below " + double_text(out.bound) + " x target at " +
          std::to_string(below) + " of " + std::to_string(out.periods.size()) +
          " periods, the worst at T = " + double_text(out.periods[out.worst]) + " s (ratio " +
          double_text(out.ratio[out.worst]) + ")");
    }
    // scale_suite sets mean_pga whenever pga_bound is set, so testing the bound is enough to
    // dereference both.
    if (out.pga_bound && !clears(*out.mean_pga, *out.pga_bound)) {
      out.reasons.push_back("the mean PGA " + double_text(*out.mean_pga) + " is below a_g S = " +
                            double_text(*out.pga_bound));
    }
  }
  out.passed = out.reasons.empty();
}

}  // namespace

std::string_view rule_name(Rule rule) {
  switch (rule) {
    case Rule::asce7_16: return "asce7-16";
    case Rule::ec8: return "ec8";
    case Rule::none: return "none";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

// Compares with rule_name's own texts, so that reading and writing a rule cannot disagree; the
// match is exact, case included. A new rule has to be added to this list as well as to the
// switches.
std::optional<Rule> parse_rule(std::string_view name) {
  for (const Rule rule : {Rule::asce7_16, Rule::ec8, Rule::none}) {
    if (name == rule_name(rule)) return rule;
  }
  return std::nullopt;
}

int rule_least_records(Rule rule) {
  switch (rule) {
    case Rule::asce7_16: return kAsceLeastPairs;
    case Rule::ec8: return kEc8LeastRecords;
    case Rule::none: return 0;
  }
  return 0;
}

double rule_bound(Rule rule) { return rule == Rule::none ? 1.0 : kCodeBound; }

// Periods of 0.5 s and 1.5 s widen to 0.1 ... 3 s under a code's rule and stay as they are under
// none.
PeriodRange rule_period_range(Rule rule, double t_lower, double t_upper) {
  if (rule == Rule::none) return {t_lower, t_upper};
  return {0.2 * t_lower, 2 * t_upper};
}

// Averaging logarithms weighs too high and too low alike: ratios of 2 and 0.5 give the factor 1,
// where their plain mean would give 1.25. The spectrum must not be empty, and the target must be
// at least as long.
double least_squares_factor(std::span<const double> spectrum, std::span<const double> target) {
  double sum = 0;
  for (std::size_t i = 0; i < spectrum.size(); ++i) sum += std::log(target[i] / spectrum[i]);
  return std::exp(sum / static_cast<double>(spectrum.size()));
}

// Expects a record that check_record has passed: the RotD100 branch reads two components without a
// test, and the other divides by their number. In the latter the spectra are averaged, not the
// samples, so components of different lengths are fine.
base::Result<std::vector<double>> rule_spectrum(const SuiteRecord& record, Rule rule,
                                                   double damping,
                                                   std::span<const double> periods, int threads) {
  if (rule == Rule::asce7_16) {
    return rotd100_psa(record.dt, record.horizontals[0], record.horizontals[1], damping, periods,
                       threads);
  }
  std::vector<double> mean(periods.size(), 0.0);
  for (const std::span<const double> h : record.horizontals) {
    const std::vector<double> psa = component_psa({record.dt, h}, damping, periods, threads);
    for (std::size_t i = 0; i < mean.size(); ++i) mean[i] += psa[i];
  }
  for (double& m : mean) m /= static_cast<double>(record.horizontals.size());
  return mean;
}

base::Result<SuiteScaling> scale_suite(std::span<const SuiteRecord> records,
                                          const Target& target, const ScaleOptions& options) {
  if (records.empty()) return problem_of("the suite has no record");
  for (const SuiteRecord& record : records) {
    if (base::Status checked = check_record(record, options.rule); !checked) return checked.problem();
  }
  if (base::Status checked = check_options(target, options); !checked) return checked.problem();

  SuiteScaling out;
  out.rule = options.rule;
  out.periods = options.periods;
  out.target = *target_values(target, out.periods);
  out.bound = rule_bound(options.rule);
  const std::size_t n = out.periods.size();

  // Each record's spectrum and own factor; the rule's mean of the records at their own factors,
  // each horizontal component counted once for ec8 and none, each pair once for asce7-16.
  std::vector<double> sum(n, 0.0);
  double pga_sum = 0, members = 0, components = 0;
  for (const SuiteRecord& record : records) {
    base::Result<std::vector<double>> spectrum =
        rule_spectrum(record, options.rule, options.damping, out.periods, options.threads);
    if (!spectrum) return std::move(spectrum).problem();
    for (std::size_t i = 0; i < n; ++i) {
      // Refuses NaN as well as 0. A zero here would make the ratio inside least_squares_factor's
      // logarithm infinite.
      if (!((*spectrum)[i] > 0)) {
        return problem_of("record '" + record.name + "' has no response at T = " +
                          double_text(out.periods[i]) + " s", "no factor scales it to the target");
      }
    }
    const double f = least_squares_factor(*spectrum, out.target);
    // rule_spectrum has already averaged a record's components, so multiplying by their number
    // restores their sum. A record of two components and one of a single component then make three
    // equal members, not two.
    const double weight = options.rule == Rule::asce7_16
                              ? 1.0
                              : static_cast<double>(record.horizontals.size());
    for (std::size_t i = 0; i < n; ++i) sum[i] += weight * f * (*spectrum)[i];
    // A peak grows in proportion to the factor, so no scaled copy of the samples is needed.
    for (const std::span<const double> h : record.horizontals) pga_sum += f * peak_of(h);
    members += weight;
    components += static_cast<double>(record.horizontals.size());
    out.factors.push_back(f);
    // Moved last, since the sum and the factor above still read it; it is stored unscaled.
    out.spectra.push_back(std::move(*spectrum));
  }
  std::vector<double> mean(n);
  for (std::size_t i = 0; i < n; ++i) mean[i] = sum[i] / members;
  const double pga = pga_sum / components;

  // Has to be set before needed_factor, which looks at the mean PGA only when there is a bound.
  if (options.rule == Rule::ec8) out.pga_bound = zero_period_value(target);
  const double needed = needed_factor(out, mean, pga);
  // The suite factor stops where the largest record's factor reaches the maximum.
  const double largest = *std::max_element(out.factors.begin(), out.factors.end());
  // With 1.5 needed, a maximum of 4 and a largest own factor of 3.2, s stops at 4/3.2 = 1.25. The
  // outer max keeps s at 1 when an own factor exceeds the maximum, so the suite is never scaled
  // down to hide it.
  out.suite_factor = std::max(1.0, std::min(needed, options.max_factor / largest));

  out.mean.resize(n);
  out.ratio.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.mean[i] = mean[i] * out.suite_factor;
    out.ratio[i] = out.mean[i] / out.target[i];
  }
  if (out.pga_bound) out.mean_pga = pga * out.suite_factor;
  find_worst(out);
  give_verdict(out, records, options);
  return out;
}

}  // namespace design
