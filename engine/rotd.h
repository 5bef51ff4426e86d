// Orientation-independent spectra of a horizontal pair of components (RotD).
//
// For a rotation angle theta of the horizontal axes the ground motion along the rotated axis is
// a1*cos(theta) + a2*sin(theta). The oscillator is linear, so its response to that motion is the
// same combination of its responses to a1 and to a2: both components' oscillators are advanced
// together (each exactly as resp advances one), and per sample the peak of
// |cos(theta)*x1 + sin(theta)*x2| is kept for every angle, the peak of
// |cos(theta)*ddx1 + sin(theta)*ddx2| too when asked. One integration per component and period
// serves every angle; nothing is stored per sample, so the memory does not grow with the record.
//
// Angles. An angle count N (1 ... kRotdMaxAngles) means the angles theta_k = k*180/N degrees,
// k = 0 ... N-1 (180 by default: 0, 1, ..., 179 degrees). Angles from 180 degrees on repeat
// these (a peak magnitude does not change when the axis turns by 180 degrees).
//
// Percentiles. RotDnn of a period is the nn-th percentile of the N per-angle values of that
// period, by linear interpolation between order statistics: with the values sorted,
// v(0) <= v(1) <= ... <= v(N-1), the percentile p (0 <= p <= 100) sits at the position
// r = p*(N-1)/100 (in double); with i = floor(r) and f = r - i it is v(i) when f = 0 or
// v(i+1) = v(i), and otherwise float(v(i) + f*(v(i+1) - v(i))) (evaluated in double, rounded
// once). So RotD0 is the smallest value, RotD100 the largest and RotD50 the median (the mean of
// the two middle values for an even N). It never lies outside [v(i), v(i+1)]. A period with a
// not-a-number among its N values has not-a-number percentiles.
//
// Numbers follow the engine's rule: every named quantity is a float, each assignment is
// evaluated in double and rounded once. The rotated response of one angle and sample is
// float(cos*x1 + sin*x2), with the float direction cosines of rotd_direction.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>

#include "engine/spectrum_sweep.h"

