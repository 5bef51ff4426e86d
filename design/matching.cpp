/*
 * Changes an acceleration record, or a pair, until its response spectrum meets a target, by adding
 * short wavelets in the time domain. match_record checks the input, scales the record to the
 * target and then repeats two steps of Matcher: adjust finds each period's peak and solves for the
 * wavelet amplitudes that move it, judge computes the new spectrum and its misfit. A step that
 * helps is built on and lowers the ridge; one that does not is undone and raises it. The result is
 * the best state judged, which need not be the last.
 */
#include "design/matching.h"

#include <algorithm>
#include <cmath>

#include "design/number_text.h"
#include "design/scaling.h"
#include "design/spectra.h"
#include "measures/integration.h"

namespace design {
namespace {

using base::problem_of;

// The improved tapered cosine wavelet's duration g = kTaperScale (1/T)^kTaperPower s, and the
// half-width (in g) beyond which its Gaussian taper, below exp(-16), is cut.
constexpr double kTaperScale = 1.178;
// The duration grows almost in proportion to the period: 1.178 s at T = 1 s, about 0.138 s at T =
// 0.1 s.
constexpr double kTaperPower = -0.93;
constexpr double kTaperCut = 4.0;
constexpr std::size_t kLeastSamples = 8;
// The wavelets' periods go on past the range's long end to this multiple of it.
constexpr double kControlBeyond = 1.5;

// One wavelet's samples from `first` on.
struct Wavelet {
  // values[k] belongs to the record's sample first + k. Without values the wavelet changes
  // nothing.
  std::size_t first = 0;
  std::vector<double> values;
};

// Places the wavelet so that the oscillator's response to it peaks near sample peak_at: its centre
// lies `lead` seconds earlier. For h = 0.05, T = 1 s, dt = 0.01 s and peak_at = 1000, lead is
// 0.242 s, the centre 9.758 s and the taper reaches 4.712 s to each side, so samples 505 to 1446
// are filled if the record is that long. h must lie strictly between 0 and 1, as both h and the
// root are divided by.
Wavelet wavelet_at(double dt, std::size_t n, double h, double period, std::size_t peak_at) {
  const double w = circular_frequency(period);
  const double damped = w * std::sqrt(1 - h * h);
  const double lead = std::atan(std::sqrt(1 - h * h) / h) / damped;
  const double g = kTaperScale * std::pow(1 / period, kTaperPower);
  const double centre = static_cast<double>(peak_at) * dt - lead;
  const double from = std::max(0.0, std::ceil((centre - kTaperCut * g) / dt));
  const double to = std::min(static_cast<double>(n - 1), std::floor((centre + kTaperCut * g) / dt));
  Wavelet out;
  // Compared while still doubles, before the casts to an unsigned index.
  if (to < from) return out;
  out.first = static_cast<std::size_t>(from);
  for (std::size_t k = out.first; k <= static_cast<std::size_t>(to); ++k) {
    const double s = static_cast<double>(k) * dt - centre;
    out.values.push_back(std::cos(damped * s) * std::exp(-(s / g) * (s / g)));
  }
  return out;
}

// Solves a x = b (n x n, row-major) by elimination with partial pivoting; false when singular.
bool solve(std::vector<double> a, std::vector<double>& b, std::size_t n) {
  // `a` is a copy used as working space; b is overwritten, first with the reduced right side, then
  // with the solution.
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < n; ++r) {
      if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
    }
    // Written as a negation so that a NaN pivot is refused too. Only an exact zero counts as
    // singular here; nearly singular systems are left to the ridge.
    if (!(std::abs(a[pivot * n + col]) > 0)) return false;
    if (pivot != col) {
      for (std::size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
      std::swap(b[col], b[pivot]);
    }
    for (std::size_t r = col + 1; r < n; ++r) {
      const double f = a[r * n + col] / a[col * n + col];
      if (f == 0) continue;
      for (std::size_t c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
      b[r] -= f * b[col];
    }
  }
  // Back substitution from the last row up, since row r needs the unknowns after it. The test
  // comes before the decrement, so the unsigned index stops after 0.
  for (std::size_t r = n; r-- > 0;) {
    double s = b[r];
    for (std::size_t c = r + 1; c < n; ++c) s -= a[r * n + c] * b[c];
    b[r] = s / a[r * n + r];
  }
  return true;
}

// The amplitudes b minimising |C b - r|^2 + l |b|^2, l = ridge times the mean of C^T C's
// diagonal: wavelets of neighbouring periods that peak together are nearly one, and C then nearly
// singular; the ridge shares the change between them instead of setting them against each other.
// It is set as in Levenberg and Marquardt's method: raised after a step that made the misfit
// worse (which is then taken back), lowered after one that made it better.
constexpr double kFirstRidge = 1e-3;
// From 1e-3, three good steps in a row reach this floor and four bad ones the ceiling of 10;
// beyond them the ridge stays put.
constexpr double kLeastRidge = 1e-6;
constexpr double kLargestRidge = 10;
constexpr double kRidgeStep = 10;

// Forms the normal equations C^T C and C^T r and solves them. r goes in as the wanted change and
// comes out as the amplitudes; on false it is untouched.
bool solve_regularised(const std::vector<double>& c, std::vector<double>& r, std::size_t n,
                       double ridge) {
  std::vector<double> normal(n * n, 0.0), rhs(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      double s = 0;
      for (std::size_t k = 0; k < n; ++k) s += c[k * n + i] * c[k * n + j];
      normal[i * n + j] = s;
    }
    for (std::size_t k = 0; k < n; ++k) rhs[i] += c[k * n + i] * r[k];
  }
  double trace = 0;
  for (std::size_t i = 0; i < n; ++i) trace += normal[i * n + i];
  // Scaling by the mean diagonal makes the ridge a relative number: with diagonals 1 and 3 and
  // ridge 1e-3, each gains 0.002.
  for (std::size_t i = 0; i < n; ++i) normal[i * n + i] += ridge * trace / static_cast<double>(n);
  if (!solve(std::move(normal), rhs, n)) return false;
  r = std::move(rhs);
  return true;
}

// The samples stay doubles but hold values a float can hold, so storing them as floats later loses
// nothing and the motion judged is the motion stored.
void round_to_float(std::vector<double>& samples) {
  for (double& a : samples) a = static_cast<double>(static_cast<float>(a));
}

// The correction c0 + c1 t/t_end that makes the final velocity and displacement 0.
void zero_the_end(std::vector<double>& samples, double dt) {
  // Needs at least two samples, as the ramp divides by n - 1.
  const std::size_t n = samples.size();
  std::vector<double> flat(n, 1.0), ramp(n);
  for (std::size_t k = 0; k < n; ++k) ramp[k] = static_cast<double>(k) / static_cast<double>(n - 1);
  // Integrates from a fresh Motion to the last sample and returns the final velocity and
  // displacement.
  const auto end = [dt](std::span<const double> a) {
    measures::Motion m;
    for (std::size_t k = 1; k < a.size(); ++k) m = measures::next_motion(m, a[k - 1], a[k], dt);
    return std::pair{m.v, m.u};
  };
  const auto [v, u] = end(samples);
  const auto [v0, u0] = end(flat);
  const auto [v1, u1] = end(ramp);
  // The end values of a sum are the sum of the end values, so c0 v0 + c1 v1 = -v and c0 u0 + c1 u1
  // = -u, solved by Cramer's rule. Over 1 s, integrated exactly, v0 = 1, u0 = 1/2, v1 = 1/2 and u1
  // = 1/6; an end of v = 1, u = 0 then gives c0 = 2 and c1 = -6.
  const double det = v0 * u1 - v1 * u0;
  const double c0 = (-v * u1 + v1 * u) / det;
  const double c1 = (-u * v0 + u0 * v) / det;
  for (std::size_t k = 0; k < n; ++k) samples[k] += c0 + c1 * ramp[k];
}

struct Judged {
  std::vector<double> spectrum, misfit;
  double max = 0, mean = 0;
  double rms = 0;  // root mean square misfit: whether a step is built on
  bool drift_ok = false;
};

// Holds the record being changed. judge looks at the periods asked for, adjust at these and the
// control periods past them. The options are kept by reference and must outlive the object.
class Matcher {
 public:
  Matcher(double dt, std::vector<std::vector<double>> acc, std::vector<double> target,
          const Target& full, const MatchOptions& options)
      : dt_(dt), acc_(std::move(acc)), target_(std::move(target)), options_(options) {
    control_periods_ = options.periods;
    control_target_ = target_;
    // Control periods past the range's long end: the response there, left alone, would feed
    // the range's end. Where the target stops, it goes on as T^-2 from its last value.
    const double last = options.periods.back();
    // The grid's last ratio is carried on, so the last period must be above the one before it for
    // t to grow. With 4 s and 5 s at the end the ratio is 1.25: 6.25 s is added, 7.81 s is past
    // 7.5 s. A target of 0.2 that stops at 5 s continues there as 0.128.
    const double step = options.periods[options.periods.size() - 1] /
                        options.periods[options.periods.size() - 2];
    for (double t = last * step; t <= kControlBeyond * last; t *= step) {
      const base::Result<double> value = target_value(full, t);
      control_periods_.push_back(t);
      control_target_.push_back(value ? *value : target_.back() * (last / t) * (last / t));
    }
  }

