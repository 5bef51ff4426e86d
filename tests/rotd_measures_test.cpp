// The measures beyond the RotD percentiles against a model written from their definitions, in
// long double, on the per-angle PSA of a real pair at many periods (double, 1e-9 relative; the
// program's numerics to float rounding); and the edge cases of the angle rules.
#include "engine/rotd_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr int kAngles = engine::kRotdAngles;

// The model: GMRotD(theta_k) = sqrt(v_k v_(k+N/2)), its median over k < N/2 (the mean of the two
// middle values for an even count), the penalty summed over the periods, theta* its first least.
struct Model {
  std::vector<long double> gmrotd50, gmroti50;
  int best = 0;
};

Model model_of(const std::vector<double>& values, std::size_t rows) {
  const std::size_t half = kAngles / 2;
  std::vector<std::vector<long double>> gm(rows, std::vector<long double>(half));
  Model m;
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t k = 0; k < half; ++k) {
      gm[i][k] = std::sqrt(static_cast<long double>(values[i * kAngles + k]) *
                           static_cast<long double>(values[i * kAngles + k + half]));
    }
    std::vector<long double> sorted = gm[i];
    std::sort(sorted.begin(), sorted.end());
    m.gmrotd50.push_back((sorted[half / 2 - 1] + sorted[half / 2]) / 2);
  }
  long double best_penalty = std::numeric_limits<long double>::infinity();
  for (std::size_t k = 0; k < half; ++k) {
    long double penalty = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const long double spread = gm[i][k] / m.gmrotd50[i] - 1;
      penalty += spread * spread;
    }
    if (penalty < best_penalty) {
      best_penalty = penalty;
      m.best = static_cast<int>(k);
    }
  }
  for (std::size_t i = 0; i < rows; ++i) m.gmroti50.push_back(gm[i][m.best]);
  return m;
}

// Per-angle PSA of a broadband pair with a polarised part, at 60 periods.
std::vector<double> angle_psa(std::vector<double>& periods) {
  std::vector<double> a1, a2;
  for (int m = 0; m < 4000; ++m) {
    const double t = 0.01 * m;
    const double env = std::min(t / 4, 1.0) * std::exp(-std::max(t - 20, 0.0) / 6);
    const double u = std::sin(6.1 * t) + 0.5 * std::sin(1.9 * t + 0.4) + 0.2 * std::sin(27 * t);
    a1.push_back(env * (u + 0.3 * std::cos(3.3 * t)));
    a2.push_back(env * (0.6 * u - 0.4 * std::sin(8.7 * t + 1)));
  }
  for (int i = 1; i <= 60; ++i) periods.push_back(0.05 * i);
  const engine::Record<double> record{0.01, 4000, {a1, a2, {}}};
  std::vector<double> sd(periods.size() * kAngles);
  EXPECT_EQ(engine::RotdStatus::ok, engine::rotd_peaks<double>(0.05, record, periods, sd, {}, {}));
  for (std::size_t i = 0; i < periods.size(); ++i) {
    for (int k = 0; k < kAngles; ++k) {
      sd[i * kAngles + k] = engine::pseudo_spectral_acceleration(periods[i], sd[i * kAngles + k]);
    }
  }
  return sd;
}

