#include "processing/process.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "measures/integration.h"
#include "processing/butterworth.h"
#include "processing/corners.h"

namespace processing {
namespace {

using formats::problem_of;

// A number of samples within this relative distance above a whole number is that number: a step
// read as a float (a record's) is off its decimal by up to 6e-8 of itself.
constexpr double kWholeSampleTolerance = 1e-6;

// The shortest decimal text that reads back as `value` (locale-free).
std::string number(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The samples of the pre-event window of `seconds` at the step `dt`: those before its end, within
// rounding.
std::size_t window_samples(double seconds, double dt) {
  return static_cast<std::size_t>(std::floor(seconds / dt + 1e-9));
}

// Removes the mean of the first `count` samples of `a` from all of them; returns it.
double remove_mean(std::span<double> a, std::size_t count) {
  double total = 0;
  for (std::size_t k = 0; k < count; ++k) total += a[k];
  const double mean = total / static_cast<double>(count);
  for (double& value : a) value -= mean;
  return mean;
}

// Removes the least-squares line c + s·t (t = k·dt) from `a`; stores c and s.
void remove_trend(std::span<double> a, double dt, double& intercept, double& slope) {
  const double n = static_cast<double>(a.size());
  const double middle = (n - 1) / 2;  // of k
  double mean = 0, moment = 0, spread = 0;
  for (std::size_t k = 0; k < a.size(); ++k) mean += a[k];
  mean /= n;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const double d = static_cast<double>(k) - middle;
    moment += d * (a[k] - mean);
    spread += d * d;
  }
  const double per_sample = spread > 0 ? moment / spread : 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    a[k] -= mean + per_sample * (static_cast<double>(k) - middle);
  }
  intercept = mean - per_sample * middle;
  slope = per_sample / dt;
}

// Multiplies `count` samples at each end of `a` by the rising half of a Hann window.
void taper_ends(std::span<double> a, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const double w =
        0.5 * (1 - std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(count)));
    a[k] *= w;
    a[a.size() - 1 - k] *= w;
  }
}

double peak(std::span<const double> x) {
  double m = 0;
  for (double value : x) m = std::max(m, std::fabs(value));
  return m;
}

double final_fraction(std::span<const double> x) {
  const double m = peak(x);
  return m > 0 ? std::fabs(x.back()) / m : 0;
}

// Solves the least-squares problem min |A·c − y| for the `columns` columns of A (column-major,
// rows × columns in `a`) by Householder reflections; `a` and `y` are overwritten.
std::vector<double> least_squares(std::vector<double>& a, std::size_t rows, std::size_t columns,
                                  std::vector<double>& y) {
  for (std::size_t j = 0; j < columns; ++j) {
    double* col = a.data() + j * rows;
    double norm = 0;
    for (std::size_t i = j; i < rows; ++i) norm += col[i] * col[i];
    norm = std::sqrt(norm);
    if (norm == 0) continue;
    const double alpha = col[j] > 0 ? -norm : norm;
    const double lead = col[j];
    col[j] -= alpha;  // v = x − alpha·e_j, kept in place
    const double vv = norm * norm - lead * lead + col[j] * col[j];
    auto reflect = [&](double* target) {
      double d = 0;
      for (std::size_t i = j; i < rows; ++i) d += col[i] * target[i];
      const double f = 2 * d / vv;
      for (std::size_t i = j; i < rows; ++i) target[i] -= f * col[i];
    };
    for (std::size_t l = j + 1; l < columns; ++l) reflect(a.data() + l * rows);
    reflect(y.data());
    for (std::size_t i = j + 1; i < rows; ++i) col[i] = 0;
    col[j] = alpha;  // R's diagonal
  }
  std::vector<double> c(columns, 0.0);
  for (std::size_t j = columns; j-- > 0;) {
    const double diagonal = a[j * rows + j];
    if (diagonal == 0) continue;
    double value = y[j];
    for (std::size_t l = j + 1; l < columns; ++l) value -= a[l * rows + j] * c[l];
    c[j] = value / diagonal;
  }
  return c;
}

// Takes the second derivative of the baseline `c` (t in s) from `acc` at t = k·dt.
void remove_baseline_curvature(std::span<double> acc, double dt,
                               const std::array<double, kBaselineTerms>& c) {
  for (std::size_t k = 0; k < acc.size(); ++k) {
    const double t = static_cast<double>(k) * dt;
    double curvature = 0, power = 1;  // t^(p − 2)
    for (std::size_t i = 0; i < kBaselineTerms; ++i) {
      const double p = static_cast<double>(i + 2);
      curvature += p * (p - 1) * c[i] * power;
      power *= t;
    }
    acc[k] -= curvature;
  }
}

