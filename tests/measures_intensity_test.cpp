// The intensity measures against hand-computed small records and against the model written from
// their definitions (tests/models/measures_model.h), on synthetic and real motion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "measures/intensity.h"
#include "measures/units.h"
#include "models/measures_model.h"
#include "support/example_record.h"

namespace {

using measures::IntensityMeasures;
using measures::intensity_measures;

constexpr double kRelative = 1e-6;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// `actual` within kRelative of `expected` (both not a number counts as equal).
::testing::AssertionResult close(double actual, double expected) {
  if (std::isnan(expected) && std::isnan(actual)) return ::testing::AssertionSuccess();
  if (std::fabs(actual - expected) <= kRelative * std::fabs(expected)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

void expect_measures(const IntensityMeasures& m, const model::Measures& e) {
  EXPECT_TRUE(close(m.pga, e.pga)) << "pga";
  EXPECT_TRUE(close(m.pgv, e.pgv)) << "pgv";
  EXPECT_TRUE(close(m.pgd, e.pgd)) << "pgd";
  ASSERT_TRUE(m.arias.has_value());
  EXPECT_TRUE(close(*m.arias, e.arias)) << "arias";
  EXPECT_TRUE(close(m.cav, e.cav)) << "cav";
  EXPECT_TRUE(close(m.d5_75, e.d5_75)) << "d5_75";
  EXPECT_TRUE(close(m.d5_95, e.d5_95)) << "d5_95";
}

struct HandCase {
  const char* name;
  std::vector<double> a;
  double dt;
  model::Measures expected;  // arias for samples in m/s²
};

const double kAriasFactor = std::numbers::pi / (2 * 9.80665);

// Worked by hand from the definitions.
const HandCase kHandCases[] = {
    // v1 = (1 + 3)·0.25 = 1; u1 = (2 + 3)·0.25/6; ∫a² = 0.5/3·(1 + 3 + 9) = 13/6; H = 0, 1 at
    // t = 0, 0.5, so 5 %, 75 %, 95 % are reached at 0.025, 0.375, 0.475 s.
    {"two samples", {1, 3}, 0.5, {3, 1, 1.25 / 6, kAriasFactor * 13 / 6, 1, 0.35, 0.45}},
    // The zero at t = 0.25 splits |a| into triangles 0.5·0.25·1 + 0.5·0.75·3 = 1.25;
    // ∫a² = (1 − 3 + 9)/3 = 7/3, H = 0, 1.
    {"sign change in a step", {-1, 3}, 1, {3, 1, 1.0 / 6, kAriasFactor * 7 / 3, 1.25, 0.7, 0.9}},
    // v = 2t, u = t², ∫a² = 4·0.4 rising evenly: H(t) = t/0.4.
    {"constant", {2, 2, 2, 2, 2}, 0.1, {2, 0.8, 0.16, kAriasFactor * 1.6, 0.8, 0.28, 0.36}},
    {"zeros", {0, 0, 0}, 0.01, {0, 0, 0, 0, 0, kNaN, kNaN}},
    {"one sample", {-4}, 0.01, {4, 0, 0, 0, 0, kNaN, kNaN}},
    {"no sample", {}, 0.01, {0, 0, 0, 0, 0, kNaN, kNaN}},
};

TEST(IntensityMeasures, HandComputedCases) {
  for (const HandCase& c : kHandCases) {
    SCOPED_TRACE(c.name);
    expect_measures(intensity_measures(c.a, c.dt, 1.0), c.expected);
    expect_measures(intensity_measures(c.a, c.dt, 1.0), model::intensity_measures(c.a, c.dt, 1.0));
  }
}

// Signs change inside steps and the motion reverses: the peaks are the largest magnitudes, not
// the largest values.
TEST(IntensityMeasures, PeaksAreOfMagnitudes) {
  const std::vector<double> a = {0, -2, -2, 1, 3, -5, 0.5};
  const IntensityMeasures m = intensity_measures(a, 0.02, 1.0);
  EXPECT_EQ(m.pga, 5);
  expect_measures(m, model::intensity_measures(a, 0.02, 1.0));
}

// Arias intensity takes the samples in m/s²: the same motion in g, m/s2, cm/s2 (gal) and mm/s2
// gives one value, and none without a unit.
TEST(IntensityMeasures, AriasIntensityNeedsTheUnit) {
  const std::vector<double> in_g = {0.1, -0.3, 0.2, 0.05, -0.1};
  const double expected = *intensity_measures(in_g, 0.01, 9.80665).arias;
  EXPECT_TRUE(close(expected, model::intensity_measures(in_g, 0.01, 9.80665).arias));
  const struct {
    const char* unit;
    double per_g;
  } units[] = {{"g", 1}, {"m/s2", 9.80665}, {"cm/s2", 980.665}, {"gal", 980.665}, {"mm/s2", 9806.65}};
  for (const auto& [unit, per_g] : units) {
    SCOPED_TRACE(unit);
    std::vector<double> a;
    for (double value : in_g) a.push_back(value * per_g);
    const IntensityMeasures m =
        intensity_measures(a, 0.01, measures::metres_per_second_squared(unit));
    ASSERT_TRUE(m.arias.has_value());
    EXPECT_TRUE(close(*m.arias, expected));
  }
  EXPECT_EQ(measures::metres_per_second_squared(""), 0);
  EXPECT_EQ(measures::metres_per_second_squared("furlong/fortnight2"), 0);
  EXPECT_FALSE(intensity_measures(in_g, 0.01, 0).arias.has_value());
}

TEST(IntensityMeasures, ASampleThatIsNoNumberMakesEveryMeasureNoNumber) {
  for (double bad : {kNaN, std::numeric_limits<double>::infinity()}) {
    const IntensityMeasures m = intensity_measures(std::vector<double>{0, 1, bad, 2}, 0.01, 1.0);
    for (double value : {m.pga, m.pgv, m.pgd, *m.arias, m.cav, m.d5_75, m.d5_95}) {
      EXPECT_TRUE(std::isnan(value));
    }
  }
}

// A level the Husid curve reaches exactly at a sample is crossed there, at the first such sample.
TEST(IntensityMeasures, HusidLevelReachedAtASample) {
  // a = 1 held for 20 steps of 1 s: H(k) = k/20 exactly, so 5 %, 75 % and 95 % fall on the
  // samples 1, 15 and 19.
  const std::vector<double> a(21, 1.0);
  const IntensityMeasures m = intensity_measures(a, 1, 1.0);
  EXPECT_TRUE(close(m.d5_75, 14));
  EXPECT_TRUE(close(m.d5_95, 18));
}

TEST(IntensityMeasures, RandomMotionAgainstTheModel) {
  std::mt19937 random(24);
  std::normal_distribution<double> noise(0, 1);
  for (std::size_t n : {2u, 3u, 10u, 1000u, 20001u}) {
    SCOPED_TRACE(n);
    std::vector<double> a(n);
    for (double& value : a) value = noise(random);
    expect_measures(intensity_measures(a, 0.005, 0.01), model::intensity_measures(a, 0.005, 0.01));
  }
}

TEST(IntensityMeasures, RealRecordsAgainstTheModel) {
  const struct {
    const char* file;
    double dt, si;
  } records[] = {{"sample.csv", 0.01, 9.80665}, {"sample005.csv", 0.005, 0.01}};
  for (const auto& [file, dt, si] : records) {
    for (int component = 0; component < 3; ++component) {
      SCOPED_TRACE(std::string(file) + " component " + std::to_string(component + 1));
      const std::vector<double> a =
          test_support::record_component(std::string(SPECTRA_SOURCE_DIR) + "/examples/" + file, component);
      ASSERT_GT(a.size(), 1000u);
      const IntensityMeasures m = intensity_measures(a, dt, si);
      expect_measures(m, model::intensity_measures(a, dt, si));
      EXPECT_GT(m.d5_95, m.d5_75);
      EXPECT_GT(m.d5_75, 0);
    }
  }
}

TEST(IntensityMeasures, NamesAndUnits) {
  using measures::Measure;
  const struct {
    Measure measure;
    const char* name;
    const char* in_cm;  // the unit for samples in cm/s2
    const char* in_g;
    const char* unknown;
  } cases[] = {
      {Measure::pga, "pga", "cm/s2", "g", ""},       {Measure::pgv, "pgv", "cm/s", "g*s", ""},
      {Measure::pgd, "pgd", "cm", "g*s2", ""},       {Measure::arias, "arias", "m/s", "m/s", "m/s"},
      {Measure::cav, "cav", "cm/s", "g*s", ""},      {Measure::d5_75, "d5_75", "s", "s", "s"},
      {Measure::d5_95, "d5_95", "s", "s", "s"},
  };
  ASSERT_EQ(std::size(cases), measures::kMeasures.size());
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    EXPECT_EQ(measures::kMeasures[k], c.measure);
    EXPECT_EQ(measures::measure_name(c.measure), c.name);
    EXPECT_EQ(measures::measure_unit(c.measure, "cm/s2"), c.in_cm) << c.name;
    EXPECT_EQ(measures::measure_unit(c.measure, "g"), c.in_g) << c.name;
    EXPECT_EQ(measures::measure_unit(c.measure, ""), c.unknown) << c.name;
  }
  EXPECT_EQ(measures::measure_unit(Measure::pgv, "in/s2"), "in/s2*s");
}

}  // namespace
