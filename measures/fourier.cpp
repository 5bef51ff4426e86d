#include "measures/fourier.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>

namespace measures {
namespace {

// How Konno–Ohmachi smoothing is made fast.
//
// The window cannot be cut short. Its weight falls off only as 1/x⁴ in x = b·log10(f/fc), while
// the frequencies f_j of a transform lie evenly on f, so that the number of them per unit of x
// grows as f: for b = 40 the frequencies above 100·fc still hold 1.4e-5 of the whole weight of a
// window at 20 frequency steps (0.1 Hz of a 200 s record), those below fc/10 about 5e-8 of it.
// Dropping a part of the window whose weights sum to a fraction ε of the whole can change the
// result by up to ε·max(A)/S relative, so a window cut at 1e-7 keeps nearly everything.
//
// Instead every term of the full sum is made cheap. With sin⁴x = (3 − 4·cos 2x + cos 4x)/8,
//   W = (3 − 4·cos 2x + cos 4x) / (8x⁴),
// and as x = b·log10 f_j − b·log10 fc, each cosine splits into products of the cosines and sines
// of 2b·log10 f_j and 4b·log10 f_j (computed once per frequency) and of 2b·log10 fc and
// 4b·log10 fc (once per centre): a weight takes a dozen multiplications and a division, no
// logarithm and no sine. Near the centre, where 8·sin⁴x ≈ 8x⁴ would be the small difference of
// numbers near 3, the weights are computed directly as (sin x / x)⁴. For |x| >= kNear the
// rounding of the angles (up to 4b·log10 f, a few hundred, each to about 1e-13) leaves the
// numerator about 1e-12 off, a weight about 1e-12/(8x⁴) <= 1.3e-13 off, against central weights
// near 1: the result agrees with the plain full sum to about 1e-12 relative.
constexpr double kNear = 1.0;

// Σ x_j, in four running sums (so that the sums may run in parallel).
double sum(std::span<const double> x) {
  double partial[4] = {0, 0, 0, 0};
  std::size_t j = 0;
  for (; j + 4 <= x.size(); j += 4) {
    for (int l = 0; l < 4; ++l) partial[l] += x[j + l];
  }
  for (; j < x.size(); ++j) partial[0] += x[j];
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

// Σ x_j·y_j, in four running sums.
double dot(std::span<const double> x, const double* y) {
  double partial[4] = {0, 0, 0, 0};
  std::size_t j = 0;
  for (; j + 4 <= x.size(); j += 4) {
    for (int l = 0; l < 4; ++l) partial[l] += x[j + l] * y[j + l];
  }
  for (; j < x.size(); ++j) partial[0] += x[j] * y[j];
  return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

double fourth_power(double x) {
  const double square = x * x;
  return square * square;
}

// w[j] = (3 − 4·cos 2x + cos 4x) / (8x⁴), x = b·(l[j] − lc), for j < m, from the cosines and
// sines of 2b·l[j] and 4b·l[j] (c2, s2, c4, s4) and of 2b·lc and 4b·lc (the centre's). Compiled
// for the widest vectors the processor has, chosen when the program starts.
[[gnu::target_clones("avx512f", "avx2", "default")]] void identity_weights(
    std::size_t m, const double* l, const double* c2, const double* s2, const double* c4,
    const double* s4, double b, double lc, double centre_c2, double centre_s2, double centre_c4,
    double centre_s4, double* w) {
  for (std::size_t j = 0; j < m; ++j) {
    const double x = b * (l[j] - lc);
    const double cos_2x = c2[j] * centre_c2 + s2[j] * centre_s2;
    const double cos_4x = c4[j] * centre_c4 + s4[j] * centre_s4;
    w[j] = (3 - 4 * cos_2x + cos_4x) / (8 * fourth_power(x));
  }
}

// The shortest text that reads back as `value`.
std::string shortest_text(double value) {
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, error == std::errc() ? end : buffer);
}

}  // namespace

std::vector<double> dft_frequencies(std::size_t samples, double dt) {
  std::vector<double> f(samples / 2);
  const double length = static_cast<double>(samples) * dt;
  for (std::size_t j = 1; j <= f.size(); ++j) f[j - 1] = static_cast<double>(j) / length;
  return f;
}

std::vector<double> default_smoothing_frequencies(std::size_t samples, double dt) {
  const double first = 1 / (static_cast<double>(samples) * dt);  // as frequency_problem's
  const double start = std::max(kDefaultLowestFrequency, first);
  const double lowest = std::log10(start);
  const double highest = std::log10(1 / (2 * dt));
  std::vector<double> f(kDefaultFrequencyCount);
  const double steps = static_cast<double>(kDefaultFrequencyCount - 1);
  for (std::size_t i = 0; i < f.size(); ++i) {
    f[i] = std::pow(10.0, lowest + (highest - lowest) * (static_cast<double>(i) / steps));
  }
  f.front() = start;
  f.back() = 1 / (2 * dt);
  return f;
}

std::string frequency_problem(std::span<const double> frequencies, std::size_t samples,
                              double dt) {
  const double lowest = 1 / (static_cast<double>(samples) * dt), nyquist = 1 / (2 * dt);
  for (double f : frequencies) {
    if (f >= lowest && f <= nyquist) continue;
    return "the frequency " + shortest_text(f) + " Hz lies outside the record's frequencies, " +
           shortest_text(lowest) + " Hz (the first, 1/(N*dt), N = " + std::to_string(samples) +
           ") to " + shortest_text(nyquist) + " Hz (the Nyquist frequency 1/(2*dt))";
  }
  return {};
}

void fourier_amplitudes(RealDft& dft, std::span<const double> acceleration, double dt,
                        std::span<double> out) {
  std::vector<std::complex<double>> spectrum(dft.samples() / 2 + 1);
  dft.transform(acceleration, spectrum);
  for (std::size_t j = 1; j < spectrum.size(); ++j) out[j - 1] = dt * std::abs(spectrum[j]);
}

KonnoOhmachi::KonnoOhmachi(std::span<const double> frequencies, double bandwidth,
                           std::span<const double> centres)
    : bandwidth_(bandwidth) {
  for (std::vector<double>* v : {&log_frequency_, &cos2_, &sin2_, &cos4_, &sin4_}) {
    v->reserve(frequencies.size());
  }
  for (double f : frequencies) {
    const double l = std::log10(f);
    const double c = std::cos(2 * bandwidth * l), s = std::sin(2 * bandwidth * l);
    log_frequency_.push_back(l);
    cos2_.push_back(c);
    sin2_.push_back(s);
    cos4_.push_back(2 * c * c - 1);
    sin4_.push_back(2 * s * c);
  }
  for (double fc : centres) {
    const double l = std::log10(fc);
    const auto at = [&](double log) {
      return static_cast<std::size_t>(
          std::lower_bound(log_frequency_.begin(), log_frequency_.end(), log) -
          log_frequency_.begin());
    };
    centres_.push_back({l, std::cos(2 * bandwidth * l), std::sin(2 * bandwidth * l),
                        std::cos(4 * bandwidth * l), std::sin(4 * bandwidth * l),
                        at(l - kNear / bandwidth), at(l + kNear / bandwidth)});
  }
}

// w[j] = W(f_j/fc) for every j.
void KonnoOhmachi::weights(const Centre& c, std::span<double> w) const {
  const double b = bandwidth_;
  const double* l = log_frequency_.data();
  identity_weights(w.size(), l, cos2_.data(), sin2_.data(), cos4_.data(), sin4_.data(), b, c.log,
                   c.cos2, c.sin2, c.cos4, c.sin4, w.data());
  for (std::size_t j = c.near_begin; j < c.near_end; ++j) {
    const double x = b * (l[j] - c.log);
    w[j] = x == 0 ? 1.0 : fourth_power(std::sin(x) / x);
  }
}

void KonnoOhmachi::smooth(std::span<const double> amplitudes, std::size_t count,
                          std::span<double> out) const {
  smooth(amplitudes, count, out, 0, centres());
}

void KonnoOhmachi::smooth(std::span<const double> amplitudes, std::size_t count,
                          std::span<double> out, std::size_t first, std::size_t end) const {
  const std::size_t m = frequencies(), k = centres();
  const std::unique_ptr<double[]> buffer = std::make_unique_for_overwrite<double[]>(m);
  const std::span<double> w(buffer.get(), m);
  for (std::size_t i = first; i < end; ++i) {
    weights(centres_[i], w);
    const double total = sum(w);
    for (std::size_t s = 0; s < count; ++s) {
      out[s * k + i] = m == 0 ? std::numeric_limits<double>::quiet_NaN()
                              : dot(w, amplitudes.data() + s * m) / total;
    }
  }
}

}  // namespace measures
