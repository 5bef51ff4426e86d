// The processing of raw records: the Butterworth sections against the analog prototype they are
// designed from, the filter applied to pulses and sines, the removal of means and trends, the pads,
// the baseline fit against the least-squares conditions, the integrals against the measures'
// model, the corners chosen from the noise, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "measures/dft.h"
#include "measures/intensity.h"
#include "processing/butterworth.h"
#include "processing/corners.h"
#include "processing/process.h"
#include "tests/models/measures_model.h"

namespace {

using processing::Pass;
constexpr double kPi = std::numbers::pi;

// The digital Butterworth filter modelled from its definition: the analog prototype
// Π 1/(s − p_k), p_k = e^(iπ(2k + n + 1)/(2n)), at s = iΩ/Ωc (low-pass) or Ωc/(iΩ) (high-pass),
// Ω = tan(π·f·dt), the bilinear transform's frequency.
std::complex<double> model_response(Pass pass, int order, double corner, double f, double dt) {
  // Both frequencies are warped by the same tangent, so the ratio is 1 at the corner whatever dt
  // is. Near the Nyquist frequency the warping is strong: at dt 0.005, f = 99 against a corner of
  // 90 gives 63.7 / 6.31, about 10.1, not 1.1. f and corner must stay below 1/(2·dt), where the
  // tangent is finite and positive.
  const double ratio = std::tan(kPi * f * dt) / std::tan(kPi * corner * dt);
  const std::complex<double> s =
      pass == Pass::low ? std::complex<double>(0, ratio) : 1.0 / std::complex<double>(0, ratio);
  std::complex<double> h = 1;
  for (int k = 0; k < order; ++k) {
    // The poles lie on the left half of the unit circle. Order 1 gives the angle π, the single
    // pole −1, so at the corner h = 1/(1 + i) with magnitude √0.5; order 2 gives 3π/4 and 5π/4, a
    // conjugate pair.
    h /= s - std::polar(1.0, kPi * (2 * k + order + 1) / (2 * order));
  }
  return h;
}

TEST(Butterworth, MagnitudeAndPhaseFollowTheAnalogPrototypeAtTheWarpedFrequency) {
  const double dt = 0.005;
  for (Pass pass : {Pass::low, Pass::high}) {
    for (int order : {1, 2, 3, 4, 5, 8}) {
      // With dt 0.005 the Nyquist frequency is 100 Hz, so these corners run from far below it to
      // 90 Hz, where an unwarped design would miss the model clearly.
      for (double corner : {0.05, 1.0, 25.0, 90.0}) {
        const std::vector<processing::Section> sections =
            processing::butterworth(pass, order, corner, dt);
        // A section holds one conjugate pair of poles, and an odd order needs one more for its
        // real pole: order 5 gives (5 + 1) / 2 = 3, order 4 gives 2 by integer division.
        EXPECT_EQ(sections.size(), static_cast<std::size_t>((order + 1) / 2));
        for (double f : {0.01, 0.04, 0.05, 0.2, 1.0, 3.0, 25.0, 60.0, 99.0}) {
          const std::complex<double> h = processing::frequency_response(sections, f, dt);
          const std::complex<double> model = model_response(pass, order, corner, f, dt);
          // The difference is taken between complex values, so an error of phase fails as well as
          // one of magnitude. A Butterworth magnitude does not exceed 1, which makes the tolerance
          // in effect an absolute 1e-9.
          EXPECT_NEAR(std::abs(h - model), 0, 1e-9 * std::max(1.0, std::abs(model)))
              << "order " << order << " corner " << corner << " f " << f;
        }
        // −3 dB at the corner, as designed.
        EXPECT_NEAR(std::abs(processing::frequency_response(sections, corner, dt)),
                    std::sqrt(0.5), 1e-10);
      }
    }
  }
}

// A sine of frequency f run through the sections from rest settles to |H(f)|·sin(ωt + arg H(f)).
TEST(Butterworth, ASineRunThroughTheSectionsSettlesToTheResponse) {
  const double dt = 0.01, f = 1.3;
  const auto sections = processing::butterworth(Pass::high, 4, 0.8, dt);
  std::vector<double> x(6000);
  for (std::size_t k = 0; k < x.size(); ++k) x[k] = std::sin(2 * kPi * f * k * dt);
  processing::filter(sections, x, true);
  const std::complex<double> h = processing::frequency_response(sections, f, dt);
  // Only the last 10 s are compared, after 50 s of settling. The slowest pole pair decays at about
  // 2π·0.8·cos(67.5°) = 1.92 per second, so the starting transient has shrunk by about e^−96 and
  // cannot reach the tolerance.
  for (std::size_t k = 5000; k < x.size(); ++k) {
    ASSERT_NEAR(x[k], std::abs(h) * std::sin(2 * kPi * f * k * dt + std::arg(h)), 1e-9);
  }
}

// The high-pass corner, the lower frequency, comes first. Everything else keeps its default, so a
// test changes just the option it is about.
processing::Options band(double highpass, double lowpass) {
  processing::Options o;
  o.highpass = highpass;
  o.lowpass = lowpass;
  return o;
}

TEST(Process, TheAcausalFilterKeepsASymmetricPulseSymmetric) {
  const double dt = 0.01;
  const std::size_t n = 4001, middle = 2000;
  std::vector<double> a(n);
  for (std::size_t k = 0; k < n; ++k) {
    // k is converted before the subtraction because both are unsigned and k − middle would wrap
    // for the first half. The odd length puts t = 0 on sample 2000 with 2000 samples on either
    // side.
    const double t = (static_cast<double>(k) - middle) * dt;
    a[k] = (1 - 2 * kPi * kPi * t * t) * std::exp(-kPi * kPi * t * t);  // a Ricker pulse of 1 Hz
  }
  // Removing a trend must not spoil the symmetry either: the fitted line of a record symmetric
  // about its middle has no slope, so only a constant is taken away.
  for (bool detrend : {false, true}) {
    processing::Options o = band(0.2, 20);
    o.detrend = detrend;
    const auto out = processing::process(a, dt, o);
    ASSERT_TRUE(out) << out.problem().text();
    const std::vector<double>& y = out->acc;
    // The pads are equal at both ends, so the pulse's middle stays the middle of the output. Its
    // length is then 2·centre + 1, and the loop below reaches the first and last samples at d =
    // centre without leaving the array.
    const std::size_t centre = out->provenance.pad_samples + middle;
    ASSERT_EQ(y.size(), n + 2 * out->provenance.pad_samples);
    const double peak = std::fabs(y[centre]);
    // The pulse peaks at 1 before filtering. Requiring most of it to survive keeps the symmetry
    // check from passing on an output that is nearly zero.
    EXPECT_GT(peak, 0.9);
    for (std::size_t d = 1; d <= centre; ++d) {
      ASSERT_NEAR(y[centre - d], y[centre + d], 1e-9 * peak) << d;
    }
  }
  // The causal filter shifts it.
  processing::Options causal = band(0.2, 20);
  causal.causal = true;
  const auto shifted = processing::process(a, dt, causal);
  const std::size_t centre = shifted->provenance.pad_samples + middle;
  // Samples 0.2 s before and after the middle must now differ, which shows that the symmetry above
  // comes from the acausal filter and not from the pulse alone.
  EXPECT_GT(std::fabs(shifted->acc[centre - 20] - shifted->acc[centre + 20]), 1e-3);
}

TEST(Process, ASineInThePassBandKeepsItsAmplitude) {
  const double dt = 0.005, f = 2.0;
  const std::size_t n = 24000;  // 120 s
  std::vector<double> a(n);
  for (std::size_t k = 0; k < n; ++k) a[k] = 3 * std::sin(2 * kPi * f * k * dt + 0.3);
  for (bool causal : {false, true}) {
    processing::Options o = band(0.1, 25);
    o.causal = causal;
    // A least-squares line through a finite stretch of a sine is not exactly zero, so removing it
    // would alter the samples compared below.
    o.detrend = false;
    const auto out = processing::process(a, dt, o);
    ASSERT_TRUE(out);
    const std::size_t pad = out->provenance.pad_samples;
    // The amplitude by projection on the sine and cosine over the middle half (60 periods).
    double s = 0, c = 0;
    // The window is 12000 samples, 60 s or 120 whole periods at 2 Hz, so the products of sine and
    // cosine cancel over it. It also stays 30 s from either end of the record, away from the
    // filter's transients.
    for (std::size_t k = n / 4; k < 3 * n / 4; ++k) {
      s += out->acc[pad + k] * std::sin(2 * kPi * f * k * dt);
      c += out->acc[pad + k] * std::cos(2 * kPi * f * k * dt);
    }
    // Each projection sums to the amplitude times half the sample count, times the cosine or sine
    // of the phase. For amplitude 3 the hypotenuse is 3·6000 = 18000, and 2·18000/12000 = 3. The
    // phase drops out, so the causal filter's shift does not matter here.
    const double amplitude = 2 * std::hypot(s, c) / (n / 2);
    EXPECT_NEAR(amplitude / 3, 1, 1e-4) << "causal " << causal;
    if (!causal) {  // zero phase: sample by sample
      for (std::size_t k = pad + n / 4; k < pad + 3 * n / 4; ++k) {
        ASSERT_NEAR(out->acc[k], a[k - pad], 3e-4);
      }
    }
  }
}

TEST(Process, AConstantAndALinearDriftAreRemovedToRounding) {
  const double dt = 0.01;
  std::vector<double> a(3000);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = 12.5 - 0.75 * k * dt;
  const auto out = processing::process(a, dt, band(0.1, 20));
  ASSERT_TRUE(out);
  for (double value : out->acc) ASSERT_NEAR(value, 0, 1e-12);
  // The looser bound allows for rounding left in the acceleration, which grows when it is
  // integrated twice over 30 s.
  for (double value : out->disp) ASSERT_NEAR(value, 0, 1e-10);
  // The offset may be split between the mean and the line's intercept, so only their sum is fixed:
  // the value 12.5 at the first sample.
  EXPECT_NEAR(out->provenance.trend_intercept + out->provenance.mean, 12.5, 1e-12);
  EXPECT_NEAR(out->provenance.trend_slope, -0.75, 1e-12);

  // A constant alone, by the pre-event window's mean without the trend.
  std::vector<double> c(3000, -4.25);
  processing::Options o = band(0.1, 20);
  o.detrend = false;
  o.pre_event = 5;
  const auto constant = processing::process(c, dt, o);
  ASSERT_TRUE(constant);
  EXPECT_TRUE(constant->provenance.mean_of_pre_event);
  // Exact equality is fair because −4.25 and its sums over the 500 samples of the window have
  // exact binary forms. The subtraction then leaves true zeros, and the filter and pads keep them
  // zero.
  EXPECT_EQ(constant->provenance.mean, -4.25);
  for (double value : constant->acc) ASSERT_EQ(value, 0);
}

TEST(Process, PadsAreOneAndAHalfOrdersOverTheHighPassCornerOrAsGiven) {
  struct Case {
    int order;
    double highpass, dt;
    // Empty asks for the rule, while 0.0 is a given length and means no pads at all; the two must
    // not be confused.
    std::optional<double> pad;
    std::size_t samples;
  };
  const Case cases[] = {
      {4, 0.1, 0.01, {}, 6000},      // 60 s
      {4, 0.05, 0.005, {}, 24000},   // 120 s
      {2, 0.3, 0.02, {}, 500},       // 10 s
      {3, 0.7, 0.01, {}, 643},       // 6.43 s, rounded up
      {4, 0.1, 0.01, 2.5, 250},      // given
      {4, 0.1, 0.01, 0.0, 0},
  };
  for (const Case& c : cases) {
    // 0.4/dt is 0.8 of the Nyquist frequency, so the low-pass corner is valid for each step in the
    // table: 20 Hz at dt 0.02, where the limit is 25 Hz.
    processing::Options o = band(c.highpass, 0.4 / c.dt);
    o.order = c.order;
    o.pad = c.pad;
    // For order 3 and 0.7 Hz the length is 1.5·3/0.7 = 6.43 s, or 642.9 samples, which becomes
    // 643. The function and the processing itself are both held to the same count.
    EXPECT_EQ(processing::pad_samples(o, c.highpass, c.dt), c.samples);
    const std::vector<double> a(1000, 1.0);
    const auto kept = processing::process(a, c.dt, o);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->provenance.pad_samples, c.samples);
    EXPECT_EQ(kept->acc.size(), 1000 + 2 * c.samples);
    EXPECT_EQ(kept->disp.size(), kept->acc.size());
    o.keep_pads = false;
    const auto cut = processing::process(a, c.dt, o);
    EXPECT_EQ(cut->acc.size(), 1000u);
    EXPECT_FALSE(cut->provenance.pads_kept);
  }
}

