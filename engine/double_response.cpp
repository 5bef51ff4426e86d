#include "engine/double_response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {
namespace {

// Below this w*s the closed forms of G1 and G2 lose digits to cancellation; the series is used.
constexpr double kSeriesBelow = 1.0;
// Terms of the series: with w s < 1 (and sigma <= w) term n is below 2^n/n!, under 1e-36 by 40.
constexpr int kSeriesTerms = 40;

struct LoadIntegrals {
  double g1 = 0;  // integral of g(u) over [0, s]
  double g2 = 0;  // integral of u g(u) over [0, s]
};

// The Taylor series of the impulse response, g(u) = sum of c_n u^n/n! with c_0 = 0, c_1 = 1 and
// c_(n+2) = -2 sigma c_(n+1) - w^2 c_n, integrated term by term. With t_n = c_n s^(n-1)/n! (so
// t_1 = 1, t_(n+2) = (-2 sigma s t_(n+1) - (w s)^2 t_n/(n+1))/(n+2)), G1 = s^2 sum t_n/(n+1) and
// G2 = s^3 sum t_n/(n+2).
LoadIntegrals integrals_by_series(double sigma, double w, double s) {
  const double alpha2 = 2 * sigma * s;
  const double beta2 = (w * s) * (w * s);
  double before = 0;  // t_(n-1)
  double term = 1;    // t_n, from n = 1
  double sum1 = 0, sum2 = 0;
  for (int n = 1; n <= kSeriesTerms; ++n) {
    sum1 += term / (n + 1);
    sum2 += term / (n + 2);
    const double next = (-alpha2 * term - beta2 * before / n) / (n + 1);  // t_(n+1)
    before = term;
    term = next;
  }
  return {s * s * sum1, s * s * s * sum2};
}

}  // namespace

RestCoefficients rest_coefficients(double h, double w, double s) {
  RestCoefficients c;
  const double sigma = h * w;
  const double wd = w * std::sqrt((1 - h) * (1 + h));
  const double e = std::exp(-sigma * s);
  const double ecos = e * std::cos(wd * s);
  c.w2 = w * w;
  c.hw2 = 2 * sigma;
  c.a12 = e * std::sin(wd * s) / wd;
  c.a11 = ecos + sigma * c.a12;
  c.a22 = ecos - sigma * c.a12;
  c.a21 = -c.w2 * c.a12;

  LoadIntegrals g;
  if (w * s < kSeriesBelow) {
    g = integrals_by_series(sigma, w, s);
  } else {
    g.g1 = (1 - c.a22 - 2 * sigma * c.a12) / c.w2;
    g.g2 = (c.a12 - s * c.a22 - 2 * sigma * (s * c.a12 - g.g1)) / c.w2;
  }
  c.b11 = -g.g2 / s;
  c.b12 = -(g.g1 - g.g2 / s);
  c.b21 = -(c.a12 - g.g1 / s);
  c.b22 = -g.g1 / s;
  return c;
}

double circular_frequency(double period) { return 2 * std::numbers::pi / period; }

double pseudo_spectral_acceleration(double period, double sd) {
  const double w = circular_frequency(period);
  return w * w * sd;
}

double pseudo_spectral_velocity(double period, double sd) {
  return circular_frequency(period) * sd;
}

int oversample_factor(double dt, double period, Oversampling oversampling) {
  if (oversampling == Oversampling::none) return 1;
  if (!(dt > 0 && period > 0) || !std::isfinite(dt) || !std::isfinite(period)) return 1;
  const double ratio = 10 * dt / period;
  if (!(ratio > 1)) return 1;
  return static_cast<int>(std::min(std::ceil(ratio), static_cast<double>(kMaxOversample)));
}

}  // namespace engine
