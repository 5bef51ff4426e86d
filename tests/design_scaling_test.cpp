// Scaling suites whose answers are known: every record a multiple of one base record (so its
// spectrum is that multiple of the base's) and a table target built on the base's own spectrum,
// so that the own factors, the suite factor, the worst period and the verdict follow by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "design/scaling.h"
#include "design/spectra.h"
#include "design/target.h"

namespace {

constexpr double kDt = 0.01;

// A decaying sum of sines, different for each seed: a record with response at every period.
std::vector<double> synthetic(int seed, std::size_t n = 1500) {
  std::vector<double> a(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = static_cast<double>(k) * kDt;
    const double envelope = t * std::exp(-t / 3);
    a[k] = envelope * (0.3 * std::sin(2 * M_PI * 1.7 * t + seed) +
                       0.2 * std::sin(2 * M_PI * 0.45 * t + 2 * seed) +
                       0.1 * std::sin(2 * M_PI * 6.1 * t + 3 * seed));
  }
  return a;
}

std::vector<double> times(std::vector<double> a, double c) {
  for (double& x : a) x *= c;
  return a;
}

struct Suite {
  std::vector<std::vector<double>> storage;
  std::vector<design::SuiteRecord> records;
};

// Records that are the multiples of the pair (synthetic(1), synthetic(2)): one or two components.
Suite multiples_of_base(const std::vector<double>& multiples, int components) {
  Suite suite;
  suite.storage.reserve(multiples.size() * 2);
  for (std::size_t k = 0; k < multiples.size(); ++k) {
    design::SuiteRecord record;
    record.name = std::to_string(k + 1);
    record.name.insert(0, 1, 'r');
    record.dt = kDt;
    for (int c = 0; c < components; ++c) {
      suite.storage.push_back(times(synthetic(c + 1), multiples[k]));
      record.horizontals.push_back(suite.storage.back());
    }
    suite.records.push_back(record);
  }
  return suite;
}

// A table target on the grid: c * base(T) * g(T).
design::Target table_on(const std::vector<double>& periods, const std::vector<double>& base,
                        double c, const std::vector<double>& g) {
  std::vector<double> values(periods.size());
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = c * base[i] * g[i];
  return *design::table_target(periods, values, "g");
}

double geometric_mean(const std::vector<double>& v) {
  double s = 0;
  for (const double x : v) s += std::log(x);
  return std::exp(s / static_cast<double>(v.size()));
}

struct Known {
  std::vector<double> periods = design::log_spaced_periods(0.1, 2.0, 40);
  std::vector<double> g;  // the target's shape over the base
};

// g = exp(0.3 sin(...)): its largest value, at a known period, sets the suite factor.
Known wavy() {
  Known k;
  for (std::size_t i = 0; i < k.periods.size(); ++i) {
    k.g.push_back(std::exp(0.3 * std::sin(0.37 * static_cast<double>(i))));
  }
  return k;
}

TEST(DesignScaling, SuiteClearsByExactlyItsFactor) {
  for (const design::Rule rule : {design::Rule::asce7_16, design::Rule::ec8}) {
    const Known k = wavy();
    const std::vector<double> multiples = {1, 0.5, 2, 0.8, 1.25, 1.6, 0.7, 1.1, 0.9, 1.3, 0.6};
    Suite suite = multiples_of_base(multiples, 2);
    const std::vector<double> base =
        *design::rule_spectrum(suite.records[0], rule, 0.05, k.periods, 0);
    const double c = 1.5;
    const design::Target target = table_on(k.periods, base, c, k.g);

    design::ScaleOptions options;
    options.rule = rule;
    options.periods = k.periods;
    const auto scaled = design::scale_suite(suite.records, target, options);
    ASSERT_TRUE(scaled.ok()) << scaled.problem().text();

    // Own factors: the geometric mean of c g / multiple; the mean at own factors is
    // c G base, its ratio G/g; the suite factor lifts the least of them to 0.9.
    const double G = geometric_mean(k.g);
    for (std::size_t r = 0; r < multiples.size(); ++r) {
      EXPECT_NEAR(scaled->factors[r], c * G / multiples[r], 1e-9 * c * G / multiples[r]);
    }
    const std::size_t worst =
        static_cast<std::size_t>(std::max_element(k.g.begin(), k.g.end()) - k.g.begin());
    const double expected_s = 0.9 * k.g[worst] / G;
    ASSERT_GT(expected_s, 1.0);
    EXPECT_NEAR(scaled->suite_factor, expected_s, 1e-9);
    EXPECT_EQ(scaled->worst, worst);
    EXPECT_NEAR(scaled->ratio[worst], 0.9, 1e-9);
    EXPECT_NEAR(scaled->margin, 0, 1e-9);
    EXPECT_TRUE(scaled->passed) << (scaled->reasons.empty() ? "" : scaled->reasons[0]);
    EXPECT_TRUE(scaled->reasons.empty());
    for (std::size_t i = 0; i < k.periods.size(); ++i) {
      EXPECT_NEAR(scaled->mean[i], expected_s * c * G * base[i], 1e-9 * scaled->mean[i]);
    }
  }
}

TEST(DesignScaling, SuiteFailsAtAKnownPeriod) {
  // The target is c times the base but 1.5 times higher at one period; the maximum factor
  // keeps the suite factor too low to reach 0.9 there, and only there.
  Known k;
  const std::size_t peak = 17;
  k.g.assign(k.periods.size(), 1.0);
  k.g[peak] = 1.5;
  Suite suite = multiples_of_base({1, 1, 1}, 2);
  const std::vector<double> base =
      *design::rule_spectrum(suite.records[0], design::Rule::ec8, 0.05, k.periods, 0);
  const design::Target target = table_on(k.periods, base, 1.0, k.g);
  design::ScaleOptions options;
  options.rule = design::Rule::ec8;
  options.periods = k.periods;
  const double G = geometric_mean(k.g);
  options.max_factor = 1.2 * G;  // the suite factor stops at 1.2 (1.35/G... would be needed)
  const auto scaled = design::scale_suite(suite.records, target, options);
  ASSERT_TRUE(scaled.ok()) << scaled.problem().text();
  EXPECT_NEAR(scaled->suite_factor, 1.2, 1e-9);
  EXPECT_EQ(scaled->worst, peak);
  EXPECT_NEAR(scaled->ratio[peak], 1.2 * G / 1.5, 1e-9);
  EXPECT_FALSE(scaled->passed);
  ASSERT_EQ(scaled->reasons.size(), 1u);
  EXPECT_NE(scaled->reasons[0].find("at 1 of 40 periods, the worst at T = "), std::string::npos)
      << scaled->reasons[0];
}

TEST(DesignScaling, TooFewRecordsAndFactorsAboveTheMaximum) {
  const Known k = wavy();
  // Ten pairs for the 11-pair rule; one record a hundredth of the others needs a factor above 4.
  std::vector<double> multiples(10, 1.0);
  multiples[3] = 0.01;
  Suite suite = multiples_of_base(multiples, 2);
  const std::vector<double> base =
      *design::rule_spectrum(suite.records[0], design::Rule::asce7_16, 0.05, k.periods, 0);
  const design::Target target = table_on(k.periods, base, 1.0, k.g);
  design::ScaleOptions options;
  options.periods = k.periods;
  const auto scaled = design::scale_suite(suite.records, target, options);
  ASSERT_TRUE(scaled.ok()) << scaled.problem().text();
  EXPECT_FALSE(scaled->passed);
  ASSERT_EQ(scaled->reasons.size(), 3u);
  EXPECT_EQ(scaled->reasons[0], "too few records: 10, the asce7-16 rule asks for at least 11");
  EXPECT_EQ(scaled->reasons[1].rfind("record 'r4': factor ", 0), 0u) << scaled->reasons[1];
  EXPECT_NE(scaled->reasons[2].find("the mean is below 0.9 x target"), std::string::npos);
  // The suite factor cannot rise: record 4's own factor is already above the maximum.
  EXPECT_EQ(scaled->suite_factor, 1.0);
}

TEST(DesignScaling, NoRuleGivesFactorsOnly) {
  const Known k = wavy();
  Suite suite = multiples_of_base({1, 2}, 1);
  const std::vector<double> base =
      *design::rule_spectrum(suite.records[0], design::Rule::none, 0.05, k.periods, 0);
  const design::Target target = table_on(k.periods, base, 3.0, k.g);
  design::ScaleOptions options;
  options.rule = design::Rule::none;
  options.periods = k.periods;
  const auto scaled = design::scale_suite(suite.records, target, options);
  ASSERT_TRUE(scaled.ok());
  EXPECT_EQ(scaled->suite_factor, 1.0);
  EXPECT_TRUE(scaled->passed);
  EXPECT_NEAR(scaled->factors[1], 1.5 * geometric_mean(k.g), 1e-9);
}

TEST(DesignScaling, Ec8LiftsTheMeanPgaToAgS) {
  // A target whose spectrum the records clear easily but whose a_g S their PGA does not: the
  // suite factor is a_g S over the mean PGA at the own factors.
  Suite suite = multiples_of_base({1, 1, 1}, 2);
  const std::vector<double> periods = design::log_spaced_periods(0.2, 2.0, 30);
  const design::Target target = *design::ec8_spectrum({0.3, 1, 'C', 0.05});
  design::ScaleOptions options;
  options.rule = design::Rule::ec8;
  options.periods = periods;
  options.max_factor = 100;
  const auto scaled = design::scale_suite(suite.records, target, options);
  ASSERT_TRUE(scaled.ok()) << scaled.problem().text();
  double pga = 0;
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> a = synthetic(c + 1);
    double peak = 0;
    for (const double x : a) peak = std::max(peak, std::abs(x));
    pga += peak / 2;
  }
  const double own = scaled->factors[0];
  double spectral_need = 1;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    spectral_need = std::max(spectral_need, 0.9 * scaled->target[i] / (own * scaled->spectra[0][i]));
  }
  const double pga_need = 0.3 * 1.15 / (own * pga);
  EXPECT_NEAR(scaled->suite_factor, std::max({1.0, spectral_need, pga_need}), 1e-9);
  EXPECT_NEAR(*scaled->pga_bound, 0.345, 1e-15);
  EXPECT_GE(*scaled->mean_pga, 0.345 * (1 - 1e-12));
  EXPECT_TRUE(scaled->passed);
}

TEST(DesignScaling, RefusesWhatCannotBeScaled) {
  const Known k = wavy();
  Suite one = multiples_of_base({1}, 1);
  const design::Target target = *design::asce7_16_spectrum({1, 0.6, 8, false});
  design::ScaleOptions options;
  options.periods = k.periods;
  // asce7-16 takes pairs.
  EXPECT_FALSE(design::scale_suite(one.records, target, options).ok());
  options.rule = design::Rule::ec8;
  EXPECT_TRUE(design::scale_suite(one.records, target, options).ok());
  // Outside the target's range (EN 1998-1 stops at 4 s).
  options.periods = {1.0, 5.0};
  EXPECT_FALSE(design::scale_suite(one.records, *design::ec8_spectrum({0.2, 1, 'B', 0.05}),
                                   options).ok());
  options.periods = k.periods;
  EXPECT_FALSE(design::scale_suite({}, target, options).ok());
  // A record of zeros has no spectrum to scale.
  const std::vector<double> zeros(100, 0.0);
  const design::SuiteRecord still{"still", kDt, {zeros}};
  EXPECT_FALSE(design::scale_suite(std::span(&still, 1), target, options).ok());
}

}  // namespace
