// The transform of a build configured without an FFT library: none.
#include <limits>

#include "measures/dft.h"

namespace measures {

struct RealDft::Plan {};

bool dft_available() { return false; }

RealDft::RealDft(std::size_t samples) : samples_(samples) {}
RealDft::~RealDft() = default;

std::size_t RealDft::bytes_needed(std::size_t) { return 0; }

void RealDft::transform(std::span<const double>, std::span<std::complex<double>> out) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::complex<double>& value : out) value = {nan, nan};
}

}  // namespace measures