TEST(Baseline, RecoversAPolynomialAndLeavesAResidualOrthogonalToItsTerms) {
  const double dt = 0.01;
  const std::size_t n = 5001;
  // The coefficients belong to t² up to t⁶. They shrink so that at the last sample, t = 50 s, the
  // terms are of similar size (750, −2500, 6250, −6250, 2344) and each one can be recovered from
  // the sum.
  const double c[5] = {0.3, -0.02, 1e-3, -2e-5, 1.5e-7};
  std::vector<double> y(n), noisy(n);
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0, 1);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = k * dt;
    y[k] = 0;
    for (int i = 0; i < 5; ++i) y[k] += c[i] * std::pow(t, i + 2);
    noisy[k] = y[k] + noise(random) + 5;  // a constant the terms cannot take
  }
  const auto exact = processing::fit_baseline(y, dt);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(exact[i], c[i], 1e-8 * std::fabs(c[i])) << i;
  // The least-squares conditions: the residual is orthogonal to each of t², …, t⁶.
  const auto fit = processing::fit_baseline(noisy, dt);
  for (int i = 0; i < 5; ++i) {
    long double dot = 0, scale = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const long double t = k * dt, term = std::pow(t, i + 2);
      long double model = 0;
      for (int j = 0; j < 5; ++j) model += fit[j] * std::pow(t, j + 2);
      dot += (noisy[k] - model) * term;
      // Dividing by the sum of magnitudes makes the bound relative. Without it the t⁶ term, about
      // 1.6e10 at 50 s, would need a limit quite different from that of t².
      scale += std::fabs(noisy[k] * term);
    }
    EXPECT_LT(std::fabs(static_cast<double>(dot / scale)), 1e-11) << i;
  }
}

