// The transform on KISS FFT's C++ template (kissfft.hh, header-only, BSD-3-Clause), in double.
//
// KISS FFT factors N into radices 4, 2, 3, 5 and then any other prime p, whose butterflies cost
// p operations per value: fast for lengths of small factors, slow for a length with a large
// prime factor (a prime N costs N² operations). For each length the plan takes the cheaper of
// KISS FFT's own transform and Bluestein's identity, by an estimate of their operations:
// jk = (j² + k² − (j − k)²)/2 turns the transform into a convolution with the chirp
// e^(iπn²/N), done exactly by transforms of a length M of factors 2, 3 and 5 only (the smallest
// that holds the convolution without wrapping onto the values wanted).
//
// A real transform of even N is a complex transform of N/2 (the even samples as real parts, the
// odd as imaginary), split into the two halves' spectra; of odd N, a chirp convolution of the
// real samples that yields only the frequencies j <= N/2 asked for, so that M >= 1.5·N instead
// of the 2·N a complex one of all frequencies needs.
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
using Fft = kissfft<double>;

// The operations KISS FFT spends on n values, relative: a radix of 2 to 5 its size per value, a
// larger prime a tenth more (its generic butterfly).
double direct_cost(std::size_t n) {
  double per_value = 0;
  for (std::size_t p = 2; p * p <= n; ++p) {
    for (; n % p == 0; n /= p) per_value += p <= 5 ? static_cast<double>(p) : 1.1 * p;
  }
  if (n > 1) per_value += n <= 5 ? static_cast<double>(n) : 1.1 * static_cast<double>(n);
  return per_value;
}

// The smallest length >= n whose prime factors are 2, 3 and 5.
std::size_t smooth_length_at_least(std::size_t n) {
  std::size_t best = 1;
  while (best < n) best *= 2;
  for (std::size_t five = 1; five < 2 * n; five *= 5) {
    for (std::size_t three = five; three < 2 * n; three *= 3) {
      std::size_t m = three;
      while (m < n) m *= 2;
      best = std::min(best, m);
    }
  }
  return best;
}

// Bluestein's operations for n values and a convolution of length m: two transforms of m, and
// the products around them (a half more).
double chirp_cost(std::size_t n, std::size_t m) {
  return 1.5 * 2 * static_cast<double>(m) * direct_cost(m) / static_cast<double>(n);
}

// The transform of n values by the chirp convolution, giving the frequencies j < wanted
// (wanted <= n): X_j = w_j·Σ_k (x_k·w_k)·conj(w_(j−k)), w_m = e^(−iπm²/n), the sum a cyclic
// convolution of length M >= n + wanted − 1, which holds j − k from −(n − 1) to wanted − 1
// without two of them meeting.
class ChirpTransform {
 public:
  ChirpTransform(std::size_t n, std::size_t wanted)
      : n_(n), wanted_(wanted), fft_(length(n, wanted), false) {
    const std::size_t m = length(n, wanted);
    chirp_.resize(n);
    // e^(−iπk²/n), the exponent reduced exactly: k² mod 2n (k < 2^32 keeps k² in 64 bits).
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t square = static_cast<std::uint64_t>(k) * k % (2 * n);
      chirp_[k] = std::polar(1.0, -std::numbers::pi * static_cast<double>(square) /
                                      static_cast<double>(n));
    }
    work_.assign(m, Complex());
    work_[0] = std::conj(chirp_[0]);
    for (std::size_t k = 1; k < wanted; ++k) work_[k] = std::conj(chirp_[k]);
    for (std::size_t k = 1; k < n; ++k) work_[m - k] = std::conj(chirp_[k]);
    kernel_.resize(m);
    fft_.transform(work_.data(), kernel_.data());
    const double scale = 1.0 / static_cast<double>(m);  // of the inverse transform, here once
    for (Complex& value : kernel_) value *= scale;
    spectrum_.resize(m);
  }

  // The operations it would spend on n values, relative (as direct_cost).
  static double cost(std::size_t n, std::size_t wanted) {
    return chirp_cost(n, length(n, wanted));
  }

  // The bytes it holds for n values and `wanted` frequencies.
  static std::size_t bytes(std::size_t n, std::size_t wanted) {
    return (4 * length(n, wanted) + n) * sizeof(Complex);  // the plan's own, kernel, two works
  }

  // out[j] = X_j for j < wanted of the values x(k), k < n.
  template <class Value>
  void transform(const Value& x, std::span<Complex> out) {
    const std::size_t m = kernel_.size();
    for (std::size_t k = 0; k < n_; ++k) work_[k] = x(k) * chirp_[k];
    std::fill(work_.begin() + static_cast<std::ptrdiff_t>(n_), work_.end(), Complex());
    fft_.transform(work_.data(), spectrum_.data());
    // The inverse transform as the forward one of the conjugates.
    for (std::size_t k = 0; k < m; ++k) spectrum_[k] = std::conj(spectrum_[k] * kernel_[k]);
    fft_.transform(spectrum_.data(), work_.data());
    for (std::size_t j = 0; j < wanted_; ++j) out[j] = chirp_[j] * std::conj(work_[j]);
  }

 private:
  static std::size_t length(std::size_t n, std::size_t wanted) {
    return smooth_length_at_least(n + wanted - 1);
  }

  std::size_t n_, wanted_;
  Fft fft_;
  std::vector<Complex> chirp_, kernel_, work_, spectrum_;
};

