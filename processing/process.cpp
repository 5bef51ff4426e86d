#include "processing/process.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "processing/butterworth.h"
#include "processing/columns.h"
#include "processing/corners.h"

namespace processing {
namespace {

using base::problem_of;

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

// The steps run over up to kLanes components at once (Columns, butterworth.h), inlined into the
// few functions compiled for the widest vectors the processor has (gnu::target_clones), which
// alone take and give no vector by value: a vector of four doubles passes differently with and
// without AVX.
#define STEP [[gnu::always_inline]] inline

// |x| lane by lane.
STEP Lanes magnitude(Lanes x) { return x < 0 ? -x : x; }

// What remove_offsets removed from each signal: the mean (a), then the line c + s·t of what the
// mean left.
struct Offsets {
  Lanes mean = {}, intercept = {}, slope = {};
};

// Removes from each signal of `a` the mean of its first `count` samples and, when `detrend`, the
// least-squares line c + s·t (t = k·dt) of what that leaves, in one pass for the sums and one
// for the subtraction.
STEP Offsets remove_offsets(const Columns& a, std::size_t count, bool detrend, double dt) {
  const double n = static_cast<double>(a.size());
  const double middle = (n - 1) / 2;  // of k
  Lanes window = {}, total = {}, moment = {};
  double spread = 0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const Lanes value = a.load(k);
    const double d = static_cast<double>(k) - middle;
    if (k < count) window += value;
    total += value;
    moment += d * value;  // Σ (k − middle) = 0: the mean drops out
    spread += d * d;
  }
  Offsets o;
  o.mean = window / static_cast<double>(count);
  const Lanes per_sample = detrend && spread > 0 ? moment / spread : Lanes{};
  const Lanes centre = detrend ? total / n : o.mean;  // the line's value at the middle
  for (std::size_t k = 0; k < a.size(); ++k) {
    a.store(k, a.load(k) - (centre + per_sample * (static_cast<double>(k) - middle)));
  }
  if (detrend) {
    o.intercept = centre - o.mean - per_sample * middle;
    o.slope = per_sample / dt;
  }
  return o;
}

// Multiplies `count` samples at each end of `a` by the rising half of a Hann window.
STEP void taper_ends(const Columns& a, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const double w =
        0.5 * (1 - std::cos(std::numbers::pi * static_cast<double>(k) / static_cast<double>(count)));
    const std::size_t end = a.size() - 1 - k;
    a.store(k, a.load(k) * w);
    a.store(end, a.load(end) * w);
  }
}

// The largest |velocity| and |displacement| of each signal.
struct Peaks {
  Lanes velocity = {}, displacement = {};
};

// The velocity and displacement of each signal of `acc`, from rest (measures/integration.h);
// returns their peaks.
STEP Peaks integrate(const Columns& acc, double dt, const Columns& velocity,
                     const Columns& displacement) {
  Lanes v = {}, u = {}, a0 = acc.load(0);
  Peaks peaks;
  velocity.store(0, v);
  displacement.store(0, u);
  for (std::size_t k = 1; k < acc.size(); ++k) {
    const Lanes a1 = acc.load(k);
    u = u + v * dt + (2 * a0 + a1) * dt * dt / 6;
    v = v + (a0 + a1) * dt / 2;
    velocity.store(k, v);
    displacement.store(k, u);
    const Lanes mv = magnitude(v), mu = magnitude(u);
    peaks.velocity = peaks.velocity > mv ? peaks.velocity : mv;
    peaks.displacement = peaks.displacement > mu ? peaks.displacement : mu;
    a0 = a1;
  }
  return peaks;
}

// |x at the end| / peak of each signal (0 for one without motion).
STEP Lanes final_fraction(const Columns& x, Lanes peak) {
  const Lanes last = magnitude(x.load(x.size() - 1));
  return peak > 0 ? last / (peak > 0 ? peak : 1) : Lanes{};
}

// The baseline's fit runs on x = k/(n − 1) in [0, 1], where the powers x², …, x⁶ are of one size.
struct Terms {  // one value of each term per lane (not a std::array, which would drop the alignment)
  Lanes term[kBaselineTerms] = {};
  Lanes& operator[](std::size_t i) { return term[i]; }
  const Lanes& operator[](std::size_t i) const { return term[i]; }
};
using Gram = std::array<std::array<long double, kBaselineTerms>, kBaselineTerms>;