  base::Result<Judged> judge() const {
    Judged j;
    // A pair is judged by its RotD100 spectrum, a single component by its own.
    if (acc_.size() == 2) {
      base::Result<std::vector<double>> rotd = rotd100_psa(
          dt_, acc_[0], acc_[1], options_.damping, options_.periods, options_.threads);
      if (!rotd) return std::move(rotd).problem();
      j.spectrum = std::move(*rotd);
    } else {
      j.spectrum = component_psa({dt_, acc_[0]}, options_.damping, options_.periods,
                                 options_.threads);
    }
    for (std::size_t i = 0; i < j.spectrum.size(); ++i) {
      j.misfit.push_back(j.spectrum[i] / target_[i] - 1);
      j.max = std::max(j.max, std::abs(j.misfit.back()));
      j.mean += std::abs(j.misfit.back());
      j.rms += j.misfit.back() * j.misfit.back();
    }
    j.mean /= static_cast<double>(j.spectrum.size());
    j.rms = std::sqrt(j.rms / static_cast<double>(j.spectrum.size()));
    j.drift_ok = true;
    // One drifting component fails the whole state. Only ratios of end to peak are read, in which
    // the unit cancels.
    for (const std::vector<double>& a : acc_) {
      const MotionMeasures m = motion_measures(a, dt_, 0);
      j.drift_ok = j.drift_ok && m.velocity_drift <= kDriftLimit &&
                   m.displacement_drift <= kDriftLimit;
    }
    return j;
  }