// A record of white noise of `noise_level` with an event from the sample `onset` on: noise of
// 0.5 to 8 Hz, 100 times as strong, in an envelope (t/8)²·e^(2 − t/4) that starts smoothly
// (an abrupt start would hold long periods of its own) and peaks at 8 s.
std::vector<double> noisy_event(std::size_t n, std::size_t onset, double dt, double noise_level) {
  // The fixed seed makes calls of the same length draw the same event and the same noise shape, so
  // two records can differ in noise_level alone.
  std::mt19937_64 random(11);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> event(n), a(n);
  for (double& value : event) value = normal(random);
  processing::filter(processing::butterworth(Pass::high, 4, 0.5, dt), event, true);
  processing::filter(processing::butterworth(Pass::low, 4, 8, dt), event, true);
  for (std::size_t k = 0; k < n; ++k) {
    // Noise is drawn for each sample whether or not the event has begun, so the sequence does not
    // depend on onset. An onset equal to n gives noise alone.
    a[k] = noise_level * normal(random);
    if (k >= onset) {
      const double t = static_cast<double>(k - onset) * dt;
      // The event is not scaled by noise_level, so raising the level lowers the signal-to-noise
      // ratio. The envelope is 0.25·e = 0.68 at t = 4 and exactly 1 at t = 8.
      a[k] += 100 * event[k] * (t / 8) * (t / 8) * std::exp(2 - t / 4);
    }
  }
  return a;
}