// Σ x^p over the samples for p = 4 … 12: the Gram matrix of the terms, G[i][j] = Σ x^(i+j+4).
STEP Gram term_products(std::size_t n) {
  // Four samples at a time, one in each lane.
  Lanes sums[2 * kBaselineTerms - 1] = {};
  const double step = 1 / static_cast<double>(n - 1);
  std::size_t k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    const double at = static_cast<double>(k);
    const Lanes x = Lanes{at, at + 1, at + 2, at + 3} * step;
    const Lanes x2 = x * x;
    Lanes power = x2 * x2;
    for (Lanes& sum : sums) {
      sum += power;
      power *= x;
    }
  }
  for (; k < n; ++k) {
    const double x = static_cast<double>(k) * step;
    const double x2 = x * x;
    double power = x2 * x2;
    for (Lanes& sum : sums) {
      sum[0] += power;
      power *= x;
    }
  }
  long double total[2 * kBaselineTerms - 1];
  for (std::size_t p = 0; p < 2 * kBaselineTerms - 1; ++p) {
    total[p] = static_cast<long double>(sums[p][0]) + sums[p][1] + sums[p][2] + sums[p][3];
  }
  Gram g;
  for (std::size_t i = 0; i < kBaselineTerms; ++i) {
    for (std::size_t j = 0; j < kBaselineTerms; ++j) g[i][j] = total[i + j];
  }
  return g;
}

// Σ r_k·x^(i+2) for each term i, signal by signal: r_k = y_k − Σ c_i·x^(i+2), the residual of the
// coefficients `c` (on x).
STEP Terms residual_products(const Columns& y, const Terms& c) {
  Terms sums{};
  const double step = 1 / static_cast<double>(y.size() - 1);
  for (std::size_t k = 0; k < y.size(); ++k) {
    const double x = static_cast<double>(k) * step;
    const double x2 = x * x;
    const Lanes r = y.load(k) - x2 * (c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4]))));
    double power = x2;
    for (std::size_t i = 0; i < kBaselineTerms; ++i) {
      sums[i] += r * power;
      power *= x;
    }
  }
  return sums;
}

// Solves G·d = b for lane `lane` of b by Cholesky's factorisation (G symmetric positive
// definite), in long double; stores d in that lane of `d`.
void solve(Gram g, const Terms& b, std::size_t lane, Terms& d) {
  constexpr std::size_t m = kBaselineTerms;
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t l = 0; l < j; ++l) g[j][j] -= g[j][l] * g[j][l];
    if (!(g[j][j] > 0)) return;  // too few samples for the terms: no correction
    g[j][j] = std::sqrt(g[j][j]);
    for (std::size_t i = j + 1; i < m; ++i) {
      for (std::size_t l = 0; l < j; ++l) g[i][j] -= g[i][l] * g[j][l];
      g[i][j] /= g[j][j];
    }
  }
  std::array<long double, m> z{};
  for (std::size_t i = 0; i < m; ++i) {
    z[i] = b[i][lane];
    for (std::size_t l = 0; l < i; ++l) z[i] -= g[i][l] * z[l];
    z[i] /= g[i][i];
  }
  for (std::size_t i = m; i-- > 0;) {
    for (std::size_t l = i + 1; l < m; ++l) z[i] -= g[l][i] * z[l];
    z[i] /= g[i][i];
    d[i][lane] = static_cast<double>(z[i]);
  }
}

// The least-squares c2 … c6 (t in s) of each signal of `y` at t = k·dt.
STEP Terms fit_columns(const Columns& y, double dt) {
  Terms c{};
  if (y.size() < 2) return c;
  // The normal equations G·c = Σ y·x^(i+2), then one refinement by the residual's own products,
  // which leaves them (the least-squares conditions) at rounding although G is ill-conditioned.
  const Gram g = term_products(y.size());
  for (int pass = 0; pass < 2; ++pass) {
    const Terms b = residual_products(y, c);
    Terms d{};
    for (std::size_t lane = 0; lane < y.used; ++lane) solve(g, b, lane, d);
    for (std::size_t i = 0; i < kBaselineTerms; ++i) c[i] += d[i];
  }
  const double duration = static_cast<double>(y.size() - 1) * dt;
  for (std::size_t i = 0; i < kBaselineTerms; ++i) {
    c[i] /= std::pow(duration, static_cast<double>(i + 2));
  }
  return c;
}

// Takes the second derivative of each signal's baseline `c` (t in s) from `acc` at t = k·dt.
STEP void remove_baseline_curvature(const Columns& acc, double dt, const Terms& c) {
  Terms q;  // p·(p − 1)·c_p, the coefficients of t^(p − 2)
  for (std::size_t i = 0; i < kBaselineTerms; ++i) {
    const double p = static_cast<double>(i + 2);
    q[i] = p * (p - 1) * c[i];
  }
  for (std::size_t k = 0; k < acc.size(); ++k) {
    const double t = static_cast<double>(k) * dt;
    acc.store(k, acc.load(k) - (q[0] + t * (q[1] + t * (q[2] + t * (q[3] + t * q[4])))));
  }
}

