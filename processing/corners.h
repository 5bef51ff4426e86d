// The corners of the band-pass chosen from the record itself, when it starts with noise before the
// event: the signal-to-noise ratio of the Fourier amplitudes of the signal (the samples after the
// pre-event window) and of the noise (the window), each divided by the square root of its
// window's length (so that stationary noise has the same level in both) and smoothed the
// Konno–Ohmachi way with b = kCornerSmoothing. Around the frequency of the highest ratio, the band
// over which the ratio stays at or above kLeastSignalToNoise gives the corners: the high-pass
// corner its lowest frequency (never below 1/duration), the low-pass corner its highest (never
// above kHighestCornerOfNyquist of the Nyquist frequency).
#pragma once

#include <cstddef>
#include <span>

#include "base/result.h"

namespace processing {

inline constexpr double kCornerSmoothing = 20;
inline constexpr double kLeastSignalToNoise = 3;
inline constexpr double kHighestCornerOfNyquist = 0.8;
inline constexpr std::size_t kCornerFrequenciesPerDecade = 50;
inline constexpr std::size_t kLeastNoiseSamples = 16;

struct Corners {
  double highpass = 0, lowpass = 0;  // Hz
};

// The corners of `acceleration` at the step `dt` whose first `noise_samples` samples are noise,
// or a Problem: no Fourier transform in this build, a window too short or too long, or a ratio
// that never reaches kLeastSignalToNoise.
base::Result<Corners> choose_corners(std::span<const double> acceleration, double dt,
                                        std::size_t noise_samples);

}  // namespace processing
