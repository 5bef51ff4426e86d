// A model of the oscillator from rest, for the double-precision engine's tests: the method's
// closed-form step (the coefficient list documented in engine/oscillator_response.h, the exact
// solution for an acceleration linear between samples) written out again in quadruple precision
// (GCC's __float128, 113-bit significand), so that its own rounding and the cancellations of
// those formulas stay some twenty digits below what the tests measure. It shares no code with
// the engine: the coefficients are the method's, not the engine's series and integrals; the
// oversampled record is materialised in full, sample by sample, before it is integrated.
#pragma once

#include <quadmath.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace model {

using quad = __float128;

// pi in quadruple precision (the literal of quadmath.h needs GNU extensions the build leaves off).
inline quad pi() {
  static const quad value = acosq(static_cast<quad>(-1));
  return value;
}

struct Step {
  quad a11, a12, a21, a22, b11, b12, b21, b22, hw, w2;
};

// The method's coefficients for damping h, circular frequency w, interval dt.
inline Step method_step(quad h, quad w, quad dt) {
  Step c;
  c.w2 = w * w;
  c.hw = h * w;
  const quad wd = sqrtq(1 - h * h) * w;
  const quad wdt = wd * dt;
  const quad e = expq(-(c.hw * dt));
  const quad cwdt = cosq(wdt), swdt = sinq(wdt);
  c.a11 = (c.hw * swdt / wd + cwdt) * e;
  c.a12 = e * swdt / wd;
  c.a21 = -(e * c.w2 * swdt / wd);
  c.a22 = (cwdt - c.hw * swdt / wd) * e;
  const quad ss = -(c.hw * swdt) - wd * cwdt;
  const quad cc = -(c.hw * cwdt) + wd * swdt;
  const quad s1 = (e * ss + wd) / c.w2;
  const quad c1 = (e * cc + c.hw) / c.w2;
  const quad s2 = (e * dt * ss + c.hw * s1 + wd * c1) / c.w2;
  const quad c2 = (e * dt * cc + c.hw * c1 - wd * s1) / c.w2;
  const quad s3 = dt * s1 - s2;
  const quad c3 = dt * c1 - c2;
  c.b11 = -(s2 / wdt);
  c.b12 = -(s3 / wdt);
  c.b21 = (c.hw * s2 - wd * c2) / wdt;
  c.b22 = (c.hw * s3 - wd * c3) / wdt;
  return c;
}

// Sub-steps per interval by the oversampling rule: ceil(10 dt / T) for T < 10 dt (in double,
// capped at 1024), else 1.
inline int substeps(double dt, double period, bool oversample) {
  if (!oversample || !(dt > 0) || !(period > 0) || !std::isfinite(dt) || !std::isfinite(period))
    return 1;
  const double ratio = 10 * dt / period;
  return ratio > 1 ? static_cast<int>(std::min(std::ceil(ratio), 1024.0)) : 1;
}

// The record at the step dt/k: every sample, and k-1 points linearly interpolated between each
// two.
inline std::vector<quad> interpolated(std::span<const double> ddy, int k) {
  std::vector<quad> out;
  if (ddy.empty()) return out;
  for (std::size_t m = 0; m + 1 < ddy.size(); ++m) {
    const quad start = ddy[m], end = ddy[m + 1];
    out.push_back(start);
    for (int j = 1; j < k; ++j) out.push_back(start + (end - start) * j / k);
  }
  out.push_back(ddy.back());
  return out;
}

// The relative displacement and absolute acceleration at every point of the (interpolated)
// record, the oscillator at rest at the first.
struct History {
  std::vector<quad> x, v, acc;
};

inline History history(double h, double period, double dt, std::span<const double> ddy,
                       bool oversample) {
  const int k = substeps(dt, period, oversample);
  const std::vector<quad> g = interpolated(ddy, k);
  const quad w = 2 * pi() / period;
  const Step c = method_step(h, w, static_cast<quad>(dt) / k);
  History out;
  quad x = 0, v = 0;
  for (std::size_t m = 0; m < g.size(); ++m) {
    if (m > 0) {
      const quad xf = x, vf = v;
      x = c.a12 * vf + c.a11 * xf + c.b12 * g[m] + c.b11 * g[m - 1];
      v = c.a22 * vf + c.a21 * xf + c.b22 * g[m] + c.b21 * g[m - 1];
    }
    out.x.push_back(x);
    out.v.push_back(v);
    out.acc.push_back(-(2 * c.hw * v) - c.w2 * x);
  }
  return out;
}

struct Peaks {
  double sa = 0, sv = 0, sd = 0;
};

// The peak magnitudes over every point; a not-a-number anywhere makes that peak not-a-number.
inline Peaks peaks(double h, double period, double dt, std::span<const double> ddy,
                   bool oversample) {
  if (ddy.size() < 2) return {};
  const History r = history(h, period, dt, ddy, oversample);
  const auto peak = [](const std::vector<quad>& values) {
    quad p = 0;
    bool nan = false;
    for (const quad value : values) {
      nan = nan || isnanq(value);
      if (fabsq(value) > p) p = fabsq(value);
    }
    return nan ? std::nan("") : static_cast<double>(p);
  };
  return {peak(r.acc), peak(r.v), peak(r.x)};
}

}  // namespace model