  // One iteration: the wavelets that move every period's peak to its target, under `ridge`.
  void adjust(double ridge) {
    const std::vector<double>& periods = control_periods_;
    const std::size_t n = periods.size(), samples = acc_[0].size();
    const double h = options_.damping;
    const std::span<const double> second =
        acc_.size() == 2 ? std::span<const double>(acc_[1]) : std::span<const double>();
    std::vector<OscillatorPeak> peaks(n);
    std::vector<Wavelet> wavelets(n);
    std::vector<double> change(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Peaks are found afresh in each iteration, because the wavelets added before may have moved
      // them in time or direction.
      peaks[i] = displacement_peak(dt_, acc_[0], second, h, periods[i]);
      wavelets[i] = wavelet_at(dt_, samples, h, periods[i], peaks[i].at);
      const double w = circular_frequency(periods[i]);
      // Dividing by w squared turns the target's pseudo-acceleration into a displacement: 4 at T =
      // 1 s is 4 / 39.48 = 0.1013, so a peak of 0.09 needs a change of 0.0113.
      change[i] = control_target_[i] / (w * w) - peaks[i].value;
    }
    std::vector<double> c(n * n, 0.0);
    // c[i][j] is what a unit wavelet j adds to the displacement of oscillator i at the moment of
    // its peak, along that peak's direction. The last factor is the cosine of the angle between
    // the two peaks' directions: 1 when they agree, 0.5 at 60 degrees, 0 at right angles.
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<double> weights = displacement_weights(dt_, h, periods[i], peaks[i].at);
      for (std::size_t j = 0; j < n; ++j) {
        const Wavelet& f = wavelets[j];
        double sum = 0;
        // Samples after the peak cannot affect it, so the sum stops there.
        for (std::size_t k = 0; k < f.values.size() && f.first + k <= peaks[i].at; ++k) {
          sum += weights[f.first + k] * f.values[k];
        }
        c[i * n + j] =
            sum * (peaks[i].cos * peaks[j].cos + peaks[i].sin * peaks[j].sin);
      }
    }
    // Each equation over its own diagonal: the displacements of long and short periods differ
    // by orders of magnitude, the ridge must weigh them alike.
    for (std::size_t i = 0; i < n; ++i) {
      // A copy, because the loop overwrites the diagonal itself. Both sides are divided, so the
      // unknowns remain plain wavelet amplitudes: a row 2, 1 with change 0.04 becomes 1, 0.5 with
      // 0.02.
      const double d = c[i * n + i];
      if (!(std::abs(d) > 0)) continue;
      for (std::size_t j = 0; j < n; ++j) c[i * n + j] /= d;
      change[i] /= d;
    }
    // On failure the record stays as it was; match_record then sees no gain and raises the ridge.
    if (!solve_regularised(c, change, n, ridge)) return;
    for (std::size_t j = 0; j < n; ++j) {
      const Wavelet& f = wavelets[j];
      const double direction[2] = {peaks[j].cos, peaks[j].sin};
      for (std::size_t comp = 0; comp < acc_.size(); ++comp) {
        // From here `change` holds amplitudes. Each is split along its peak's direction: 0.02 at
        // 60 degrees adds 0.01 to the first component and 0.0173 to the second.
        const double amplitude = change[j] * direction[comp];
        for (std::size_t k = 0; k < f.values.size(); ++k) acc_[comp][f.first + k] += amplitude * f.values[k];
      }
    }
    // The wavelets leave some velocity and displacement at the end, so the correction follows
    // them; rounding comes last, so that the floats are what judge sees.
    for (std::vector<double>& a : acc_) {
      zero_the_end(a, dt_);
      round_to_float(a);
    }
  }