namespace engine {

inline constexpr int kRotdAngles = 180;
// Angle counts above this are refused: the work memory grows with the count (about 128 bytes per
// angle and thread for each quantity), and no use needs steps finer than a few thousandths of a
// degree.
inline constexpr int kRotdMaxAngles = 1 << 16;

// What the RotD functions hand back. Every check is made before any output is written; on any
// status but `ok` nothing is written.
enum class RotdStatus {
  ok,
  bad_angle_count,  // the angle count is outside 1 ... kRotdMaxAngles
  bad_percentile,   // a percentile is outside 0 ... 100 or not a number
  short_component,  // a horizontal component is present but holds fewer than nn samples
  bad_output_size,  // an output span does not have the size its contract asks for
};

// A short English description of the status ("ok" for ok), for messages.
const char* rotd_status_message(RotdStatus status);

// The direction of angle k of N (0 <= k < N, 1 <= N): cos and sin of k*180/N degrees. Each is
// the double-precision value of the library's cosine or sine of an angle in the first octant
// (reduced exactly from k and N), as T (for float the float nearest it), with the exact
// symmetries: the angles 0 and 90 degrees give {1, 0} and {0, 1}; 45 degrees has cos = sin;
// theta and 90 - theta swap the two; theta and 180 - theta give {c, s} and {-c, s}. Outside
// 0 <= k < N or N < 1 it returns {0, 0}.
template <class T>
struct RotdDirection {
  T cos = 0;
  T sin = 0;
};
template <class T>
RotdDirection<T> rotd_direction(int angles, int k);

struct RotdOptions {
  // N: the angles are k*180/N degrees, k = 0 ... N-1.
  int angles = kRotdAngles;
  // Threads that integrate, the calling thread included; 0 (or less): one per processor this
  // process may use. 1 runs everything on the calling thread and starts no thread (for callers
  // that run several computations in parallel themselves).
  int threads = 0;
  // The register width, as for the vector sweep; the results are the same for every width.
  VectorWidth width = VectorWidth::automatic;
  // Sub-steps between the samples (double only; a float computation ignores this).
  Oversampling oversampling = Oversampling::none;
  // Each angle's peak is folded over the steps that can still raise a peak, the few near the
  // orbit's convex hull (the same bits: see rotd_screen.h). True: over every step instead, the
  // reference the screened path is tested against.
  bool every_sample = false;
};

// Per-angle peaks of the horizontal pair, components 1 and 2 of the record (a1 = record.ddy[0],
// a2 = record.ddy[1]; component 3 is not read). An empty component is absent and taken as no
// motion (its responses are zero at every sample). For each period T of the list (any values,
// in their order; the oscillator is the vector sweep's one for T, damping h, the record's dt and
// nn) and each angle k, element [i*N + k] (period i, N angles) of
//   sd: the peak over samples 2 ... nn (and every sub-step, when oversampled) of
//       |cos_k*x1 + sin_k*x2|, x1 and x2 the relative displacements of the oscillators driven by
//       a1 and a2 (float: the float values resp computes at every step, the sum rounded to
//       float);
//   sa: the same of the absolute accelerations; an empty span: not computed (about half the work
//       saved).
// Every peak is 0 when nn < 2. Like resp, the damping, interval and periods are not checked:
// outside 0 <= h < 1, dt > 0, T > 0 the peaks come out infinite or not-a-number and travel on.
// Statuses: bad_angle_count; short_component (a present component shorter than nn);
// bad_output_size (sd.size() != periods.size()*N, or sa neither empty nor that size).
// While it runs (worker threads read them at any time) neither the samples nor the periods may
// change, and the outputs must not overlap them.
template <class T>
RotdStatus rotd_peaks(std::type_identity_t<T> h, const Record<T>& record,
                      std::span<const std::type_identity_t<T>> periods,
                      std::span<std::type_identity_t<T>> sd, std::span<std::type_identity_t<T>> sa,
                      const RotdOptions& options = {});

// The values a RotD function writes, of the record's element type (T deduced from the record
// alone).
template <class T>
using RotdValues = std::span<std::type_identity_t<T>>;

// rotd_peaks, and largest[i] (unless `largest` is empty): the largest magnitude
// sqrt(x1^2 + x2^2) of period i's displacements over the same steps, the peak over every
// direction that the angles' peaks approach from below (by at most a factor cos(90/N degrees));
// float: float(sqrt(x1*x1 + x2*x2)) of the float states, evaluated in double. 0 when nn < 2.
// bad_output_size also when largest is neither empty nor periods.size() long.
template <class T>
RotdStatus rotd_peaks_with_largest(std::type_identity_t<T> h, const Record<T>& record,
                                   std::span<const std::type_identity_t<T>> periods,
                                   RotdValues<T> sd, RotdValues<T> sa, RotdValues<T> largest,
                                   const RotdOptions& options = {});

// Percentiles over the angles, row by row: `values` holds rows of N values each (row i at
// [i*N, (i+1)*N)); out[q*rows + i] is percentile q of row i, for the percentiles in their
// order (the shape (percentiles, rows)). Statuses: bad_angle_count; bad_percentile;
// bad_output_size (values.size() not a multiple of N, or out.size() != percentiles.size()*rows).
RotdStatus rotd_percentiles(std::span<const float> values, int angles,
                            std::span<const float> percentiles, std::span<float> out);
RotdStatus rotd_percentiles(std::span<const double> values, int angles,
                            std::span<const double> percentiles, std::span<double> out);

// The same of the pseudo-spectral accelerations of per-angle displacement peaks: row i of `sd`
// belongs to periods[i], and each of its values v is taken as
// pseudo_spectral_acceleration(periods[i], v). bad_output_size also when
// sd.size() != periods.size()*N.
RotdStatus rotd_psa_percentiles(std::span<const float> periods, std::span<const float> sd,
                                int angles, std::span<const float> percentiles,
                                std::span<float> out);
RotdStatus rotd_psa_percentiles(std::span<const double> periods, std::span<const double> sd,
                                int angles, std::span<const double> percentiles,
                                std::span<double> out);

// Both steps in one: rotd_peaks over the periods, then psa[q*periods + i] = percentile q of the
// pseudo-spectral accelerations of period i and, when sa is not empty, sa[q*periods + i] = that
// of the absolute-acceleration peaks (both shaped (percentiles, periods)). Takes
// periods.size()*N values of work memory per quantity. Statuses: those of rotd_peaks and
// rotd_percentiles (bad_output_size: psa.size() != percentiles.size()*periods.size(), or sa
// neither empty nor that size).
template <class T>
RotdStatus rotd_spectra(std::type_identity_t<T> h, const Record<T>& record,
                        std::span<const std::type_identity_t<T>> periods,
                        std::span<const std::type_identity_t<T>> percentiles,
                        std::span<std::type_identity_t<T>> psa,
                        std::span<std::type_identity_t<T>> sa, const RotdOptions& options = {});

// The float computation over the program's grid, program_periods().
RotdStatus rotd_spectra(float h, const Record<float>& record, std::span<const float> percentiles,
                        std::span<float> psa, std::span<float> sa, const RotdOptions& options = {});

}  // namespace engine