// Removes the mean (of the pre-event window, else of the whole record) and, when asked, the
// least-squares line from `a`, noting both in `p`; returns the pre-event window's samples.
std::size_t remove_offsets(std::span<double> a, double dt, const Options& o, Provenance& p) {
  const std::size_t n = a.size();
  const std::size_t noise = o.pre_event ? std::min(window_samples(*o.pre_event, dt), n) : 0;
  p.mean_of_pre_event = noise > 0;
  p.mean = remove_mean(a, noise > 0 ? noise : n);
  if (o.detrend) remove_trend(a, dt, p.trend_intercept, p.trend_slope);
  return noise;
}

formats::Status check_corner(const char* which, double corner, double nyquist) {
  if (!std::isfinite(corner) || !(corner > 0) || !(corner < nyquist)) {
    return problem_of(std::string("the ") + which + " corner " + number(corner) +
                      " Hz is not between 0 and the Nyquist frequency " + number(nyquist) + " Hz");
  }
  return {};
}

}  // namespace

std::size_t pad_samples(const Options& options, double highpass, double dt) {
  const double seconds = options.pad ? *options.pad : kPadPerOrder * options.order / highpass;
  return static_cast<std::size_t>(std::ceil(seconds / dt * (1 - kWholeSampleTolerance)));
}

std::array<double, kBaselineTerms> fit_baseline(std::span<const double> y, double dt) {
  std::array<double, kBaselineTerms> c{};
  if (y.size() < 2) return c;
  // The fit runs on x = t/T in [0, 1] (T the last time), where the powers are of one size.
  const std::size_t rows = y.size();
  const double last = static_cast<double>(rows - 1);
  std::vector<double> a(rows * kBaselineTerms);
  for (std::size_t k = 0; k < rows; ++k) {
    const double x = static_cast<double>(k) / last;
    double power = x * x;
    for (std::size_t i = 0; i < kBaselineTerms; ++i, power *= x) a[i * rows + k] = power;
  }
  std::vector<double> target(y.begin(), y.end());
  const std::vector<double> scaled = least_squares(a, rows, kBaselineTerms, target);
  const double duration = last * dt;
  for (std::size_t i = 0; i < kBaselineTerms; ++i) {
    c[i] = scaled[i] / std::pow(duration, static_cast<double>(i + 2));
  }
  return c;
}

formats::Status check_options(const Options& o, double dt, std::size_t samples) {
  if (!std::isfinite(dt) || !(dt > 0)) return problem_of("the step " + number(dt) + " s is not above 0");
  if (samples < 2) return problem_of("a record of " + std::to_string(samples) + " samples cannot be processed");
  if (o.order < 1 || o.order > kHighestOrder) {
    return problem_of("the filter's order " + std::to_string(o.order) + " is not 1 to " +
                      std::to_string(kHighestOrder));
  }
  if (!(o.taper >= 0 && o.taper <= kHighestTaper)) {
    return problem_of("the taper " + number(o.taper) + " is not a fraction 0 to 0.5 of the length");
  }
  if (o.pad && !(std::isfinite(*o.pad) && *o.pad >= 0)) {
    return problem_of("the pad " + number(*o.pad) + " s is not 0 or more");
  }
  const double duration = static_cast<double>(samples) * dt;
  if (o.pre_event && !(*o.pre_event > 0 && *o.pre_event < duration)) {
    return problem_of("the pre-event window " + number(*o.pre_event) +
                      " s is not within the record's " + number(duration) + " s");
  }
  if ((!o.highpass || !o.lowpass) && !o.pre_event) {
    return problem_of(
        std::string("no ") + (!o.highpass && !o.lowpass ? "corners were" : !o.highpass ? "high-pass corner was" : "low-pass corner was") +
            " given, and without a pre-event noise window they cannot be chosen",
        "give the high-pass and low-pass corners (Hz), or the seconds of noise before the event");
  }
  const double nyquist = 1 / (2 * dt);
  if (o.highpass) {
    if (formats::Status s = check_corner("high-pass", *o.highpass, nyquist); !s) return s;
  }
  if (o.lowpass) {
    if (formats::Status s = check_corner("low-pass", *o.lowpass, nyquist); !s) return s;
  }
  if (o.highpass && o.lowpass && !(*o.highpass < *o.lowpass)) {
    return problem_of("the high-pass corner " + number(*o.highpass) +
                      " Hz is not below the low-pass corner " + number(*o.lowpass) + " Hz");
  }
  return {};
}

