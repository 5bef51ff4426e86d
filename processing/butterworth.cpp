#include "processing/butterworth.h"
#include "processing/columns.h"

#include <algorithm>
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

// Runs the sections in cascade over the signals, forward (or backward) in time, four sections
// at a time with their states (transposed direct form II) in registers, so that each section's
// chain of dependent operations overlaps the others'. Compiled for the widest vectors the
// processor has.
[[gnu::target_clones("avx2", "default")]] void run_columns(const Section* sections,
                                                            std::size_t section_count,
                                                            const Columns& x, bool backward) {
  constexpr std::size_t kAtOnce = 4;
  constexpr Section kThrough = {1, 0, 0, 0, 0};
  const std::size_t n = x.count;
  for (std::size_t done = 0; done < section_count; done += kAtOnce) {
    Section q[kAtOnce];
    for (std::size_t i = 0; i < kAtOnce; ++i) {
      q[i] = done + i < section_count ? sections[done + i] : kThrough;
    }
    Lanes s1[kAtOnce] = {}, s2[kAtOnce] = {};
    for (std::size_t step = 0; step < n; ++step) {
      const std::size_t k = backward ? n - 1 - step : step;
      Lanes value = x.load(k);
      for (std::size_t i = 0; i < kAtOnce; ++i) {
        const Lanes y = q[i].b0 * value + s1[i];
        s1[i] = q[i].b1 * value - q[i].a1 * y + s2[i];
        s2[i] = q[i].b2 * value - q[i].a2 * y;
        value = y;
      }
      x.store(k, value);
    }
  }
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

void filter_columns(std::span<const Section> sections, const Columns& signals, bool causal) {
  if (signals.count == 0) return;
  run_columns(sections.data(), sections.size(), signals, false);
  if (!causal) run_columns(sections.data(), sections.size(), signals, true);
}

void filter(std::span<const Section> sections, std::span<double> x, bool causal) {
  double* const one[] = {x.data()};
  filter_columns(sections, Columns::of(one, x.size()), causal);
}

}  // namespace processing
