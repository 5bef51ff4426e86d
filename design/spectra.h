// The spectra the design library takes from the engine, in one place: pseudo-spectral
// accelerations in double precision from rest (engine/spectrum_sweep.h, engine/rotd.h),
// peaks at the samples (no oversampling), in the unit of the samples.
#pragma once

#include <span>
#include <vector>

#include "base/result.h"

namespace design {

// One component of ground acceleration at the step dt (> 0).
struct Series {
  double dt = 0;
  std::span<const double> samples;
};

// The pseudo-spectral acceleration w^2 max|u| of the oscillator of damping h at every period of
// the list (the engine's double sweep from rest), on `threads` threads (0: every processor).
std::vector<double> component_psa(const Series& series, double h, std::span<const double> periods,
                                  int threads = 0);

// RotD100 of the pair (two components of one step and length) at every period: the engine's
// orientation-independent peak of the pseudo-spectral accelerations over its angles. The
// problem when the engine refuses the pair (its message).
base::Result<std::vector<double>> rotd100_psa(double dt, std::span<const double> first,
                                                 std::span<const double> second, double h,
                                                 std::span<const double> periods,
                                                 int threads = 0);

// The peak relative displacement of an oscillator over a record or a pair, where it is and its
// direction: what the matching's corrections aim at.
struct OscillatorPeak {
  double value = 0;         // max |u| (a pair: max of the length of (u1, u2))
  std::size_t at = 0;       // the sample of the peak (0-based)
  double cos = 1, sin = 0;  // u's direction there: (sign, 0) for one component
};

// The peak of the oscillator of damping h and period T (the engine's step coefficients, from
// rest) over `first` and, when not empty, `second` (of the same length) at step dt.
OscillatorPeak displacement_peak(double dt, std::span<const double> first,
                                 std::span<const double> second, double h, double period);

// The weights w_k of the samples in the oscillator's displacement at sample `at`:
// u(at) = sum of w_k a_k, k = 0 ... at (the same step as displacement_peak, run backwards).
std::vector<double> displacement_weights(double dt, double h, double period, std::size_t at);

// The engine's circular frequency 2 pi/T.
double circular_frequency(double period);

}  // namespace design
