/*
 * Recognises the spellings of acceleration units and rescales samples between units. A spelling is
 * folded to upper case, then split into a length and a per-second-squared suffix, each looked up
 * in a small table. Conversion uses the integer sizes of the two units, reduced to a ratio p/q,
 * and overwrites the samples in place.
 */
#include "formats/units.h"

#include <numeric>
#include <string>

#include "formats/text.h"

namespace formats {

std::string_view acceleration_unit(std::string_view written) {
  const std::string text = upper(trim(written));
  if (text == "G") return kUnitG;
  if (text == "GAL") return kUnitCentimetre;
  static constexpr std::string_view kPerSecondSquared[] = {
      "/S2", "/S^2", "/S**2", "/S/S", "/SEC2", "/SEC^2", "/SEC**2", "/SEC/SEC"};
  struct Length {
    std::string_view written;
    const char* unit;
  };
  static constexpr Length kLengths[] = {
      {"M", kUnitMetre}, {"CM", kUnitCentimetre}, {"MM", kUnitMillimetre}};
  for (const Length& length : kLengths) {
    if (!text.starts_with(length.written)) continue;
    const std::string_view rest = std::string_view(text).substr(length.written.size());
    for (std::string_view per : kPerSecondSquared) {
      // "MM/S2" also starts with "M", but the rest "M/S2" matches no suffix, so the search goes on
      // to "MM".
      if (rest == per) return length.unit;
    }
  }
  return {};
}

void convert_samples(std::span<float> samples, const AccelerationUnit& from,
                     const AccelerationUnit& to) {
  if (from.hundredths_of_mm == to.hundredths_of_mm) return;
  // From cm/s2 to g the sizes 1000 and 980665 share 5, giving p = 200 and q = 196133.
  const std::int64_t common = std::gcd(from.hundredths_of_mm, to.hundredths_of_mm);
  const double p = static_cast<double>(from.hundredths_of_mm / common);
  const double q = static_cast<double>(to.hundredths_of_mm / common);
  for (float& x : samples) {
    const double product = static_cast<double>(x) * p;  // exact: 24 + 20 bits
    const double quotient = product / q;
    x = static_cast<float>(quotient);
  }
}

void convert_samples(std::span<double> samples, const AccelerationUnit& from,
                     const AccelerationUnit& to) {
  if (from.hundredths_of_mm == to.hundredths_of_mm) return;
  const std::int64_t common = std::gcd(from.hundredths_of_mm, to.hundredths_of_mm);
  const long double p = static_cast<long double>(from.hundredths_of_mm / common);
  const long double q = static_cast<long double>(to.hundredths_of_mm / common);
  // The product can need 73 bits, more than a 64-bit long double mantissa holds, so unlike the
  // float version it may round before the division.
  for (double& x : samples) x = static_cast<double>(static_cast<long double>(x) * p / q);
}

}  // namespace formats