// The steps of `o` after the pads over one group of components: `acc` holds each record (n
// samples) between pads of p[0].pad_samples, corrected in place; `kept` is the part of it the
// outputs keep (all, or the record), whose integrals `vel` and `disp` receive; each component's
// provenance goes to its `p`.
[[gnu::target_clones("avx2", "default")]] void correct_columns(
    const Columns& acc, const Columns& kept, const Columns& vel, const Columns& disp,
    std::size_t n, double dt, const Options& o, std::span<Provenance> p) {
  const std::size_t pad = p[0].pad_samples;
  const Columns record = acc.part(pad, n);
  const std::size_t noise = o.pre_event ? std::min(window_samples(*o.pre_event, dt), n) : 0;
  const Offsets offsets = remove_offsets(record, noise > 0 ? noise : n, o.detrend, dt);
  const std::size_t taper =
      std::min(static_cast<std::size_t>(std::lround(o.taper * static_cast<double>(n))), n / 2);
  taper_ends(record, taper);

  std::vector<Section> sections = butterworth(Pass::high, o.order, *o.highpass, dt);
  const std::vector<Section> low = butterworth(Pass::low, o.order, *o.lowpass, dt);
  sections.insert(sections.end(), low.begin(), low.end());
  filter_columns(sections, acc, o.causal);

  Peaks peaks = integrate(kept, dt, vel, disp);
  Terms baseline{};
  if (o.baseline == Baseline::poly6) {
    baseline = fit_columns(disp, dt);
    remove_baseline_curvature(kept, dt, baseline);
    peaks = integrate(kept, dt, vel, disp);
  }
  const Lanes velocity_fraction = final_fraction(vel, peaks.velocity);
  const Lanes displacement_fraction = final_fraction(disp, peaks.displacement);
  for (std::size_t lane = 0; lane < p.size(); ++lane) {
    Provenance& q = p[lane];
    q.mean_of_pre_event = noise > 0;
    q.mean = offsets.mean[lane];
    q.trend_intercept = offsets.intercept[lane];
    q.trend_slope = offsets.slope[lane];
    q.taper = o.taper;
    q.taper_samples = taper;
    if (o.baseline == Baseline::poly6) {
      std::array<double, kBaselineTerms> c;
      for (std::size_t i = 0; i < kBaselineTerms; ++i) c[i] = baseline[i][lane];
      q.baseline = c;
    }
    q.lowest_usable_frequency = kUsableAboveCorner * q.highpass;
    q.final_velocity_fraction = velocity_fraction[lane];
    q.final_displacement_fraction = displacement_fraction[lane];
  }
}

// The baseline of `y` (fit_columns) into `c`.
[[gnu::target_clones("avx2", "default")]] void fit_one(std::span<double> y, double dt,
                                                        std::array<double, kBaselineTerms>& c) {
  double* const one[] = {y.data()};
  const Terms fitted = fit_columns(Columns::of(one, y.size()), dt);
  for (std::size_t i = 0; i < kBaselineTerms; ++i) c[i] = fitted[i][0];
}

// Removes the mean of the first `noise` samples (all when 0) and, when `detrend`, the
// least-squares line from `a`, as correct_columns does.
[[gnu::target_clones("avx2", "default")]] void remove_offsets_of(std::span<double> a,
                                                               std::size_t noise, double dt,
                                                               bool detrend) {
  double* const one[] = {a.data()};
  remove_offsets(Columns::of(one, a.size()), noise > 0 ? noise : a.size(), detrend, dt);
}

#undef STEP

base::Status check_corner(const char* which, double corner, double nyquist) {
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
  std::vector<double> copy(y.begin(), y.end());
  std::array<double, kBaselineTerms> c{};
  fit_one(copy, dt, c);
  return c;
}

base::Status check_options(const Options& o, double dt, std::size_t samples) {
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
    if (base::Status s = check_corner("high-pass", *o.highpass, nyquist); !s) return s;
  }
  if (o.lowpass) {
    if (base::Status s = check_corner("low-pass", *o.lowpass, nyquist); !s) return s;
  }
  if (o.highpass && o.lowpass && !(*o.highpass < *o.lowpass)) {
    return problem_of("the high-pass corner " + number(*o.highpass) +
                      " Hz is not below the low-pass corner " + number(*o.lowpass) + " Hz");
  }
  return {};
}

