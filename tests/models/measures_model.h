// Models of the intensity measures and Fourier amplitude spectra written straight from their
// definitions, slow and plain, for the tests (and the smoothing benchmark) to hold the fast code
// against. The measures and the transform sum in long double.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

namespace model {

struct Measures {
  double pga, pgv, pgd, arias, cav, d5_75, d5_95;
};

// The measures of `a` at step dt, the samples in a unit of `si` m/s².
inline Measures intensity_measures(const std::vector<double>& a, double dt, double si) {
  using L = long double;
  const std::size_t n = a.size();
  std::vector<L> v(n, 0), u(n, 0), husid(n, 0);
  L cav = 0;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    const L a0 = a[k], a1 = a[k + 1], h = dt;
    v[k + 1] = v[k] + (a0 + a1) * h / 2;
    u[k + 1] = u[k] + v[k] * h + (2 * a0 + a1) * h * h / 6;
    husid[k + 1] = husid[k] + h / 3 * (a0 * a0 + a0 * a1 + a1 * a1);
    if (a0 * a1 < 0) {
      // The zero crossing at t0 = h·|a0|/(|a0| + |a1|): two triangles.
      const L t0 = h * std::fabs(a0) / (std::fabs(a0) + std::fabs(a1));
      cav += t0 * std::fabs(a0) / 2 + (h - t0) * std::fabs(a1) / 2;
    } else {
      cav += h * (std::fabs(a0) + std::fabs(a1)) / 2;
    }
  }
  Measures m{0, 0, 0, 0, static_cast<double>(cav), 0, 0};
  for (std::size_t k = 0; k < n; ++k) {
    m.pga = std::fmax(m.pga, std::fabs(a[k]));
    m.pgv = std::fmax(m.pgv, static_cast<double>(std::fabs(v[k])));
    m.pgd = std::fmax(m.pgd, static_cast<double>(std::fabs(u[k])));
  }
  const L total = n == 0 ? 0 : husid[n - 1];
  m.arias = static_cast<double>(std::numbers::pi_v<L> / (2 * 9.80665L) * total * si * si);
  auto crossing = [&](L level) -> L {
    for (std::size_t k = 1; k < n; ++k) {
      if (husid[k] / total >= level) {
        const L before = husid[k - 1] / total, after = husid[k] / total;
        return (k - 1) * static_cast<L>(dt) + (level - before) / (after - before) * dt;
      }
    }
    return std::numeric_limits<L>::quiet_NaN();
  };
  if (total > 0) {
    m.d5_75 = static_cast<double>(crossing(0.75L) - crossing(0.05L));
    m.d5_95 = static_cast<double>(crossing(0.95L) - crossing(0.05L));
  } else {
    m.d5_75 = m.d5_95 = std::numeric_limits<double>::quiet_NaN();
  }
  return m;
}

// dt·|Σ_k a_k·e^(−2πi·jk/N)| for j = 1 … N/2, summed term by term (jk reduced mod N exactly).
inline std::vector<double> fourier_amplitudes(const std::vector<double>& a, double dt) {
  using L = long double;
  const std::size_t n = a.size();
  std::vector<L> cosine(n), sine(n);
  for (std::size_t r = 0; r < n; ++r) {
    const L angle = 2 * std::numbers::pi_v<L> * r / n;
    cosine[r] = std::cos(angle);
    sine[r] = std::sin(angle);
  }
  std::vector<double> out(n / 2);
  for (std::size_t j = 1; j <= n / 2; ++j) {
    L re = 0, im = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t r = j * k % n;
      re += a[k] * cosine[r];
      im -= a[k] * sine[r];
    }
    out[j - 1] = static_cast<double>(dt * std::sqrt(re * re + im * im));
  }
  return out;
}

// Σ_j W·A_j / Σ_j W at each centre, W = [sin(b·log10(f_j/fc)) / (b·log10(f_j/fc))]⁴, W = 1 at
// f_j = fc, every term computed as written (in double: the plain full sum the benchmark times).
inline std::vector<double> konno_ohmachi(const std::vector<double>& f,
                                         const std::vector<double>& amplitude, double b,
                                         const std::vector<double>& centres) {
  std::vector<double> out;
  for (double fc : centres) {
    double weighted = 0, total = 0;
    for (std::size_t j = 0; j < f.size(); ++j) {
      const double x = b * std::log10(f[j] / fc);
      const double w = x == 0 ? 1 : std::pow(std::sin(x) / x, 4);
      weighted += w * amplitude[j];
      total += w;
    }
    out.push_back(weighted / total);
  }
  return out;
}

}  // namespace model