TEST(Process, IntegralsAreTheMeasuresExactOnesAndTheBaselineLeavesLittleDrift) {
  const double dt = 0.01;
  std::vector<double> a = noisy_event(6000, 1000, dt, 0.2);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] += 0.05 + 1e-4 * k;  // offset and drift
  for (auto baseline : {processing::Baseline::none, processing::Baseline::poly6}) {
    processing::Options o = band(0.1, 25);
    o.baseline = baseline;
    const auto out = processing::process(a, dt, o);
    ASSERT_TRUE(out) << out.problem().text();
    // The model integrates the processed acceleration, pads included, from rest. The returned
    // velocity and displacement must therefore belong to that very acceleration, after any
    // baseline has been taken from it. Their peaks do not depend on the unit factor 1.
    const model::Measures m = model::intensity_measures(out->acc, dt, 1);
    double pgv = 0, pgd = 0;
    for (double v : out->vel) pgv = std::max(pgv, std::fabs(v));
    for (double u : out->disp) pgd = std::max(pgd, std::fabs(u));
    EXPECT_NEAR(pgv, m.pgv, 1e-12 * m.pgv);
    EXPECT_NEAR(pgd, m.pgd, 1e-11 * m.pgd);
    EXPECT_EQ(out->provenance.baseline.has_value(), baseline == processing::Baseline::poly6);
    // 1.25 times the high-pass corner of 0.1 Hz, and the same with or without the baseline fit.
    EXPECT_DOUBLE_EQ(out->provenance.lowest_usable_frequency, 0.125);
    if (baseline == processing::Baseline::poly6) {
      EXPECT_LT(out->provenance.final_displacement_fraction, 0.05);
    }
  }
}