TEST(RotdMeasures, GeometricMeansAgreeWithTheModelOfTheirDefinition) {
  std::vector<double> periods;
  const std::vector<double> psa = angle_psa(periods);
  const Model model = model_of(psa, periods.size());

  engine::RotdAngleMeasures<double> d;
  ASSERT_EQ(engine::RotdStatus::ok, engine::rotd_angle_measures<double>(psa, kAngles, d));
  EXPECT_EQ(d.gmroti50_angle, model.best * 1.0);
  EXPECT_NE(model.best, 0) << "a pair whose theta* is 0 would not show the choice";
  const std::vector<float> psa_float(psa.begin(), psa.end());
  engine::RotdAngleMeasures<float> f;
  ASSERT_EQ(engine::RotdStatus::ok, engine::rotd_angle_measures<float>(psa_float, kAngles, f));
  for (std::size_t i = 0; i < periods.size(); ++i) {
    SCOPED_TRACE("period " + std::to_string(periods[i]));
    EXPECT_NEAR(d.gmrotd50[i], model.gmrotd50[i], 1e-9 * model.gmrotd50[i]);
    EXPECT_NEAR(d.gmroti50[i], model.gmroti50[i], 1e-9 * model.gmroti50[i]);
    EXPECT_NEAR(f.gmrotd50[i], model.gmrotd50[i], 1e-6 * model.gmrotd50[i]);
    // The angles: the first least and largest of the row.
    const double* row = psa.data() + i * kAngles;
    const auto least = std::min_element(row, row + kAngles) - row;
    const auto largest = std::max_element(row, row + kAngles) - row;
    EXPECT_EQ(d.rotd00_angle[i], least * 1.0);
    EXPECT_EQ(d.rotd100_angle[i], largest * 1.0);
    // GMRotD50 lies between RotD00 and RotD100, GMRotI50 too.
    EXPECT_LE(row[least], d.gmrotd50[i]);
    EXPECT_LE(d.gmrotd50[i], row[largest]);
    EXPECT_LE(row[least], d.gmroti50[i]);
  }
}

TEST(RotdMeasures, AnglesAreTheFirstOfTiesAndNotANumberLeavesTheChoice) {
  // A circle's orbit: every angle ties; the first, 0 degrees, is taken.
  std::vector<double> values(2 * kAngles, 2.0);
  values[kAngles + 40] = 1.0;   // row 1: least at 40 degrees
  values[kAngles + 100] = 3.0;  // and largest at 100
  engine::RotdAngleMeasures<double> m;
  ASSERT_EQ(engine::RotdStatus::ok, engine::rotd_angle_measures<double>(values, kAngles, m));
  EXPECT_EQ(m.rotd00_angle[0], 0.0);
  EXPECT_EQ(m.rotd100_angle[0], 0.0);
  EXPECT_EQ(m.rotd00_angle[1], 40.0);
  EXPECT_EQ(m.rotd100_angle[1], 100.0);
  EXPECT_EQ(m.gmrotd50[0], 2.0);

  values[3] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(engine::RotdStatus::ok, engine::rotd_angle_measures<double>(values, kAngles, m));
  EXPECT_TRUE(std::isnan(m.rotd00_angle[0]));
  EXPECT_TRUE(std::isnan(m.gmrotd50[0]));
  EXPECT_EQ(m.rotd00_angle[1], 40.0);  // the other row unchanged
  // theta* from row 1 alone: GMRotD is its median 2 but at 10 degrees (with 100: sqrt 6) and
  // 40 (with 130: sqrt 2), so the first angle of no spread, 0, is chosen.
  EXPECT_EQ(m.gmroti50_angle, 0.0);
  EXPECT_EQ(m.gmroti50[1], 2.0);
}

TEST(RotdMeasures, OddOrTooFewAnglesAndRaggedRowsAreRefused) {
  engine::RotdAngleMeasures<double> m;
  const std::vector<double> values(181, 1.0);
  EXPECT_EQ(engine::RotdStatus::bad_angle_count,
            engine::rotd_angle_measures<double>(values, 181, m));
  EXPECT_EQ(engine::RotdStatus::bad_angle_count, engine::rotd_angle_measures<double>(values, 1, m));
  EXPECT_EQ(engine::RotdStatus::bad_output_size,
            engine::rotd_angle_measures<double>(values, 180, m));
}