// How a real transform of n > 1 samples is made.
enum class Way {
  half_direct,  // even n: KISS FFT's real transform (a complex one of n/2, its own)
  half,         // even n: the complex transform of n/2 by the chirp, then split
  whole,        // odd n: KISS FFT's complex transform of n
  chirp,        // odd n: the chirp convolution of the real samples, frequencies j <= n/2
};

Way way_for(std::size_t n) {
  if (n % 2 == 0) {
    return direct_cost(n / 2) <= ChirpTransform::cost(n / 2, n / 2) ? Way::half_direct
                                                                    : Way::half;
  }
  // A complex transform of n costs about twice a real one of n.
  return direct_cost(n) <= ChirpTransform::cost(n, n / 2 + 1) ? Way::whole : Way::chirp;
}

}  // namespace

struct RealDft::Plan {
  Way way = Way::half_direct;
  std::optional<Fft> half_direct, whole;
  std::optional<ChirpTransform> half, chirp;  // half: all n/2 frequencies of the n/2 values
  std::vector<Complex> input, output, twiddles;  // twiddles: e^(−2πij/n), j <= n/4, for half
};

bool dft_available() { return true; }

std::size_t RealDft::bytes_needed(std::size_t samples) {
  const std::size_t n = samples, c = sizeof(Complex);
  if (n < 2) return 0;
  switch (way_for(n)) {
    case Way::half_direct: return (n / 2) * c * 2;
    case Way::half: return ChirpTransform::bytes(n / 2, n / 2) + (n / 2 + n / 4 + 2) * c * 2;
    case Way::whole: return 3 * n * c;
    case Way::chirp: return ChirpTransform::bytes(n, n / 2 + 1);
  }
  return 0;
}

RealDft::RealDft(std::size_t samples) : samples_(samples), plan_(std::make_unique<Plan>()) {
  const std::size_t n = samples;
  if (n < 2) return;
  Plan& plan = *plan_;
  plan.way = way_for(n);
  switch (plan.way) {
    case Way::half_direct:
      plan.half_direct.emplace(n / 2, false);
      plan.output.resize(n / 2);
      break;
    case Way::half:
      plan.half.emplace(n / 2, n / 2);
      plan.input.resize(n / 2);
      plan.output.resize(n / 2);
      plan.twiddles.resize(n / 4 + 1);
      for (std::size_t j = 0; j < plan.twiddles.size(); ++j) {
        plan.twiddles[j] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(j) /
                                               static_cast<double>(n));
      }
      break;
    case Way::whole:
      plan.whole.emplace(n, false);
      plan.input.resize(n);
      plan.output.resize(n);
      break;
    case Way::chirp:
      plan.chirp.emplace(n, n / 2 + 1);
      break;
  }
}

RealDft::~RealDft() = default;

namespace {

// e^(−2πij/n) for j <= n/2 from the table of j <= n/4 (n even): past n/4 it is
// −conj(e^(−2πi(n/2 − j)/n)).
Complex twiddle(const std::vector<Complex>& quarter, std::size_t j, std::size_t n) {
  return j < quarter.size() ? quarter[j] : -std::conj(quarter[n / 2 - j]);
}

}  // namespace

void RealDft::transform(std::span<const double> x, std::span<Complex> out) {
  const std::size_t n = samples_;
  Plan& plan = *plan_;
  if (n < 2) {
    out[0] = n == 1 ? x[0] : 0.0;
    return;
  }
  switch (plan.way) {
    case Way::half_direct:
      plan.half_direct->transform_real(x.data(), plan.output.data());
      out[0] = plan.output[0].real();
      out[n / 2] = plan.output[0].imag();
      for (std::size_t j = 1; j < n / 2; ++j) out[j] = plan.output[j];
      break;
    case Way::half: {
      // z_k = x_2k + i·x_(2k+1): Z_j = E_j + i·O_j, with E, O the spectra of the even and odd
      // samples (of length L = n/2), E_j = (Z_j + conj Z_(L−j))/2, O_j = (Z_j − conj Z_(L−j))/2i,
      // and X_j = E_j + e^(−2πij/n)·O_j for j <= L (Z_L = Z_0).
      const std::size_t l = n / 2;
      for (std::size_t k = 0; k < l; ++k) plan.input[k] = Complex(x[2 * k], x[2 * k + 1]);
      plan.half->transform([&plan](std::size_t k) { return plan.input[k]; },
                           std::span<Complex>(plan.output.data(), l));
      for (std::size_t j = 0; j <= l; ++j) {
        const Complex z = plan.output[j % l], mirror = std::conj(plan.output[(l - j) % l]);
        const Complex even = 0.5 * (z + mirror), odd = Complex(0, -0.5) * (z - mirror);
        out[j] = even + twiddle(plan.twiddles, j, n) * odd;
      }
      break;
    }
    case Way::whole:
      for (std::size_t k = 0; k < n; ++k) plan.input[k] = x[k];
      plan.whole->transform(plan.input.data(), plan.output.data());
      std::copy_n(plan.output.begin(), out.size(), out.begin());
      break;
    case Way::chirp:
      plan.chirp->transform([x](std::size_t k) { return Complex(x[k]); }, out);
      break;
  }
}

}  // namespace measures