TEST(Corners, AreChosenWhereTheSignalStandsAboveTheNoise) {
  if (!measures::dft_available()) GTEST_SKIP() << "built without the Fourier transform";
  const double dt = 0.01;
  const std::vector<double> a = noisy_event(8000, 2000, dt, 0.5);
  const auto corners = processing::choose_corners(a, dt, 2000);
  ASSERT_TRUE(corners) << corners.problem().text();
  // The event holds 0.5 to 8 Hz, but its filtered edges fall off gradually and stay above the
  // noise somewhat beyond that, so the corners must lie outside the band on both sides.
  EXPECT_GT(corners->highpass, 0.1);
  EXPECT_LT(corners->highpass, 0.5);
  EXPECT_GT(corners->lowpass, 8.0);
  EXPECT_LT(corners->lowpass, 30.0);
  // Through process: chosen and said so.
  processing::Options o;
  // 20 s at this step is the 2000 samples given to choose_corners above. The same noise window is
  // what lets the corners below be compared exactly.
  o.pre_event = 20;
  const auto out = processing::process(a, dt, o);
  ASSERT_TRUE(out) << out.problem().text();
  EXPECT_TRUE(out->provenance.corners_chosen);
  EXPECT_EQ(out->provenance.highpass, corners->highpass);
  EXPECT_EQ(out->provenance.lowpass, corners->lowpass);
  // A record's components share one band: the narrowest.
  const std::vector<double> other = noisy_event(8000, 2000, dt, 5.0);
  // The spans only view the two vectors, which must outlive them. The second record is the same
  // event under ten times the noise.
  const std::span<const double> both[] = {a, other};
  const auto shared = processing::record_corners(both, dt, o);
  ASSERT_TRUE(shared);
  const auto alone = processing::choose_corners(other, dt, 2000);
  ASSERT_TRUE(alone);
  EXPECT_EQ(*shared->highpass, std::max(corners->highpass, alone->highpass));
  EXPECT_EQ(*shared->lowpass, std::min(corners->lowpass, alone->lowpass));
  // The shared options now carry both corners as values, yet the result must still report them as
  // chosen and not as given by the user.
  EXPECT_TRUE(processing::process(other, dt, *shared)->provenance.corners_chosen);
  // A strong signal over weak noise keeps the whole band: 1/duration to 0.8 of Nyquist.
  const std::vector<double> clean = noisy_event(8000, 2000, dt, 1e-9);
  const auto wide = processing::choose_corners(clean, dt, 2000);
  ASSERT_TRUE(wide);
  // 8000 samples last 80 s, so the lower end is 1/80 = 0.0125 Hz; the upper end is 0.8·50 = 40 Hz.
  EXPECT_NEAR(wide->highpass, 1 / 80.0, 1e-12);
  EXPECT_NEAR(wide->lowpass, 40, 1e-9);
  // Noise alone has no band.
  const std::vector<double> quiet = noisy_event(8000, 8000, dt, 1.0);
  // The samples after the window have the same level as those in it, so the ratio of signal to
  // noise stays near 1.
  const auto none = processing::choose_corners(quiet, dt, 2000);
  ASSERT_FALSE(none);
  EXPECT_NE(none.problem().text().find("never reaches 3 times"), std::string::npos);
}

