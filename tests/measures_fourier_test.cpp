// Fourier amplitude spectra against the direct transform summed term by term, and the fast
// Konno–Ohmachi smoothing against the full sum written as defined (tests/models/measures_model.h).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "measures/dft.h"
#include "measures/fourier.h"
#include "models/measures_model.h"
#include "support/example_record.h"

namespace {

using measures::KonnoOhmachi;

constexpr double kRelative = 1e-6;

::testing::AssertionResult all_close(const std::vector<double>& actual,
                                     const std::vector<double>& expected,
                                     double relative = kRelative) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " values, not " << expected.size();
  }
  for (std::size_t k = 0; k < actual.size(); ++k) {
    if (!(std::fabs(actual[k] - expected[k]) <= relative * std::fabs(expected[k]))) {
      return ::testing::AssertionFailure()
             << "value " << k << ": " << actual[k] << " is not " << expected[k];
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<double> amplitudes(const std::vector<double>& a, double dt) {
  measures::RealDft dft(a.size());
  std::vector<double> out(a.size() / 2);
  measures::fourier_amplitudes(dft, a, dt, out);
  return out;
}

std::vector<double> example_component(const char* file, int component) {
  return test_support::record_component(std::string(SPECTRA_SOURCE_DIR) + "/examples/" + file,
                                        component);
}

std::vector<double> smoothed(const std::vector<double>& f, const std::vector<double>& a,
                             double b, const std::vector<double>& centres) {
  KonnoOhmachi smoothing(f, b, centres);
  std::vector<double> out(centres.size());
  smoothing.smooth(a, 1, out);
  return out;
}

class FourierSpectrum : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!measures::dft_available()) GTEST_SKIP() << "built without an FFT library (libkissfft-dev)";
  }
};

// Every way the transform is planned: even lengths with a smooth half, odd smooth lengths,
// lengths with a prime factor above the direct radices (a prime; twice and four times a prime,
// whose half goes through the chirp; an odd product of primes), the tiny ones.
TEST_F(FourierSpectrum, EveryLengthAgainstTheDirectTransform) {
  std::mt19937 random(4);
  std::normal_distribution<double> noise(0, 1);
  for (std::size_t n : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 14u, 15u, 16u, 17u, 22u, 26u, 100u, 101u,
                        202u, 210u, 1009u, 2000u, 2018u, 3125u, 4096u, 4099u, 8198u, 9973u,
                        10565u, 16396u}) {
    SCOPED_TRACE(n);
    std::vector<double> a(n);
    for (double& value : a) value = noise(random);
    EXPECT_TRUE(all_close(amplitudes(a, 0.01), model::fourier_amplitudes(a, 0.01)));
  }
  EXPECT_TRUE(amplitudes({}, 0.01).empty());
  EXPECT_TRUE(amplitudes({1.5}, 0.01).empty());
}

// Hand-computed: two samples give X_1 = a0 − a1; a cosine at frequency j0 gives N/2 at j0 alone;
// a constant gives nothing above 0 Hz.
TEST_F(FourierSpectrum, HandComputedCases) {
  EXPECT_TRUE(all_close(amplitudes({3, -1}, 0.5), {0.5 * 4}));
  const std::size_t n = 64, j0 = 5;
  std::vector<double> cosine(n), constant(n, 2.0);
  for (std::size_t k = 0; k < n; ++k) cosine[k] = std::cos(2 * std::numbers::pi * static_cast<double>(j0 * k) / static_cast<double>(n));
  const std::vector<double> a = amplitudes(cosine, 0.02);
  for (std::size_t j = 1; j <= n / 2; ++j) {
    EXPECT_NEAR(a[j - 1], j == j0 ? 0.02 * n / 2 : 0.0, 1e-12) << j;
  }
  for (double value : amplitudes(constant, 0.02)) EXPECT_NEAR(value, 0, 1e-12);
}

