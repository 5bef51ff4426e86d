// Spectral matching of a record to a target spectrum in the time domain.
//
// The method is that of "An improved method for nonstationary spectral matching" (Earthquake
// Spectra, 2010): at each iteration every period T_i of the grid has its oscillator's peak
// displacement u_i at time t_i; one improved tapered cosine wavelet per period,
//   f_j(t) = cos(w'_j (t - t_j + dt_j)) exp(-((t - t_j + dt_j)/g_j)^2),
//   w'_j = w_j sqrt(1 - h^2), dt_j = atan(sqrt(1 - h^2)/h)/w'_j, g_j = 1.178 (1/T_j)^-0.93 s,
// is placed so that its own response peaks near t_j; their amplitudes b solve C b = dR, C_ij the
// response of oscillator i at t_i to wavelet j and dR_i = (target_i/w_i^2 - |u_i|) sign(u_i), so
// that each peak moves to the target while keeping its time. The system is solved in the least
// squares with a ridge set as in Levenberg and Marquardt's method (a step that makes the misfit
// worse is taken back and tried again with a larger ridge), and wavelets go on past the range's
// long end (to 1.5 times it, the target continued there as T^-2 where it stops) so that the
// response just beyond the range does not feed its end. The wavelets' own velocity and
// displacement vanish to the order of exp(-(w'_j g_j/2)^2); what the record's baseline and the
// cut ends of long wavelets leave is taken out at every iteration by a correction a_c = c0 + c1 t
// that makes the record's final velocity and displacement 0 (the later iterations then match
// what the correction changes). A pair is matched to a RotD100 target the same way along each
// period's direction of peak response: wavelet j enters both components along its direction
// theta_j, and C_ij is weighted by cos(theta_i - theta_j).
//
// Every spectrum the match is judged by is the engine's (double precision from rest, peaks at
// the samples) of the record as it is kept: each iteration's samples are rounded to float, the
// precision a record file holds, so that the matched record written and read back has exactly
// the spectrum reported. The match stops at the first iteration within both tolerances and the
// drift limit, else after the last, and keeps the best iteration met (the least maximum misfit
// among those within the drift limit).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "design/target.h"
#include "base/result.h"
#include "measures/intensity.h"

namespace design {

inline constexpr double kDefaultTolerance = 0.10;       // the maximum misfit
inline constexpr double kDefaultMeanTolerance = 0.03;   // the mean misfit
inline constexpr double kDriftLimit = 0.01;             // final v, u over their peaks
inline constexpr int kDefaultIterations = 50;

struct MatchOptions {
  std::vector<double> periods;  // the grid over the range, increasing, inside the target's range
  double damping = 0.05;
  double tolerance = kDefaultTolerance;
  double mean_tolerance = kDefaultMeanTolerance;
  int max_iterations = kDefaultIterations;
  double metres_per_second_squared = 0;  // the size of the samples' unit (Arias); 0: unknown
  int threads = 0;
};

// A record's measures: the intensity measures and its end's drift relative to its peaks.
struct MotionMeasures {
  measures::IntensityMeasures intensity;
  double velocity_drift = 0;      // |final velocity| / PGV
  double displacement_drift = 0;  // |final displacement| / PGD
};

struct MatchResult {
  std::vector<std::vector<double>> acc;  // the matched component(s), same length and step
  std::vector<double> periods;
  std::vector<double> target;
  std::vector<double> spectrum;          // the matched record's (RotD100 for a pair)
  std::vector<double> misfit;            // spectrum/target - 1 at each period
  double misfit_max = 0;                 // max |misfit|
  double misfit_mean = 0;                // mean |misfit|
  int iterations = 0;                    // the iterations run
  int best_iteration = 0;                // the one kept (0: the record scaled, no wavelet)
  bool converged = false;                // within both tolerances and the drift limit
  std::vector<MotionMeasures> before, after;  // per component
};

// Matches `samples` (one component; with `pair`, two of one length for a RotD100 target) at step
// dt (in the target's unit) to the target over the grid. The problem for a step not above 0,
// fewer than 8 samples, a pair of another length, a grid of fewer than 2 periods or outside the
// target's range, a damping outside 0 < h < 1, tolerances not above 0, or a record without
// response at a period.
base::Result<MatchResult> match_record(double dt, std::span<const double> samples,
                                          std::optional<std::span<const double>> pair,
                                          const Target& target, const MatchOptions& options);

// The measures of one component (see MotionMeasures).
MotionMeasures motion_measures(std::span<const double> samples, double dt,
                               double metres_per_second_squared);

}  // namespace design