TEST(Process, RefusesWhatItCannotDoAndSaysWhatToGive) {
  struct Case {
    const char* what;
    processing::Options options;
    double dt;
    const char* says;
  };
  processing::Options no_corners;
  processing::Options only_high;
  only_high.highpass = 0.1;
  // Each case starts from options that are otherwise valid and breaks one thing, so the message
  // can come only from that.
  processing::Options order = band(0.1, 20);
  order.order = 0;
  processing::Options taper = band(0.1, 20);
  taper.taper = 0.6;
  processing::Options window = band(0.1, 20);
  window.pre_event = 100;
  const Case cases[] = {
      {"no corners", no_corners, 0.01, "without a pre-event noise window they cannot be chosen"},
      {"one corner", only_high, 0.01, "no low-pass corner was given"},
      {"order", order, 0.01, "order 0 is not 1 to 12"},
      {"taper", taper, 0.01, "taper 0.6 is not a fraction"},
      {"above Nyquist", band(0.1, 60), 0.01, "low-pass corner 60 Hz is not between 0 and the Nyquist frequency 50 Hz"},
      {"crossed", band(5, 2), 0.01, "high-pass corner 5 Hz is not below the low-pass corner 2 Hz"},
      {"window", window, 0.01, "pre-event window 100 s is not within the record's 10 s"},
      {"step", band(0.1, 20), 0, "step 0 s is not above 0"},
  };
  // 1000 samples at 0.01 s last 10 s, which the 100 s window exceeds. The zeros are valid data, so
  // the refusals come from the options or the step.
  const std::vector<double> a(1000, 0.0);
  for (const Case& c : cases) {
    const auto out = processing::process(a, c.dt, c.options);
    ASSERT_FALSE(out) << c.what;
    EXPECT_NE(out.problem().text().find(c.says), std::string::npos) << c.what << ": " << out.problem().text();
  }
  std::vector<double> bad(1000, 0.0);
  // A single not-a-number in the middle must refuse the whole record, even with valid options.
  bad[500] = NAN;
  EXPECT_FALSE(processing::process(bad, 0.01, band(0.1, 20)));
}

}  // namespace