base::Result<Options> record_corners(std::span<const std::span<const double>> components,
                                        double dt, const Options& o) {
  for (std::span<const double> component : components) {
    if (base::Status s = check_options(o, dt, component.size()); !s) return std::move(s).problem();
  }
  if (o.highpass && o.lowpass) return o;
  Options out = o;
  std::optional<Corners> band;
  for (std::span<const double> component : components) {
    const std::size_t n = component.size();
    const std::size_t noise = std::min(window_samples(*o.pre_event, dt), n);
    std::vector<double> a(component.begin(), component.end());
    remove_offsets_of(a, noise, dt, o.detrend);
    base::Result<Corners> chosen = choose_corners(a, dt, noise);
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

std::size_t output_samples(const Options& options, std::size_t samples, double dt) {
  return options.keep_pads ? samples + 2 * pad_samples(options, *options.highpass, dt) : samples;
}

base::Result<std::vector<Provenance>> process_record_into(
    std::span<const std::span<const double>> components, double dt, const Options& o,
    std::span<const Outputs> outputs) {
  for (std::span<const double> component : components) {
    if (base::Status s = check_options(o, dt, component.size()); !s) return std::move(s).problem();
    if (!o.highpass || !o.lowpass) return problem_of("the corners are not chosen yet (record_corners)");
    for (double value : component) {
      if (!std::isfinite(value)) return problem_of("a sample is not a finite number");
    }
  }
  std::vector<Provenance> provenance(components.size());
  // Groups of up to kLanes components of one length, side by side.
  for (std::size_t first = 0; first < components.size();) {
    const std::size_t n = components[first].size();
    std::size_t end = first + 1;
    while (end < components.size() && end - first < kLanes && components[end].size() == n) ++end;
    const std::span<Provenance> p = std::span<Provenance>(provenance).subspan(first, end - first);
    for (Provenance& q : p) {
      q.highpass = *o.highpass;
      q.lowpass = *o.lowpass;
      q.corners_chosen = o.corners_chosen;
      q.order = o.order;
      q.causal = o.causal;
      q.pad_samples = pad_samples(o, q.highpass, dt);
      q.pads_kept = o.keep_pads;
    }
    const std::size_t pad = p[0].pad_samples, padded = n + 2 * pad;
    // The padded records are the outputs' accelerations when they keep the pads.
    std::vector<std::vector<double>> own(o.keep_pads ? 0 : end - first);
    std::vector<double*> acc, vel, disp;
    for (std::size_t c = first; c < end; ++c) {
      double* a = outputs[c].acc;
      if (!o.keep_pads) {
        own[c - first].resize(padded);
        a = own[c - first].data();
      }
      std::fill(a, a + pad, 0.0);
      std::copy(components[c].begin(), components[c].end(), a + pad);
      std::fill(a + pad + n, a + padded, 0.0);
      acc.push_back(a);
      vel.push_back(outputs[c].vel);
      disp.push_back(outputs[c].disp);
    }
    const std::size_t length = o.keep_pads ? padded : n;
    const Columns kept = o.keep_pads ? Columns::of(acc, padded) : Columns::of(acc, padded).part(pad, n);
    correct_columns(Columns::of(acc, padded), kept, Columns::of(vel, length),
                    Columns::of(disp, length), n, dt, o, p);
    if (!o.keep_pads) {
      for (std::size_t c = first; c < end; ++c) {
        std::copy(acc[c - first] + pad, acc[c - first] + pad + n, outputs[c].acc);
      }
    }
    first = end;
  }
  return provenance;
}

base::Result<std::vector<Processed>> process_record(
    std::span<const std::span<const double>> components, double dt, const Options& asked) {
  base::Result<Options> chosen = record_corners(components, dt, asked);
  if (!chosen) return std::move(chosen).problem();
  std::vector<Processed> out(components.size());
  std::vector<Outputs> outputs;
  for (std::size_t c = 0; c < components.size(); ++c) {
    const std::size_t length = output_samples(*chosen, components[c].size(), dt);
    for (std::vector<double>* series : {&out[c].acc, &out[c].vel, &out[c].disp}) series->resize(length);
    outputs.push_back({out[c].acc.data(), out[c].vel.data(), out[c].disp.data()});
  }
  base::Result<std::vector<Provenance>> provenance =
      process_record_into(components, dt, *chosen, outputs);
  if (!provenance) return std::move(provenance).problem();
  for (std::size_t c = 0; c < components.size(); ++c) {
    out[c].dt = dt;
    out[c].provenance = provenance->at(c);
  }
  return out;
}

base::Result<Processed> process(std::span<const double> acceleration, double dt,
                                   const Options& o) {
  const std::span<const double> alone[] = {acceleration};
  base::Result<std::vector<Processed>> out = process_record(alone, dt, o);
  if (!out) return std::move(out).problem();
  return std::move(out->front());
}

}  // namespace processing
