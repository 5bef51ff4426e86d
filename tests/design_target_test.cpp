// The design spectra against models written from the codes' text, at their branch points and
// inside each branch, and the table target's log-log interpolation and its range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "design/target.h"

namespace {

using design::Target;

// A refused period is recorded as a failure without ending the test, and the NAN returned fails
// the caller's comparison too, since EXPECT_NEAR and EXPECT_EQ never hold for it.
double value_at(const Target& target, double t) {
  const auto value = design::target_value(target, t);
  EXPECT_TRUE(value.ok()) << t;
  return value.ok() ? *value : NAN;
}

// ASCE/SEI 7-16 §11.4.6 with S_DS = 1.0, S_D1 = 0.6, T_L = 8: T0 = 0.12, T_S = 0.6.
TEST(DesignTarget, AsceBranchesAndMce) {
  struct Case {
    double t, sa;
  };
  // Worked by hand: rising 0.4 + 0.6 T/T0 gives 0.7 at 0.06; the plateau is 1.0 up to 0.6; then
  // 0.6/T gives 0.5 at 1.2; beyond 8 s, 0.6 * 8/T^2 gives 0.048 at 10.
  const Case cases[] = {
      {0, 0.4},       {0.06, 0.7},  {0.12, 1.0},  {0.3, 1.0},       {0.6, 1.0},
      {1.2, 0.5},     {4.0, 0.15},  {8.0, 0.075}, {10.0, 0.048},    {16.0, 0.01875},
  };
  const auto design_spectrum = design::asce7_16_spectrum({1.0, 0.6, 8.0, false});
  const auto mce = design::asce7_16_spectrum({1.0, 0.6, 8.0, true});
  // Both results are dereferenced below, so the test has to stop here if either was refused.
  ASSERT_TRUE(design_spectrum.ok() && mce.ok());
  for (const Case& c : cases) {
    EXPECT_NEAR(value_at(*design_spectrum, c.t), c.sa, 1e-12) << "T = " << c.t;
    EXPECT_NEAR(value_at(*mce, c.t), 1.5 * c.sa, 1e-12) << "T = " << c.t;
  }
  // Shown at 0, its branch points and a grid, each value the formula's.
  for (const double b : {0.0, 0.12, 0.6, 8.0}) {
    // The search is by exact equality: a branch point stored one rounding away from these literals
    // would not be found.
    EXPECT_NE(std::find(design_spectrum->periods.begin(), design_spectrum->periods.end(), b),
              design_spectrum->periods.end()) << b;
  }
  EXPECT_EQ(*design::zero_period_value(*design_spectrum), 0.4);
}

TEST(DesignTarget, AsceRefusesParameters) {
  EXPECT_FALSE(design::asce7_16_spectrum({0, 0.6, 8, false}).ok());
  EXPECT_FALSE(design::asce7_16_spectrum({1, -0.6, 8, false}).ok());
  // NAN compares false with everything, so a plain "not positive" check alone would let it
  // through.
  EXPECT_FALSE(design::asce7_16_spectrum({1, 0.6, NAN, false}).ok());
  // T_S = 2 s above T_L = 1 s.
  EXPECT_FALSE(design::asce7_16_spectrum({0.3, 0.6, 1, false}).ok());
  EXPECT_FALSE(design::target_value(*design::asce7_16_spectrum({1, 0.6, 8, false}), -1).ok());
}

// EN 1998-1 tables 3.2 and 3.3, written out again from the code: S, T_B, T_C, T_D.
struct Ground {
  int type;
  char ground;
  double s, tb, tc, td;
};
constexpr Ground kGrounds[] = {
    {1, 'A', 1.0, 0.15, 0.4, 2.0},  {1, 'B', 1.2, 0.15, 0.5, 2.0},
    {1, 'C', 1.15, 0.20, 0.6, 2.0}, {1, 'D', 1.35, 0.20, 0.8, 2.0},
    {1, 'E', 1.4, 0.15, 0.5, 2.0},  {2, 'A', 1.0, 0.05, 0.25, 1.2},
    {2, 'B', 1.35, 0.05, 0.25, 1.2}, {2, 'C', 1.5, 0.10, 0.25, 1.2},
    {2, 'D', 1.8, 0.10, 0.30, 1.2}, {2, 'E', 1.6, 0.05, 0.25, 1.2},
};

// §3.2.2.2 (3.2)-(3.5), each branch on its own.
double ec8_model(const Ground& g, double ag, double eta, double t) {
  // Neighbouring branches agree at T_B, T_C and T_D, so it does not matter which one takes the
  // boundary. For type 1, ground C, ag = 0.25 and eta = 1, the plateau is 0.71875, and T = 1.2
  // gives half of it, 0.359375.
  if (t <= g.tb) return ag * g.s * (1 + t / g.tb * (eta * 2.5 - 1));
  if (t <= g.tc) return ag * g.s * eta * 2.5;
  if (t <= g.td) return ag * g.s * eta * 2.5 * (g.tc / t);
  return ag * g.s * eta * 2.5 * (g.tc * g.td / (t * t));
}

TEST(DesignTarget, Ec8EveryGroundTypeAndBothTypes) {
  const double ag = 0.25;
  for (const Ground& g : kGrounds) {
    for (const double damping : {0.05, 0.02, 0.10}) {
      const auto target = design::ec8_spectrum({ag, g.type, g.ground, damping});
      ASSERT_TRUE(target.ok()) << target.problem().text();
      // Damping is a fraction, turned into percent here. The three values give about 1, 1.195 and
      // 0.816, all above the 0.55 floor, so the model needs no floor of its own.
      const double eta = std::sqrt(10 / (5 + 100 * damping));
      // Both ends, each branch point and the middle of each branch; for type 1, ground C: 0, 0.1,
      // 0.2, 0.4, 0.6, 1.3, 2, 3, 4.
      const std::vector<double> periods = {
          0, g.tb / 2, g.tb, (g.tb + g.tc) / 2, g.tc, (g.tc + g.td) / 2, g.td,
          (g.td + 4) / 2, 4};
      for (const double t : periods) {
        EXPECT_NEAR(value_at(*target, t), ec8_model(g, ag, eta, t), 1e-12)
            << "type " << g.type << " ground " << g.ground << " damping " << damping
            << " T = " << t;
      }
      // Damping drops out at T = 0, because eta enters the first branch only through the term in t
      // / T_B.
      EXPECT_NEAR(*design::zero_period_value(*target), ag * g.s, 1e-15);
      EXPECT_NEAR(value_at(*target, g.tb), 2.5 * ag * g.s * eta, 1e-12);
      EXPECT_FALSE(design::target_value(*target, 4.01).ok());
    }
  }
}

TEST(DesignTarget, Ec8DampingCorrection) {
  EXPECT_DOUBLE_EQ(design::ec8_eta(0.05), 1.0);
  EXPECT_DOUBLE_EQ(design::ec8_eta(0.10), std::sqrt(10.0 / 15.0));
  // sqrt(10/35) = 0.5345 is below the least 0.55.
  EXPECT_DOUBLE_EQ(design::ec8_eta(0.30), 0.55);
  EXPECT_DOUBLE_EQ(design::ec8_eta(0.0), std::sqrt(2.0));
}

TEST(DesignTarget, Ec8RefusesParameters) {
  EXPECT_FALSE(design::ec8_spectrum({0, 1, 'C', 0.05}).ok());
  EXPECT_FALSE(design::ec8_spectrum({0.2, 3, 'C', 0.05}).ok());
  EXPECT_FALSE(design::ec8_spectrum({0.2, 1, 'F', 0.05}).ok());
  // Damping is a fraction, so 5 would mean 500 percent; a percentage passed by mistake is refused.
  EXPECT_FALSE(design::ec8_spectrum({0.2, 1, 'C', 5}).ok());
  EXPECT_TRUE(design::ec8_spectrum({0.2, 1, 'c', 0.05}).ok());
}

TEST(DesignTarget, TableInterpolatesLogLogInsideItsRange) {
  const std::vector<double> periods = {0.1, 1.0, 2.0};
  // The first segment falls as 0.1/T and the second rises as 0.1 T^2, which gives sqrt(0.1) at T =
  // sqrt(0.1) and 0.2 at T = sqrt(2).
  const std::vector<double> values = {1.0, 0.1, 0.4};
  const auto table = design::table_target(periods, values, "gal");
  ASSERT_TRUE(table.ok()) << table.problem().text();
  EXPECT_EQ(table->unit, "cm/s2");
  // Its own points exactly; a power law between them: log-linear in log T.
  EXPECT_EQ(value_at(*table, 0.1), 1.0);
  EXPECT_EQ(value_at(*table, 2.0), 0.4);
  EXPECT_NEAR(value_at(*table, std::sqrt(0.1)), std::sqrt(0.1), 1e-14);
  EXPECT_NEAR(value_at(*table, std::sqrt(2.0)), 0.2, 1e-14);
  EXPECT_FALSE(design::target_value(*table, 0.0999).ok());
  EXPECT_FALSE(design::target_value(*table, 2.0001).ok());
  EXPECT_FALSE(design::target_value(*table, NAN).ok());
  // The table starts at 0.1 s and is not extended to period 0, so there is no value to give.
  EXPECT_FALSE(design::zero_period_value(*table).has_value());
}

TEST(DesignTarget, TableRefusesBadPoints) {
  struct Case {
    std::vector<double> periods, values;
    const char* unit;
  };
  // Each entry breaks one rule and keeps the others, so a refusal points to that rule.
  const Case cases[] = {
      {{0.1}, {1}, "g"},                 // one point
      {{0.1, 0.1}, {1, 1}, "g"},          // not increasing
      {{0.2, 0.1}, {1, 1}, "g"},          // decreasing
      {{0, 0.1}, {1, 1}, "g"},            // period 0
      {{0.1, 1}, {1, 0}, "g"},            // value 0: no logarithm
      {{0.1, 1}, {1, NAN}, "g"},
      {{0.1, 1}, {1, 1, 1}, "g"},         // lengths differ
      {{0.1, 1}, {1, 1}, "furlong/s2"},   // unknown unit
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(design::table_target(c.periods, c.values, c.unit).ok());
  }
}

TEST(DesignTarget, LogSpacedPeriodsKeepTheirEnds) {
  const std::vector<double> p = design::default_periods(0.05, 4.0);
  // Exact comparison: ends recomputed through a logarithm and a power could miss by a rounding and
  // fall outside a target's range.
  EXPECT_EQ(p.front(), 0.05);
  EXPECT_EQ(p.back(), 4.0);
  // 4.0/0.05 = 80 and 100 log10(80) is about 190.3, so 191 intervals and 192 points.
  EXPECT_EQ(p.size(), 192u);  // ceil(100 log10(80)) + 1
  for (std::size_t i = 1; i < p.size(); ++i) EXPECT_GT(p[i], p[i - 1]);
}

}  // namespace