  // Refers to the live record, which the next adjust changes; a caller that wants to keep a state
  // copies it.
  const std::vector<std::vector<double>>& acc() const { return acc_; }
  void restart_from(const std::vector<std::vector<double>>& acc) { acc_ = acc; }

 private:
  double dt_;
  std::vector<std::vector<double>> acc_;
  std::vector<double> target_;
  std::vector<double> control_periods_, control_target_;
  const MatchOptions& options_;
};

// Ranks a state without drift above any with it, then by the largest misfit, then by the mean:
// 0.08 without drift beats 0.03 with it. Equal states are not better, so the earlier one stays.
bool better(const Judged& a, const Judged& b) {
  if (a.drift_ok != b.drift_ok) return a.drift_ok;
  return a.max < b.max || (a.max == b.max && a.mean < b.mean);
}

// Refuses what the later steps cannot compute with. The comparisons are negated so that a NaN
// fails them as well.
base::Status check_inputs(double dt, std::span<const double> samples,
                             std::optional<std::span<const double>> pair, const Target& target,
                             const MatchOptions& options) {
  if (!(std::isfinite(dt) && dt > 0)) {
    return problem_of("step " + double_text(dt) + " is not a number above 0");
  }
  if (samples.size() < kLeastSamples) {
    return problem_of("the record has " + std::to_string(samples.size()) + " samples",
                      "matching needs at least " + std::to_string(kLeastSamples));
  }
  if (pair && pair->size() != samples.size()) {
    return problem_of("the pair's components have " + std::to_string(samples.size()) + " and " +
                      std::to_string(pair->size()) + " samples", "give two of one length");
  }
  for (const double a : samples) {
    if (!std::isfinite(a)) return problem_of("the record holds a sample that is not a number");
  }
  // Matcher's constructor takes the ratio of the last two periods.
  if (options.periods.size() < 2) return problem_of("the grid has fewer than 2 periods");
  for (const double t : options.periods) {
    if (base::Result<double> v = target_value(target, t); !v) return std::move(v).problem();
    if (!(t > 0)) return problem_of("period " + double_text(t) + " is not above 0");
  }
  if (!(options.damping > 0 && options.damping < 1)) {
    return problem_of("damping " + double_text(options.damping) + " is outside 0 < h < 1");
  }
  if (!(options.tolerance > 0) || !(options.mean_tolerance > 0)) {
    return problem_of("the tolerances must be above 0");
  }
  return {};
}

}  // namespace

