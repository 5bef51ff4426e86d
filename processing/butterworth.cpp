#include "processing/butterworth.h"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace processing {
namespace {

// The bilinear transform s = (1/K)·(1 − z⁻¹)/(1 + z⁻¹), K = tan(π·fc·dt), of the normalised analog
// sections 1/(s² + c·s + 1) (low-pass) and s²/(s² + c·s + 1) (high-pass), c = 2·sin θ for the
// prototype's pole pair at angle θ from the imaginary axis. Both share the denominator
//   (1 + cK + K²) + (2K² − 2)·z⁻¹ + (1 − cK + K²)·z⁻²,
// over the numerators K²·(1 + 2z⁻¹ + z⁻²) and (1 − 2z⁻¹ + z⁻²).
Section second_order(Pass pass, double c, double k) {
  const double a0 = 1 + c * k + k * k;
  const double a1 = (2 * k * k - 2) / a0, a2 = (1 - c * k + k * k) / a0;
  if (pass == Pass::low) {
    const double g = k * k / a0;
    return {g, 2 * g, g, a1, a2};
  }
  const double g = 1 / a0;
  return {g, -2 * g, g, a1, a2};
}

// The same for the real pole: 1/(s + 1) and s/(s + 1), denominator (1 + K) + (K − 1)·z⁻¹.
Section first_order(Pass pass, double k) {
  const double a0 = 1 + k;
  const double a1 = (k - 1) / a0;
  if (pass == Pass::low) return {k / a0, k / a0, 0, a1, 0};
  return {1 / a0, -1 / a0, 0, a1, 0};
}

// One section's output y from input x with its transposed direct form II state (s1, s2).
inline double step(const Section& q, double x, double& s1, double& s2) {
  const double y = q.b0 * x + s1;
  s1 = q.b1 * x - q.a1 * y + s2;
  s2 = q.b2 * x - q.a2 * y;
  return y;
}

}  // namespace

std::vector<Section> butterworth(Pass pass, int order, double corner, double dt) {
  const double k = std::tan(std::numbers::pi * corner * dt);
  std::vector<Section> sections;
  for (int pair = 0; pair < order / 2; ++pair) {
    const double theta = std::numbers::pi * (2 * pair + 1) / (2 * order);
    sections.push_back(second_order(pass, 2 * std::sin(theta), k));
  }
  if (order % 2 == 1) sections.push_back(first_order(pass, k));
  return sections;
}

std::complex<double> frequency_response(std::span<const Section> sections, double f, double dt) {
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f * dt);  // z⁻¹
  std::complex<double> h = 1;
  for (const Section& q : sections) {
    h *= (q.b0 + z1 * (q.b1 + z1 * q.b2)) / (1.0 + z1 * (q.a1 + z1 * q.a2));
  }
  return h;
}

namespace {

// Runs the sections in cascade over the samples from `first` by `stride` (±1), `count` of them:
// the sample loop outside, so that the sections' chains of dependent operations overlap.
void run_cascade(std::span<const Section> sections, double* first, std::ptrdiff_t stride,
                 std::size_t count) {
  std::vector<double> s1(sections.size(), 0.0), s2(sections.size(), 0.0);
  double* at = first;
  for (std::size_t k = 0; k < count; ++k, at += stride) {
    double value = *at;
    for (std::size_t i = 0; i < sections.size(); ++i) value = step(sections[i], value, s1[i], s2[i]);
    *at = value;
  }
}

}  // namespace

void filter_forward(std::span<const Section> sections, std::span<double> x) {
  if (x.empty()) return;
  run_cascade(sections, x.data(), 1, x.size());
}

void filter_backward(std::span<const Section> sections, std::span<double> x) {
  if (x.empty()) return;
  run_cascade(sections, x.data() + (x.size() - 1), -1, x.size());
}

}  // namespace processing
