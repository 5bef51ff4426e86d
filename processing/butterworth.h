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

// The most signals the processing steps at once, one in each lane of a vector (columns.h).
inline constexpr std::size_t kLanes = 4;

// Runs the sections in cascade over `x` in place, from rest (zero state): forward in time, then,
// unless `causal`, backward, which makes the zero-phase filter of magnitude |H|².
void filter(std::span<const Section> sections, std::span<double> x, bool causal);

}  // namespace processing
