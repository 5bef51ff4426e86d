// Fourier amplitude spectra of ground acceleration, raw and smoothed the Konno–Ohmachi way.
//
// The amplitude at f_j = j/(N·dt), j = 1 … N/2 (N the number of samples, no padding), is
// dt·|X_j| with X_j = Σ_k a_k·e^(−2πi·jk/N) (dft.h), in the samples' unit·s.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "measures/dft.h"

namespace measures {

// The bandwidth b of the Konno–Ohmachi window by default.
inline constexpr double kDefaultBandwidth = 40.0;
// The frequencies of a smoothed spectrum by default: this many, evenly spaced in log from the
// lowest to the Nyquist frequency 1/(2·dt).
inline constexpr std::size_t kDefaultFrequencyCount = 100;
inline constexpr double kDefaultLowestFrequency = 0.1;  // Hz

// f_j = j/(N·dt), j = 1 … N/2, for N = `samples` at the step `dt` (above 0).
std::vector<double> dft_frequencies(std::size_t samples, double dt);

// The default frequencies of a smoothed spectrum of `samples` (2 or more) at the step `dt` (above
// 0): kDefaultFrequencyCount frequencies from kDefaultLowestFrequency, or from the record's first
// frequency 1/(N·dt) when that is higher (a record shorter than 10 s), to 1/(2·dt), evenly spaced
// in log (falling when the Nyquist frequency is below the lowest): frequencies the record has
// amplitudes at (frequency_problem), when its Nyquist frequency is above 0.1 Hz.
std::vector<double> default_smoothing_frequencies(std::size_t samples, double dt);

// What is wrong with the first of `frequencies` (Hz) that a record of `samples` (2 or more) at
// the step `dt` has no amplitude at: one below its first frequency 1/(N·dt) (j = 1) or above
// the Nyquist frequency 1/(2·dt), named with that range; empty when every one lies within it.
std::string frequency_problem(std::span<const double> frequencies, std::size_t samples,
                              double dt);

// out[j − 1] = dt·|X_j|, j = 1 … N/2, of the samples `acceleration` (N = dft.samples() of them;
// out.size() == N/2). Needs dft_available().
void fourier_amplitudes(RealDft& dft, std::span<const double> acceleration, double dt,
                        std::span<double> out);

// Konno–Ohmachi smoothing of amplitude spectra given at the rising, positive frequencies f_j,
// evaluated at the positive centres fc:
//   S(fc) = Σ_j W(f_j/fc)·A_j / Σ_j W(f_j/fc),  W(r) = [sin(b·log10 r) / (b·log10 r)]⁴, W(1) = 1,
// the sums over every j. Made once for a set of frequencies, a bandwidth and centres, it smooths
// any number of spectra at those frequencies; a `smooth` does not change the object, so threads
// may share one.
class KonnoOhmachi {
 public:
  // `frequencies` rising and above 0, `bandwidth` above 0, `centres` above 0 and finite.
  KonnoOhmachi(std::span<const double> frequencies, double bandwidth,
               std::span<const double> centres);

  std::size_t frequencies() const { return log_frequency_.size(); }
  std::size_t centres() const { return centres_.size(); }

  // Smooths `count` spectra: amplitudes[s·frequencies() + j] is A_j of spectrum s, and
  // out[s·centres() + i] receives S(fc_i) of spectrum s. Without frequencies, S is not a number.
  void smooth(std::span<const double> amplitudes, std::size_t count, std::span<double> out) const;
  // The same at the centres first ... end-1 alone (out keeps its layout of every centre): each
  // centre's value does not depend on the others, so that parts of the centres may be smoothed
  // apart, on several threads.
  void smooth(std::span<const double> amplitudes, std::size_t count, std::span<double> out,
              std::size_t first, std::size_t end) const;

 private:
  struct Centre {
    double log;                        // log10 fc
    double cos2, sin2, cos4, sin4;     // of 2b·log10 fc and 4b·log10 fc
    std::size_t near_begin, near_end;  // the f_j with |b·log10(f_j/fc)| < kNear
  };
  void weights(const Centre& centre, std::span<double> w) const;

  double bandwidth_;
  std::vector<double> log_frequency_;           // log10 f_j
  std::vector<double> cos2_, sin2_, cos4_, sin4_;  // of 2b·log10 f_j and 4b·log10 f_j
  std::vector<Centre> centres_;
};

}  // namespace measures
