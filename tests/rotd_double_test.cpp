// RotD in double precision from rest against the quadruple-precision model (tests/models/
// double_model.h): each angle's rotated response formed from the model's two histories, its peak,
// the percentiles of the pseudo-spectral accelerations by the rule of rotd.h, with and without
// oversampling; then the engine against itself (the axes are the double sweep's components to
// the bit, every width the same bits) and the statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"
#include "tests/models/double_model.h"

namespace engine {
namespace {

// Relative, not absolute: the spectra span periods from 0.004 to 20 s, so their sizes differ too
// much for one absolute bound.
constexpr double kTolerance = 1e-9;

// Two horizontal components of broadband motion under an envelope, partly correlated.
struct Pair {
  // Both components must have the same length, since record() takes the sample count from a1
  // alone. The third component is left empty.
  std::vector<double> a1, a2;
  double dt = 0.01;
  Record<double> record() const { return {dt, static_cast<std::int64_t>(a1.size()), {a1, a2, {}}}; }
};

// The motion is a fixed sum of sines and cosines with no random part, so each run tests the same
// numbers.
Pair make_pair(std::size_t n, double dt) {
  Pair p;
  p.dt = dt;
  for (std::size_t m = 0; m < n; ++m) {
    const double t = dt * static_cast<double>(m);
    // Rises linearly over the first 2 s, stays at 1 until 6 s, then decays by a factor e every 3
    // s: 0.5 at t = 1, about 0.37 at t = 9.
    const double envelope = std::min(t / 2.0, 1.0) * std::exp(-std::max(t - 6.0, 0.0) / 3.0);
    const double s1 = std::sin(9.1 * t) + 0.6 * std::sin(31.7 * t + 0.4) + 0.3 * std::sin(71 * t);
    const double s2 = std::cos(5.3 * t + 1.1) + 0.7 * std::sin(23.9 * t) - 0.2 * std::cos(88 * t);
    p.a1.push_back(2.0 * envelope * s1);
    // Half of s1 is mixed in here, which is what correlates the two components.
    p.a2.push_back(1.3 * envelope * (s2 + 0.5 * s1));
  }
  return p;
}

// The model's percentiles (rows: the percentiles, columns: the periods) of the pseudo-spectral
// accelerations over `angles` angles.
std::vector<double> model_psa_percentiles(double h, const Pair& pair,
                                          const std::vector<double>& periods, int angles,
                                          const std::vector<double>& percentiles, bool oversample) {
  // Row q, column i sits at q * periods.size() + i, the layout rotd_spectra fills, so the test can
  // compare the two element by element.
  std::vector<double> out(percentiles.size() * periods.size());
  for (std::size_t i = 0; i < periods.size(); ++i) {
    // The two histories are computed once per period and then rotated to every angle. Both use the
    // same period, step and oversampling, because the loop below pairs their values index by
    // index.
    const model::History x1 = model::history(h, periods[i], pair.dt, pair.a1, oversample);
    const model::History x2 = model::history(h, periods[i], pair.dt, pair.a2, oversample);
    const model::quad w = 2 * model::pi() / periods[i];
    std::vector<double> values;
    for (int k = 0; k < angles; ++k) {
      // Half a circle is enough: turning by a further pi only flips the sign of the response, and
      // the peak is taken of its absolute value.
      const model::quad theta = model::pi() * k / angles;
      const model::quad c = cosq(theta), s = sinq(theta);
      model::quad peak = 0;
      for (std::size_t m = 0; m < x1.x.size(); ++m) {
        // The rotation has to be done at each instant before taking the peak, because the two
        // components generally peak at different times.
        peak = std::max(peak, fabsq(c * x1.x[m] + s * x2.x[m]));
      }
      // Rounded to double only here, after the rotation, peak and scaling by w squared were done
      // in quadruple precision.
      values.push_back(static_cast<double>(w * w * peak));
    }
    std::sort(values.begin(), values.end());
    for (std::size_t q = 0; q < percentiles.size(); ++q) {
      // The rank among the sorted values, counted from 0. For 180 angles the 50th percentile gives
      // 89.5, halfway between values[89] and values[90]; for 7 angles 37.5 gives 2.25, a quarter
      // of the way from values[2] to values[3].
      const double r = percentiles[q] * (angles - 1) / 100.0;
      const std::size_t low = static_cast<std::size_t>(std::floor(r));
      const double f = r - std::floor(r);
      // A whole rank takes its value directly. Percentile 100 needs this: its rank is angles - 1,
      // and values[low + 1] would lie past the end.
      out[q * periods.size() + i] =
          f == 0 ? values[low] : values[low] + f * (values[low + 1] - values[low]);
    }
  }
  return out;
}

TEST(RotdDouble, PercentilesAgreeWithTheModelWithAndWithoutOversampling) {
  const Pair pair = make_pair(1200, 0.01);
  const std::vector<double> periods{0.004, 0.013, 0.05, 0.0999, 0.3, 1.0, 4.0, 20.0};
  // Deliberately unsorted: the output rows must follow the order requested. 0 and 100 pick the
  // smallest and largest angle, 37.5 needs interpolation.
  const std::vector<double> percentiles{50, 100, 0, 37.5};
  for (const int angles : {180, 7}) {
    for (const bool oversample : {false, true}) {
      RotdOptions options;
      options.angles = angles;
      options.oversampling = oversample ? Oversampling::automatic : Oversampling::none;
      std::vector<double> psa(percentiles.size() * periods.size());
      ASSERT_EQ(rotd_spectra(0.05, pair.record(), periods, percentiles, psa, {}, options),
                RotdStatus::ok);
      const std::vector<double> expected =
          model_psa_percentiles(0.05, pair, periods, angles, percentiles, oversample);
      double worst = 0;
      for (std::size_t i = 0; i < psa.size(); ++i) {
        const double relative = std::fabs(psa[i] - expected[i]) / std::fabs(expected[i]);
        worst = std::max(worst, relative);
        EXPECT_LE(relative, kTolerance)
            << "value " << i << ", angles " << angles << ", oversampled " << oversample;
      }
      std::cout << "angles " << angles << ", oversampled " << oversample
                << ": largest relative difference from the model " << worst << "\n";
    }
  }
}

// Each period has 180 consecutive values, one per degree. Angle 0 has cosine 1 and sine 0, so it
// must reproduce the first component, and angle 90 the second. The literal 180 has to match the
// default angle count, as options.angles is not set here.
TEST(RotdDouble, TheAxesAreTheDoubleSweepsComponentsToTheBit) {
  const Pair pair = make_pair(900, 0.005);
  const std::vector<double> periods{0.003, 0.01, 0.04, 0.3, 2.0, 0.011, 0.012};
  for (const Oversampling o : {Oversampling::none, Oversampling::automatic}) {
    RotdOptions options;
    options.oversampling = o;
    std::vector<double> sd(periods.size() * 180), sa(sd.size());
    ASSERT_EQ(rotd_peaks(0.05, pair.record(), periods, sd, sa, options), RotdStatus::ok);
    SweepOptions sweep;
    sweep.oversampling = o;
    const std::vector<SpectrumRow<double>> rows =
        sweep_spectra(0.05, pair.record(), periods, sweep);
    for (std::size_t i = 0; i < periods.size(); ++i) {
      EXPECT_EQ(sd[i * 180 + 0], rows[i].sd[0]) << periods[i];
      EXPECT_EQ(sd[i * 180 + 90], rows[i].sd[1]) << periods[i];
      EXPECT_EQ(sa[i * 180 + 0], rows[i].sa[0]) << periods[i];
      EXPECT_EQ(sa[i * 180 + 90], rows[i].sa[1]) << periods[i];
    }
  }
}

TEST(RotdDouble, EveryWidthAndThreadCountGivesTheSameBits) {
  const Pair pair = make_pair(700, 0.01);
  std::vector<double> periods;
  // 41 periods from 0.004 to 6.724 s. Neither 41 nor the 45 angles is a multiple of 4 or 8, so
  // they do not fill a whole number of AVX2 or AVX-512 vectors of doubles.
  for (int j = 1; j <= 41; ++j) periods.push_back(0.004 * j * j);
  RotdOptions options;
  options.oversampling = Oversampling::automatic;
  options.angles = 45;
  options.threads = 1;
  // The baseline width on one thread is the reference for all other combinations.
  options.width = VectorWidth::baseline;
  std::vector<double> sd(periods.size() * 45), sa(sd.size());
  ASSERT_EQ(rotd_peaks(0.02, pair.record(), periods, sd, sa, options), RotdStatus::ok);
  for (const VectorWidth width : {VectorWidth::avx2, VectorWidth::avx512, VectorWidth::automatic}) {
    for (const int threads : {1, 2}) {
      options.width = width;
      options.threads = threads;
      std::vector<double> sd2(sd.size()), sa2(sa.size());
      ASSERT_EQ(rotd_peaks(0.02, pair.record(), periods, sd2, sa2, options), RotdStatus::ok);
      // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
      EXPECT_EQ(std::memcmp(sd.data(), sd2.data(), sd.size() * sizeof(double)), 0);
      EXPECT_EQ(std::memcmp(sa.data(), sa2.data(), sa.size() * sizeof(double)), 0);
    }
  }
}

TEST(RotdDouble, ShortRecordsAbsentComponentsAndNotANumber) {
  Pair pair = make_pair(300, 0.01);
  const std::vector<double> periods{0.05, 1.0};
  const std::vector<double> percentiles{50, 100};
  std::vector<double> psa(4);
  // One sample: every value 0.
  const Record<double> one{0.01, 1, {pair.a1, pair.a2, {}}};
  // The record's count of 1 governs, although the vectors hold 300 values; a count above their
  // length is refused, as the Statuses test shows.
  ASSERT_EQ(rotd_spectra(0.05, one, periods, percentiles, psa, {}), RotdStatus::ok);
  for (const double v : psa) EXPECT_EQ(v, 0.0);
  // A still second component: RotD100 is the first's pseudo-spectral acceleration.
  const Record<double> single{0.01, 300, {pair.a1, {}, {}}};
  ASSERT_EQ(rotd_spectra(0.05, single, periods, percentiles, psa, {}), RotdStatus::ok);
  const std::vector<SpectrumRow<double>> rows = sweep_spectra(0.05, single, periods);
  for (std::size_t i = 0; i < 2; ++i) {
    // Index 2 + i is the second row, percentile 100. With one component still, the largest rotated
    // peak is at angle 0, where the cosine is exactly 1, so equality can be exact.
    EXPECT_EQ(psa[2 + i], pseudo_spectral_acceleration(periods[i], rows[i].sd[0]));
  }
  // A not-a-number: not-a-number percentiles.
  pair.a2[100] = std::numeric_limits<double>::quiet_NaN();
  // One bad sample in the second component spoils even angle 0, because 0 times not-a-number is
  // still not-a-number.
  ASSERT_EQ(rotd_spectra(0.05, pair.record(), periods, percentiles, psa, {}), RotdStatus::ok);
  for (const double v : psa) EXPECT_TRUE(std::isnan(v));
}

TEST(RotdDouble, Statuses) {
  const Pair pair = make_pair(100, 0.01);
  const std::vector<double> periods{0.5, 1.0};
  std::vector<double> psa(4), sa(4), wrong(3);
  const std::vector<double> percentiles{50, 100};
  const auto spectra = [&](std::vector<double> p, std::span<double> out, RotdOptions o,
                           const Record<double>& r) {
    return rotd_spectra(0.05, r, periods, p, out, {}, o);
  };
  RotdOptions o;
  EXPECT_EQ(spectra(percentiles, psa, o, pair.record()), RotdStatus::ok);
  EXPECT_EQ(spectra({50, 100.5}, psa, o, pair.record()), RotdStatus::bad_percentile);
  // Not-a-number compares false with both ends of the range, so it needs its own case beside
  // 100.5.
  EXPECT_EQ(spectra({std::nan(""), 1}, psa, o, pair.record()), RotdStatus::bad_percentile);
  EXPECT_EQ(spectra(percentiles, wrong, o, pair.record()), RotdStatus::bad_output_size);
  // Claims 101 samples where the components hold 100.
  const Record<double> too_long{0.01, 101, {pair.a1, pair.a2, {}}};
  EXPECT_EQ(spectra(percentiles, psa, o, too_long), RotdStatus::short_component);
  // The values just outside the accepted range. The size of psa does not depend on the angle
  // count, so it stays correct here.
  for (const int angles : {0, kRotdMaxAngles + 1}) {
    o.angles = angles;
    EXPECT_EQ(spectra(percentiles, psa, o, pair.record()), RotdStatus::bad_angle_count);
  }
  std::vector<double> sd(2 * 180);
  // sd has the right size of 2 * 180, so the refusal comes from sa, which holds only 4.
  EXPECT_EQ(rotd_peaks(0.05, pair.record(), periods, sd, sa, {}), RotdStatus::bad_output_size);
}

TEST(RotdDouble, DirectionsKeepTheExactSymmetries) {
  // Exact comparisons: a plain std::cos of pi / 2 gives about 6e-17 rather than 0, which would let
  // a trace of the first component into the 90 degree axis.
  EXPECT_EQ(rotd_direction<double>(180, 0).cos, 1.0);
  EXPECT_EQ(rotd_direction<double>(180, 0).sin, 0.0);
  EXPECT_EQ(rotd_direction<double>(180, 90).cos, 0.0);
  EXPECT_EQ(rotd_direction<double>(180, 90).sin, 1.0);
  for (int k = 1; k < 90; ++k) {
    // For k = 30 these two lines require cos 30 to equal sin 60, and cos 150 to equal -cos 30,
    // without any rounding difference.
    EXPECT_EQ(rotd_direction<double>(180, k).cos, rotd_direction<double>(180, 90 - k).sin);
    EXPECT_EQ(rotd_direction<double>(180, 180 - k).cos, -rotd_direction<double>(180, k).cos);
    EXPECT_NEAR(rotd_direction<double>(180, k).cos, std::cos(std::numbers::pi * k / 180), 3e-16);
  }
  // Angle indices run from 0 to 179, so 180 is out of range and gives 0 rather than the cosine -1;
  // an angle count of 0 likewise gives 0.
  EXPECT_EQ(rotd_direction<double>(180, 180).cos, 0.0);
  EXPECT_EQ(rotd_direction<double>(0, 0).sin, 0.0);
}

}  // namespace
}  // namespace engine
