// Digital Butterworth filters in second-order sections, designed by the bilinear transform with
// the corner pre-warped, so that the digital filter's magnitude at the corner is exactly that of
// the analog prototype there (−3 dB):
//   |H(f)|² = 1 / (1 + (Ω/Ωc)^(2n)) (low-pass),  1 / (1 + (Ωc/Ω)^(2n)) (high-pass),
//   Ω = tan(π·f·dt), Ωc = tan(π·fc·dt).
// A band-pass is a high-pass and a low-pass of the same order n in cascade.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace processing {

// One section H(z) = (b0 + b1·z⁻¹ + b2·z⁻²) / (1 + a1·z⁻¹ + a2·z⁻²); a first-order section has
// b2 = a2 = 0.
struct Section {
  double b0, b1, b2, a1, a2;
};

enum class Pass { low, high };

// The sections of the Butterworth filter of order `order` (>= 1) passing `pass` of the corner
// `corner` Hz at the step `dt` s (0 < corner < 1/(2·dt)): order/2 second-order sections, then one
// first-order section when the order is odd.
std::vector<Section> butterworth(Pass pass, int order, double corner, double dt);

// H(e^(iω)), ω = 2π·f·dt, of the sections in cascade at the frequency `f` Hz.
std::complex<double> frequency_response(std::span<const Section> sections, double f, double dt);

// Up to kLanes signals of one length stepped at once: sample k of each loaded into one vector, so
// that one vector operation steps them all.
inline constexpr std::size_t kLanes = 4;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));

// The signals, each its own array: `used` of them (1 … kLanes), `count` samples each. The lanes
// past `used` load the first signal's samples and store nothing.
struct Columns {
  double* column[kLanes];
  std::size_t used;
  std::size_t count;

  // `count` signals at `signals` (1 … kLanes of them), `count` samples each.
  static Columns of(std::span<double* const> signals, std::size_t count) {
    Columns c{{}, signals.size(), count};
    for (std::size_t s = 0; s < kLanes; ++s) c.column[s] = signals[s < signals.size() ? s : 0];
    return c;
  }
  std::size_t size() const { return count; }
  // The `length` samples from `first` of each.
  Columns part(std::size_t first, std::size_t length) const {
    Columns c = *this;
    for (double*& at : c.column) at += first;
    c.count = length;
    return c;
  }
  [[gnu::always_inline]] Lanes load(std::size_t k) const {
    return Lanes{column[0][k], column[1][k], column[2][k], column[3][k]};
  }
  [[gnu::always_inline]] void store(std::size_t k, Lanes x) const {
    for (std::size_t s = 0; s < used; ++s) column[s][k] = x[s];
  }
};
static_assert(kLanes == 4, "Columns::load names its four lanes");

// Runs the sections in cascade over the signals in place, from rest (zero state): forward in
// time, then, unless `causal`, backward, which makes the zero-phase filter of magnitude |H|².
void filter_columns(std::span<const Section> sections, const Columns& signals, bool causal);

// The same for one signal.
void filter(std::span<const Section> sections, std::span<double> x, bool causal);

}  // namespace processing