MotionMeasures motion_measures(std::span<const double> samples, double dt,
                               double metres_per_second_squared) {
  MotionMeasures m;
  m.intensity = measures::intensity_measures(samples, dt, metres_per_second_squared);
  // A motion whose peak is 0 counts as having no drift. A final velocity of -0.002 with a peak of
  // 0.4 gives 0.005.
  const auto relative = [](double end, double peak) { return peak > 0 ? std::abs(end) / peak : 0; };
  m.velocity_drift = relative(m.intensity.final_velocity, m.intensity.pgv);
  m.displacement_drift = relative(m.intensity.final_displacement, m.intensity.pgd);
  return m;
}

base::Result<MatchResult> match_record(double dt, std::span<const double> samples,
                                          std::optional<std::span<const double>> pair,
                                          const Target& target, const MatchOptions& options) {
  if (base::Status checked = check_inputs(dt, samples, pair, target, options); !checked) {
    return checked.problem();
  }
  MatchResult out;
  out.periods = options.periods;
  // Taken without a test, because check_inputs has asked the target for each of these periods.
  out.target = *target_values(target, options.periods);
  std::vector<std::vector<double>> acc{std::vector<double>(samples.begin(), samples.end())};
  if (pair) acc.emplace_back(pair->begin(), pair->end());
  for (const std::vector<double>& a : acc) {
    out.before.push_back(motion_measures(a, dt, options.metres_per_second_squared));
  }

  // Start from the record scaled to the target (its least-squares factor), its end at rest.
  {
    Matcher unscaled(dt, acc, out.target, target, options);
    base::Result<Judged> first = unscaled.judge();
    if (!first) return std::move(first).problem();
    for (std::size_t i = 0; i < first->spectrum.size(); ++i) {
      // No factor could scale a response of 0 to the target.
      if (!(first->spectrum[i] > 0)) {
        return problem_of("the record has no response at T = " + double_text(out.periods[i]) + " s");
      }
    }
    const double f = least_squares_factor(first->spectrum, out.target);
    for (std::vector<double>& a : acc) {
      for (double& x : a) x *= f;
      zero_the_end(a, dt);
      round_to_float(a);
    }
  }
  Matcher matcher(dt, std::move(acc), out.target, target, options);
  base::Result<Judged> judged = matcher.judge();
  if (!judged) return std::move(judged).problem();
  // `best` is what will be returned, `current` what the next step builds on. They can part, since
  // a step may lower the rms and still rank below the best.
  Judged best = *judged, current = *judged;
  std::vector<std::vector<double>> best_acc = matcher.acc(), current_acc = best_acc;
  double ridge = kFirstRidge;
  const auto within = [&options](const Judged& j) {
    return j.max <= options.tolerance && j.mean <= options.mean_tolerance && j.drift_ok;
  };
  while (!within(*judged) && out.iterations < options.max_iterations) {
    matcher.adjust(ridge);
    ++out.iterations;
    judged = matcher.judge();
    if (!judged) return std::move(judged).problem();
    // A gain in either the rms or the largest misfit is enough to go on from; no change counts as
    // worse.
    const bool worse = !(judged->rms < current.rms || judged->max < current.max);
    ridge = worse ? std::min(kLargestRidge, ridge * kRidgeStep)
                  : std::max(kLeastRidge, ridge / kRidgeStep);
    // Comes before the undoing below: a step that removes the drift can rank best and still be
    // taken back.
    if (better(*judged, best)) {
      best = *judged;
      best_acc = matcher.acc();
      out.best_iteration = out.iterations;
    }
    if (worse) {
      matcher.restart_from(current_acc);  // a worse step is not built on: again, smaller
      // Keeps the loop's test in line with the record just restored. The undone step still counts
      // as an iteration.
      judged = current;
    } else {
      current = *judged;
      current_acc = matcher.acc();
    }
  }
  out.acc = std::move(best_acc);
  out.spectrum = std::move(best.spectrum);
  out.misfit = std::move(best.misfit);
  out.misfit_max = best.max;
  out.misfit_mean = best.mean;
  // Tests the state returned, not the last one tried.
  out.converged = within(best);
  for (const std::vector<double>& a : out.acc) {
    out.after.push_back(motion_measures(a, dt, options.metres_per_second_squared));
  }
  return out;
}

}  // namespace design
