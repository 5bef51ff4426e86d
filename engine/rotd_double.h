// RotD in double precision from rest: the orientation-independent spectra of rotd.h (the same
// angles k*180/N degrees, the same percentile rule) for the oscillators of double_response.h,
// optionally oversampled. Every quantity is a double: the directions are the doubles of cos and
// sin of the angles (with the exact symmetries of rotd_direction), the rotated responses
// cos*x1 + sin*x2 are formed and compared unrounded, and the percentiles are
// v(i) + f*(v(i+1) - v(i)) in double.
#pragma once

#include <span>

#include "engine/double_sweep.h"
#include "engine/rotd.h"

namespace engine {

struct RotdDoubleOptions {
  int angles = kRotdAngles;  // N: the angles k*180/N degrees, k = 0 ... N-1
  int threads = 0;           // as for RotdOptions
  VectorWidth width = VectorWidth::automatic;
  Oversampling oversampling = Oversampling::none;
  bool every_sample = false;  // as for RotdOptions
};

// cos and sin of k*180/N degrees as doubles (0 <= k < N, 1 <= N; otherwise {0, 0}): the values
// of the library's cosine and sine of an angle in the first octant, with the symmetries of
// rotd_direction (0 and 90 degrees are {1, 0} and {0, 1} exactly, 45 degrees has cos = sin).
struct RotdDirectionDouble {
  double cos = 0;
  double sin = 0;
};
RotdDirectionDouble rotd_direction_double(int angles, int k);

// Per-angle peaks (element [i*N + k]) of the horizontal pair, components 1 and 2 of the record
// (an empty one is no motion), for every period of the list: sd the peak of
// |cos_k*x1 + sin_k*x2| and sa (unless empty) that of the absolute accelerations, over every
// sample (and sub-step, when oversampled) of oscillators of damping h and circular frequency
// double_omega(T) started at rest. 0 when nn < 2. Statuses and checks as for rotd_peaks.
RotdStatus rotd_peaks_double(double h, const DoubleRecord& record, std::span<const double> periods,
                             std::span<double> sd, std::span<double> sa,
                             const RotdDoubleOptions& options = {});

// rotd_peaks_double, and largest[i] (unless empty): the largest sqrt(x1*x1 + x2*x2) of period
// i's displacements over the same samples and sub-steps, in double. Checks as for rotd_peaks.
RotdStatus rotd_peaks_double_with_largest(double h, const DoubleRecord& record,
                                          std::span<const double> periods, std::span<double> sd,
                                          std::span<double> sa, std::span<double> largest,
                                          const RotdDoubleOptions& options = {});

// Percentiles over the angles, row by row, as rotd_percentiles does them in double: `values`
// holds rows of N values, out[q*rows + i] is percentile q of row i (v(i) + f*(v(i+1) - v(i))),
// not-a-number for a row holding one. Statuses as for rotd_percentiles.
RotdStatus rotd_percentiles_double(std::span<const double> values, int angles,
                                   std::span<const double> percentiles, std::span<double> out);

// rotd_peaks_double, then psa[q*periods + i] = percentile q of the pseudo-spectral accelerations
// double_pseudo_acceleration(T_i, v) of period i and, when sa is not empty, sa[q*periods + i] =
// that of the acceleration peaks. A period with a not-a-number among its values has
// not-a-number percentiles. Statuses as for rotd_spectra (a percentile outside 0 ... 100 or not
// a number: bad_percentile).
RotdStatus rotd_spectra_double(double h, const DoubleRecord& record,
                               std::span<const double> periods, std::span<const double> percentiles,
                               std::span<double> psa, std::span<double> sa,
                               const RotdDoubleOptions& options = {});

}  // namespace engine