formats::Result<Options> record_corners(std::span<const std::span<const double>> components,
                                        double dt, const Options& o) {
  for (std::span<const double> component : components) {
    if (formats::Status s = check_options(o, dt, component.size()); !s) return std::move(s).problem();
  }
  if (o.highpass && o.lowpass) return o;
  Options out = o;
  std::optional<Corners> band;
  for (std::span<const double> component : components) {
    std::vector<double> a(component.begin(), component.end());
    Provenance ignored;
    const std::size_t noise = remove_offsets(a, dt, o, ignored);
    formats::Result<Corners> chosen = choose_corners(a, dt, noise);
    if (!chosen) return std::move(chosen).problem();
    if (!band) band = *chosen;
    band->highpass = std::max(band->highpass, chosen->highpass);
    band->lowpass = std::min(band->lowpass, chosen->lowpass);
  }
  if (!band) return o;
  if (!out.highpass) out.highpass = band->highpass;
  if (!out.lowpass) out.lowpass = band->lowpass;
  if (!(*out.highpass < *out.lowpass)) {
    return problem_of("the corners chosen from the noise leave no band: high-pass " +
                          number(*out.highpass) + " Hz, low-pass " + number(*out.lowpass) + " Hz",
                      "give both corners");
  }
  out.corners_chosen = true;
  return out;
}

formats::Result<Processed> process(std::span<const double> acceleration, double dt,
                                   const Options& o) {
  if (formats::Status s = check_options(o, dt, acceleration.size()); !s) return std::move(s).problem();
  for (double value : acceleration) {
    if (!std::isfinite(value)) return problem_of("a sample is not a finite number");
  }
  Processed out;
  out.dt = dt;
  Provenance& p = out.provenance;
  std::vector<double> a(acceleration.begin(), acceleration.end());
  const std::size_t n = a.size();

  const std::size_t noise = remove_offsets(a, dt, o, p);

  p.highpass = o.highpass.value_or(0);
  p.lowpass = o.lowpass.value_or(0);
  p.corners_chosen = o.corners_chosen;
  if (!o.highpass || !o.lowpass) {
    formats::Result<Corners> chosen = choose_corners(a, dt, noise);
    if (!chosen) return std::move(chosen).problem();
    if (!o.highpass) p.highpass = chosen->highpass;
    if (!o.lowpass) p.lowpass = chosen->lowpass;
    p.corners_chosen = true;
    if (!(p.highpass < p.lowpass)) {
      return problem_of("the corners chosen from the noise leave no band below the low-pass corner " +
                        number(p.lowpass) + " Hz", "give both corners");
    }
  }

  p.taper = o.taper;
  p.taper_samples = std::min(static_cast<std::size_t>(std::lround(o.taper * static_cast<double>(n))), n / 2);
  taper_ends(a, p.taper_samples);

  p.order = o.order;
  p.causal = o.causal;
  p.pad_samples = pad_samples(o, p.highpass, dt);
  p.pads_kept = o.keep_pads;
  std::vector<double> padded(n + 2 * p.pad_samples, 0.0);
  std::copy(a.begin(), a.end(), padded.begin() + static_cast<std::ptrdiff_t>(p.pad_samples));

  std::vector<Section> sections = butterworth(Pass::high, o.order, p.highpass, dt);
  const std::vector<Section> low = butterworth(Pass::low, o.order, p.lowpass, dt);
  sections.insert(sections.end(), low.begin(), low.end());
  filter_forward(sections, padded);
  if (!o.causal) filter_backward(sections, padded);

  if (o.keep_pads) {
    out.acc = std::move(padded);
  } else {
    const auto first = padded.begin() + static_cast<std::ptrdiff_t>(p.pad_samples);
    out.acc.assign(first, first + static_cast<std::ptrdiff_t>(n));
  }
  out.vel.resize(out.acc.size());
  out.disp.resize(out.acc.size());
  measures::integrate_from_rest(out.acc, dt, out.vel, out.disp);
  if (o.baseline == Baseline::poly6) {
    p.baseline = fit_baseline(out.disp, dt);
    remove_baseline_curvature(out.acc, dt, *p.baseline);
    measures::integrate_from_rest(out.acc, dt, out.vel, out.disp);
  }
  p.lowest_usable_frequency = kUsableAboveCorner * p.highpass;
  p.final_velocity_fraction = final_fraction(out.vel);
  p.final_displacement_fraction = final_fraction(out.disp);
  return out;
}

}  // namespace processing