// The largest magnitude of the displacement orbit: against the recurrence written out here (the
// same expressions, in the same order, as the double kernel's), to the bit; the same from the
// screened fold and from the fold over every sample; and the angles' peaks just below it.
TEST(RotdLargest, TheOrbitsLargestMagnitudeToTheBitAndJustAboveTheAnglesPeaks) {
  std::vector<double> a1, a2;
  for (int m = 0; m < 3000; ++m) {
    const double t = 0.01 * m;
    a1.push_back(std::sin(5.3 * t) * std::exp(-0.1 * t) + 0.2 * std::cos(17 * t));
    a2.push_back(0.7 * std::cos(2.9 * t + 0.3) * std::exp(-0.05 * t));
  }
  const std::vector<double> periods = {0.05, 0.2, 0.7, 1.5, 4.0};
  const engine::Record<double> record{0.01, 3000, {a1, a2, {}}};
  std::vector<double> sd(periods.size() * kAngles), largest(periods.size());
  std::vector<double> sd2(sd.size()), largest2(periods.size());
  ASSERT_EQ(engine::RotdStatus::ok,
            engine::rotd_peaks_with_largest<double>(0.05, record, periods, sd, {}, largest, {}));
  engine::RotdOptions every;
  every.every_sample = true;
  ASSERT_EQ(engine::RotdStatus::ok, engine::rotd_peaks_with_largest<double>(
                                        0.05, record, periods, sd2, {}, largest2, every));
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const engine::RestCoefficients c =
        engine::rest_coefficients(0.05, engine::circular_frequency(periods[i]), 0.01);
    double x[2] = {0, 0}, v[2] = {0, 0}, most = 0;
    for (int m = 1; m < 3000; ++m) {
      for (int k = 0; k < 2; ++k) {
        const std::vector<double>& a = k == 0 ? a1 : a2;
        const double xf = x[k], vf = v[k];
        x[k] = c.a12 * vf + c.a11 * xf + c.b12 * a[m] + c.b11 * a[m - 1];
        v[k] = c.a22 * vf + c.a21 * xf + c.b22 * a[m] + c.b21 * a[m - 1];
      }
      most = std::max(most, x[0] * x[0] + x[1] * x[1]);
    }
    EXPECT_EQ(largest[i], std::sqrt(most)) << periods[i];
    EXPECT_EQ(largest[i], largest2[i]);
    const double peak = *std::max_element(sd.begin() + i * kAngles, sd.begin() + (i + 1) * kAngles);
    EXPECT_LE(peak, largest[i] * (1 + 1e-15));
    EXPECT_GE(peak, largest[i] * std::cos(0.5 * std::numbers::pi / 180) * (1 - 1e-15));
  }
  // The program's numerics: the same bounds, and nothing but 0 for a record of one sample.
  const std::vector<float> f1(a1.begin(), a1.end()), f2(a2.begin(), a2.end());
  const std::vector<float> fp(periods.begin(), periods.end());
  std::vector<float> fsd(sd.size()), flargest(periods.size());
  ASSERT_EQ(engine::RotdStatus::ok,
            engine::rotd_peaks_with_largest<float>(0.05f, {0.01f, 3000, {f1, f2, {}}}, fp, fsd, {},
                                                   flargest, {}));
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const float peak =
        *std::max_element(fsd.begin() + i * kAngles, fsd.begin() + (i + 1) * kAngles);
    EXPECT_LE(peak, flargest[i] * (1 + 1e-6f));
    EXPECT_GE(peak, flargest[i] * std::cos(0.5 * std::numbers::pi / 180) * (1 - 1e-6f));
  }
  ASSERT_EQ(engine::RotdStatus::ok,
            engine::rotd_peaks_with_largest<float>(0.05f, {0.01f, 1, {f1, f2, {}}}, fp, fsd, {},
                                                   flargest, {}));
  EXPECT_EQ(flargest, std::vector<float>(periods.size(), 0.0f));
  std::vector<float> wrong(periods.size() + 1);
  EXPECT_EQ(engine::RotdStatus::bad_output_size,
            engine::rotd_peaks_with_largest<float>(0.05f, {0.01f, 3000, {f1, f2, {}}}, fp, fsd, {},
                                                   wrong, {}));
}

}  // namespace
