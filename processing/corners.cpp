/*
 * Compares the spectrum of a record's pre-event noise with that of the samples after it and keeps
 * the band where the signal stands out. The two windows usually differ in length and so in DFT
 * frequencies, so both spectra are smoothed at one shared list of centres, which lets the ratio be
 * taken index by index. The search then widens from the highest ratio. record_corners calls this
 * for each component, after removing offsets, and intersects the bands.
 */
#include "processing/corners.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "measures/dft.h"
#include "measures/fourier.h"

namespace processing {
namespace {

// The Fourier amplitudes of `window` less its mean, divided by √(its duration), smoothed at
// `centres`.
std::vector<double> scaled_smoothed_amplitudes(std::span<const double> window, double dt,
                                               std::span<const double> centres) {
  // Each window loses its own mean here, whatever offset the caller removed from the whole record.
  // The division needs a non-empty window, which choose_corners ensures by its length check.
  double mean = 0;
  for (double value : window) mean += value;
  mean /= static_cast<double>(window.size());
  std::vector<double> samples(window.begin(), window.end());
  for (double& value : samples) value -= mean;
  measures::RealDft dft(samples.size());
  std::vector<double> raw(samples.size() / 2);
  measures::fourier_amplitudes(dft, samples, dt, raw);
  const double scale = 1 / std::sqrt(static_cast<double>(samples.size()) * dt);
  for (double& value : raw) value *= scale;
  const std::vector<double> frequencies = measures::dft_frequencies(samples.size(), dt);
  const measures::KonnoOhmachi window_of(frequencies, kCornerSmoothing, centres);
  std::vector<double> smoothed(centres.size());
  window_of.smooth(raw, 1, smoothed);
  return smoothed;
}

// Frequencies from `lowest` to `highest` Hz, kCornerFrequenciesPerDecade a decade, evenly in log.
std::vector<double> corner_frequencies(double lowest, double highest) {
  const double decades = std::log10(highest / lowest);
  // For 10000 samples at 0.01 s the range is 0.01 to 40 Hz: 3.602 decades give 180.1, rounded up
  // to 181 steps and 182 frequencies. The 32 samples required at least make highest/lowest 12.8,
  // so steps is never 0 as a divisor below.
  const auto steps = static_cast<std::size_t>(
      std::ceil(decades * static_cast<double>(kCornerFrequenciesPerDecade)));
  std::vector<double> f(steps + 1);
  for (std::size_t i = 0; i <= steps; ++i) {
    f[i] = lowest * std::pow(highest / lowest, static_cast<double>(i) / static_cast<double>(steps));
  }
  return f;
}

}  // namespace

base::Result<Corners> choose_corners(std::span<const double> acceleration, double dt,
                                        std::size_t noise_samples) {
  if (!measures::dft_available()) {
    return base::problem_of(
        "the corners cannot be chosen from the noise: this build has no Fourier transform "
        "(Debian: libkissfft-dev)",
        "give the high-pass and low-pass corners");
  }
  if (noise_samples < kLeastNoiseSamples || acceleration.size() < noise_samples + kLeastNoiseSamples) {
    return base::problem_of(
        "the pre-event window holds " + std::to_string(noise_samples) + " of the record's " +
            std::to_string(acceleration.size()) + " samples: choosing the corners needs at least " +
            std::to_string(kLeastNoiseSamples) + " samples of noise and as many after it",
        "give a longer (or shorter) pre-event window, or the corners");
  }
  const double duration = static_cast<double>(acceleration.size()) * dt;
  const double lowest = 1 / duration, highest = kHighestCornerOfNyquist / (2 * dt);
  const std::vector<double> centres = corner_frequencies(lowest, highest);
  const std::vector<double> noise =
      scaled_smoothed_amplitudes(acceleration.first(noise_samples), dt, centres);
  const std::vector<double> signal =
      scaled_smoothed_amplitudes(acceleration.subspan(noise_samples), dt, centres);
  std::vector<double> ratio(centres.size());
  for (std::size_t i = 0; i < centres.size(); ++i) {
    // Zero noise under a positive signal counts as an infinite ratio; zero over zero gives 0
    // rather than a NaN, which would upset the search for the maximum.
    ratio[i] = noise[i] > 0 ? signal[i] / noise[i] : (signal[i] > 0 ? INFINITY : 0);
  }
  const std::size_t best =
      static_cast<std::size_t>(std::max_element(ratio.begin(), ratio.end()) - ratio.begin());
  // Negated so that a NaN ratio is refused too.
  if (!(ratio[best] >= kLeastSignalToNoise)) {
    return base::problem_of(
        "the signal never reaches 3 times the pre-event noise in the Fourier amplitudes: no "
        "band to keep can be chosen",
        "give the high-pass and low-pass corners");
  }
  // Only the unbroken run around the peak is kept: ratios 4, 2, 3, 9, 5, 1, 6 give the band from 3
  // to 5, leaving out the 4 and the 6 beyond the dips.
  std::size_t low = best, high = best;
  while (low > 0 && ratio[low - 1] >= kLeastSignalToNoise) --low;
  while (high + 1 < ratio.size() && ratio[high + 1] >= kLeastSignalToNoise) ++high;
  if (low == high) {
    return base::problem_of(
        "the signal reaches 3 times the pre-event noise at one frequency only (" +
            std::to_string(centres[best]) + " Hz): no band to keep can be chosen",
        "give the high-pass and low-pass corners");
  }
  // The clamps undo rounding in the computed end frequencies.
  return Corners{std::max(centres[low], lowest), std::min(centres[high], highest)};
}

}  // namespace processing
