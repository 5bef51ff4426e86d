// The transform on KISS FFT's C++ template (kissfft.hh, header-only, BSD-3-Clause), in double.
//
// KISS FFT factors N into radices 4, 2, 3, 5 and then any other prime p, whose butterflies cost
// p operations per value: fast for the usual record lengths, slow for a length with a large
// prime factor (a prime N costs N² operations). Such a length is transformed by Bluestein's
// identity instead: jk = (j² + k² − (j − k)²)/2 turns the transform into a convolution with the
// chirp e^(iπn²/N), done by transforms of a power of two at least 2N − 1 long.
#include <kissfft.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "measures/dft.h"

namespace measures {
namespace {

using Complex = std::complex<double>;

// Lengths whose largest prime factor is above this go through the chirp convolution: a prime
// radix p costs about p operations per value, the convolution about 200 (three transforms of four
// times the length).
constexpr std::size_t kLargestDirectPrime = 100;

std::size_t largest_prime_factor(std::size_t n) {
  std::size_t largest = 1;
  for (std::size_t p = 2; p * p <= n; ++p) {
    while (n % p == 0) {
      largest = p;
      n /= p;
    }
  }
  return std::max(largest, n);
}

bool direct(std::size_t n) { return largest_prime_factor(n) <= kLargestDirectPrime; }

// The complex transform of any length n >= 1 by the chirp convolution.
class ChirpTransform {
 public:
  explicit ChirpTransform(std::size_t n) : n_(n) {
    std::size_t m = 1;
    while (m < 2 * n - 1) m *= 2;
    forward_.emplace(m, false);
    inverse_.emplace(m, true);
    chirp_.resize(n);
    // e^(−iπk²/n), the exponent reduced exactly: k² mod 2n (k < 2^32 keeps k² in 64 bits).
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t square = static_cast<std::uint64_t>(k) * k % (2 * n);
      chirp_[k] = std::polar(1.0, -std::numbers::pi * static_cast<double>(square) /
                                      static_cast<double>(n));
    }
    std::vector<Complex> kernel(m, Complex());
    kernel[0] = std::conj(chirp_[0]);
    for (std::size_t k = 1; k < n; ++k) kernel[k] = kernel[m - k] = std::conj(chirp_[k]);
    kernel_.resize(m);
    forward_->transform(kernel.data(), kernel_.data());
    work_.resize(m);
    spectrum_.resize(m);
  }

  // out[j] = X_j for j < out.size() <= n, of the real samples x.
  void transform(std::span<const double> x, std::span<Complex> out) {
    const std::size_t m = kernel_.size();
    std::fill(work_.begin(), work_.end(), Complex());
    for (std::size_t k = 0; k < n_; ++k) work_[k] = x[k] * chirp_[k];
    forward_->transform(work_.data(), spectrum_.data());
    for (std::size_t k = 0; k < m; ++k) spectrum_[k] *= kernel_[k];
    inverse_->transform(spectrum_.data(), work_.data());
    const double scale = 1.0 / static_cast<double>(m);
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = chirp_[j] * work_[j] * scale;
  }

 private:
  std::size_t n_;
  std::optional<kissfft<double>> forward_, inverse_;
  std::vector<Complex> chirp_, kernel_, work_, spectrum_;
};

}  // namespace

// One of three ways, chosen by N: an even N whose half has small prime factors as a complex
// transform of N/2 (KISS FFT's real transform); another N with small prime factors as a complex
// transform of N; any other N by the chirp convolution.
struct RealDft::Plan {
  std::optional<kissfft<double>> half, whole;
  std::optional<ChirpTransform> chirp;
  std::vector<Complex> input, output;
};

bool dft_available() { return true; }

RealDft::RealDft(std::size_t samples) : samples_(samples), plan_(std::make_unique<Plan>()) {
  const std::size_t n = samples;
  if (n < 2) return;
  if (n % 2 == 0 && direct(n / 2)) {
    plan_->half.emplace(n / 2, false);
    plan_->output.resize(n / 2);
  } else if (direct(n)) {
    plan_->whole.emplace(n, false);
    plan_->input.resize(n);
    plan_->output.resize(n);
  } else {
    plan_->chirp.emplace(n);
  }
}

RealDft::~RealDft() = default;

void RealDft::transform(std::span<const double> x, std::span<Complex> out) {
  const std::size_t n = samples_;
  Plan& plan = *plan_;
  if (n < 2) {
    out[0] = n == 1 ? x[0] : 0.0;
  } else if (plan.half) {
    plan.half->transform_real(x.data(), plan.output.data());
    out[0] = plan.output[0].real();
    out[n / 2] = plan.output[0].imag();
    for (std::size_t j = 1; j < n / 2; ++j) out[j] = plan.output[j];
  } else if (plan.whole) {
    for (std::size_t k = 0; k < n; ++k) plan.input[k] = x[k];
    plan.whole->transform(plan.input.data(), plan.output.data());
    std::copy_n(plan.output.begin(), out.size(), out.begin());
  } else {
    plan.chirp->transform(x, out);
  }
}

}  // namespace measures
