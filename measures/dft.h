// The discrete Fourier transform of real samples, for any number of samples, in double
// precision: X_j = Σ_k x_k·e^(−2πi·jk/N), j = 0 … N/2.
//
// Built on the Fourier transform of a packaged library (KISS FFT's C++ template, Debian's
// libkissfft-dev) where the project is configured with it; without it dft_available() is false
// and there is no transform. Any length costs about what a length of small prime factors near
// it does, in time and memory, within a few times (a large prime factor goes through an exact
// chirp convolution).
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace measures {

// Whether this build has the Fourier transform.
bool dft_available();

// A plan for the transform of N real samples, made once for N and used for any samples of that
// length. Not to be used by two threads at once (one plan per thread).
class RealDft {
 public:
  // Plans the transform of `samples` values. Needs dft_available().
  explicit RealDft(std::size_t samples);
  ~RealDft();
  RealDft(const RealDft&) = delete;
  RealDft& operator=(const RealDft&) = delete;

  std::size_t samples() const { return samples_; }

  // The bytes a plan for `samples` values holds (its tables and work), about: what the memory
  // asked for is, before a plan is made.
  static std::size_t bytes_needed(std::size_t samples);

  // out[j] = X_j for j = 0 … N/2, N = samples(): x.size() == N, out.size() == N/2 + 1.
  // A build without the transform fills `out` with not-a-numbers.
  void transform(std::span<const double> x, std::span<std::complex<double>> out);

 private:
  struct Plan;
  std::size_t samples_;
  std::unique_ptr<Plan> plan_;
};

}  // namespace measures
