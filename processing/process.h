// The processing of one component of a ground-motion record from an agency's raw acceleration to a
// corrected one, each step optional and recorded:
//   1. mean removal (over the pre-event window when one is given, else the whole record), then
//      the least-squares straight line a + b·t of the whole record;
//   2. a cosine (half-Hann) taper over a fraction of the length at each end;
//   3. zero pads at both ends, long enough for the filter's transient;
//   4. a Butterworth band-pass: a high-pass and a low-pass of order n in cascade (butterworth.h),
//      acausal (forward and backward: zero phase, magnitude |H|², so each corner is at −6 dB) or
//      causal (forward only: corner at −3 dB); the corners given, or chosen from the pre-event
//      noise (corners.h);
//   5. velocity and displacement by the exact integrals of the acceleration that runs linearly
//      between its samples, from rest (measures/integration.h);
//   6. optionally a polynomial baseline: c2·t² + … + c6·t⁶ fitted to the displacement by least
//      squares, its second derivative taken from the acceleration, and velocity and displacement
//      integrated again, so that the three stay one motion.
// Everything is computed in double precision; failures come back as a Problem, never thrown.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace processing {

inline constexpr int kDefaultOrder = 4;
inline constexpr int kHighestOrder = 12;
inline constexpr double kDefaultTaper = 0.05;     // of the length, at each end
inline constexpr double kHighestTaper = 0.5;
inline constexpr double kPadPerOrder = 1.5;       // pad seconds at each end = this·n / f_hp
inline constexpr double kUsableAboveCorner = 1.25;  // lowest usable frequency = this·f_hp
inline constexpr std::size_t kBaselineTerms = 5;  // t² … t⁶

enum class Baseline { none, poly6 };

struct Options {
  std::optional<double> highpass;  // Hz; none: chosen from the pre-event noise
  std::optional<double> lowpass;   // Hz; none: chosen from the pre-event noise
  int order = kDefaultOrder;       // of the high-pass and of the low-pass, each
  bool causal = false;
  bool detrend = true;                // remove the least-squares straight line
  double taper = kDefaultTaper;       // 0 … 0.5
  std::optional<double> pad;          // s at each end; none: kPadPerOrder·order / highpass
  bool keep_pads = true;              // the pads stay in the outputs
  std::optional<double> pre_event;    // s of noise before the event at the record's start
  Baseline baseline = Baseline::none;
  // Set by record_corners: the corners were chosen from the noise (provenance says so).
  bool corners_chosen = false;
};

// What the processing did, in the samples' unit (a), seconds and hertz.
struct Provenance {
  double mean = 0;                     // removed, a
  bool mean_of_pre_event = false;      // the mean of the pre-event window (else of the record)
  double trend_intercept = 0;          // a, at the first sample; removed with the slope
  double trend_slope = 0;              // a/s
  double taper = 0;                    // the fraction asked for
  std::size_t taper_samples = 0;       // at each end
  double highpass = 0, lowpass = 0;    // Hz
  bool corners_chosen = false;         // from the pre-event noise (else given)
  int order = 0;
  bool causal = false;
  std::size_t pad_samples = 0;         // at each end
  bool pads_kept = true;
  // c2 … c6 of the baseline c2·t² + … + c6·t⁶ (a·s², t in s from the first output sample),
  // when one was fitted.
  std::optional<std::array<double, kBaselineTerms>> baseline;
  double lowest_usable_frequency = 0;  // kUsableAboveCorner·highpass, Hz
  double final_velocity_fraction = 0;      // |v at the end| / max |v| (0 for no motion)
  double final_displacement_fraction = 0;  // |u at the end| / max |u|
};

// The corrected component: acceleration, velocity and displacement, as many samples each (the
// record's, with the pads when they are kept), at the record's step.
struct Processed {
  std::vector<double> acc, vel, disp;
  double dt = 0;
  Provenance provenance;
};

// Whether `options` can process `samples` samples at the step `dt`, or the Problem saying what to
// give instead (the corners when there is no pre-event window among them). Corners still to be
// chosen are not checked here.
base::Status check_options(const Options& options, double dt, std::size_t samples);

// The corrected component of `acceleration` at the step `dt` by `options` (see above), or the
// Problem of check_options, of choosing the corners (corners.h), or of samples that are not all
// finite.
base::Result<Processed> process(std::span<const double> acceleration, double dt,
                                   const Options& options);

// `options` with both corners for the components of one record at the step `dt`: those given,
// and those missing chosen from each component's pre-event noise (after its mean and trend are
// removed as process removes them) and made one for the record, the highest of the high-pass
// corners and the lowest of the low-pass ones, so that every component keeps one band and one
// length. The Problem of check_options or of choosing (corners.h) when they cannot be had.
base::Result<Options> record_corners(std::span<const std::span<const double>> components,
                                        double dt, const Options& options);

// The corrected components of one record (process for each, but the band chosen once for all by
// record_corners), computed up to kLanes (butterworth.h) components of one length at a time
// side by side; or the first Problem.
base::Result<std::vector<Processed>> process_record(
    std::span<const std::span<const double>> components, double dt, const Options& options);

// Where process_record_into writes one component's results: output_samples doubles at each.
struct Outputs {
  double* acc;
  double* vel;
  double* disp;
};

// The samples of each output for a component of `samples` samples at the step `dt` by `options`
// (whose high-pass corner is set): the record with its pads when they are kept.
std::size_t output_samples(const Options& options, std::size_t samples, double dt);

// process_record for `options` whose corners are set (record_corners), writing component c's
// results to outputs[c] and handing back the provenance of each; or the first Problem.
base::Result<std::vector<Provenance>> process_record_into(
    std::span<const std::span<const double>> components, double dt, const Options& options,
    std::span<const Outputs> outputs);

// The number of samples of each pad for `options` with the high-pass corner `highpass` at the
// step `dt`: the pad's seconds (given, or kPadPerOrder·order / highpass) as whole samples, rounded
// up (a length within rounding of a whole number of samples is that number).
std::size_t pad_samples(const Options& options, double highpass, double dt);

// The least-squares coefficients c2 … c6 of c2·t² + … + c6·t⁶ fitted to y[k] at t = k·dt.
std::array<double, kBaselineTerms> fit_baseline(std::span<const double> y, double dt);

}  // namespace processing