TEST_F(FourierSpectrum, RealRecordsAgainstTheDirectTransform) {
  for (const char* file : {"sample.csv", "sample005.csv"}) {
    for (int component = 0; component < 3; ++component) {
      SCOPED_TRACE(std::string(file) + " component " + std::to_string(component + 1));
      const std::vector<double> a = example_component(file, component);
      ASSERT_GT(a.size(), 1000u);
      EXPECT_TRUE(all_close(amplitudes(a, 0.01), model::fourier_amplitudes(a, 0.01)));
    }
  }
}

TEST(FourierFrequencies, TheTransformsAndTheDefaults) {
  const std::vector<double> f = measures::dft_frequencies(5, 0.1);
  EXPECT_EQ(f, (std::vector<double>{1 / 0.5, 2 / 0.5}));
  EXPECT_TRUE(measures::dft_frequencies(1, 0.1).empty());
  const std::vector<double> d = measures::default_smoothing_frequencies(1000, 0.01);
  ASSERT_EQ(d.size(), 100u);
  EXPECT_EQ(d.front(), 0.1);
  EXPECT_EQ(d.back(), 50.0);
  for (std::size_t i = 1; i < d.size(); ++i) {
    EXPECT_NEAR(std::log10(d[i] / d[i - 1]), std::log10(500.0) / 99, 1e-12);
  }
}

// The fast smoothing agrees with the full sum far closer than 1e-6 (its weights differ by
// rounding only): on real spectra, at the default frequencies, at centres on the transform's
// frequencies (W = 1 there), below the lowest and above the highest, for narrow and wide windows.
TEST(KonnoOhmachiSmoothing, AgainstTheFullSum) {
  std::mt19937 random(40);
  std::uniform_real_distribution<double> uniform(0, 1);
  const std::size_t n = 4001;
  const double dt = 0.005;
  std::vector<double> spectrum(n / 2);
  for (double& value : spectrum) value = uniform(random);
  if (measures::dft_available()) {
    spectrum = amplitudes(example_component("sample005.csv", 0), dt);
  }
  const std::vector<double> f = measures::dft_frequencies(spectrum.size() * 2, dt);
  std::vector<double> centres = measures::default_smoothing_frequencies(n, dt);
  for (std::size_t j : {0u, 1u, 7u, 500u, 1999u}) centres.push_back(f[j]);
  for (double fc : {1e-4, 0.01, 150.0, 1e6}) centres.push_back(fc);
  for (double b : {5.0, 20.0, 40.0, 100.0}) {
    SCOPED_TRACE(b);
    EXPECT_TRUE(all_close(smoothed(f, spectrum, b, centres),
                          model::konno_ohmachi(f, spectrum, b, centres), 1e-9));
  }
}

// A weighted mean: of a constant spectrum, the constant; several spectra at once, each its own.
TEST(KonnoOhmachiSmoothing, WeightedMeansOfSeveralSpectra) {
  const std::vector<double> f = measures::dft_frequencies(1000, 0.01);
  const std::vector<double> centres = {0.2, 1, 10, 49.9};
  std::vector<double> both(f.size(), 2.5);
  std::vector<double> ramp(f.size());
  for (std::size_t j = 0; j < f.size(); ++j) ramp[j] = static_cast<double>(j);
  both.insert(both.end(), ramp.begin(), ramp.end());
  KonnoOhmachi smoothing(f, 40, centres);
  std::vector<double> out(2 * centres.size());
  smoothing.smooth(both, 2, out);
  for (std::size_t i = 0; i < centres.size(); ++i) EXPECT_NEAR(out[i], 2.5, 1e-12);
  EXPECT_TRUE(all_close(std::vector<double>(out.begin() + 4, out.end()),
                        model::konno_ohmachi(f, ramp, 40, centres), 1e-9));
}

TEST(KonnoOhmachiSmoothing, NoFrequenciesGiveNoNumber) {
  KonnoOhmachi smoothing({}, 40, std::vector<double>{1.0});
  std::vector<double> out(1);
  smoothing.smooth({}, 1, out);
  EXPECT_TRUE(std::isnan(out[0]));
}

}  // namespace
