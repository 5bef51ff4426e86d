#include "formats/ratio.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace formats {
namespace {

using Unsigned = unsigned __int128;

constexpr int kFloatDigits = 24;      // bits of a float's significand
constexpr int kMinNormalExponent = -126;  // of a float's leading bit
constexpr int kMaxExponent = 127;
// The quotient is taken with two bits beyond the float's, and a sticky bit for the rest.
constexpr int kQuotientBits = kFloatDigits + 2;

int unsigned_bit_length(Unsigned value) {
  int bits = 0;
  while (value != 0) {
    value >>= 1;
    ++bits;
  }
  return bits;
}

}  // namespace

int bit_length(Wide value) {
  return unsigned_bit_length(value < 0 ? -static_cast<Unsigned>(value) : static_cast<Unsigned>(value));
}

float nearest_float_of_ratio(Wide p, Wide q) {
  if (p == 0) return 0.0f;
  const bool negative = p < 0;
  Unsigned top = negative ? -static_cast<Unsigned>(p) : static_cast<Unsigned>(p);
  Unsigned bottom = static_cast<Unsigned>(q);
  // Scale so that the quotient has kQuotientBits + 1 or kQuotientBits + 2 bits: top / bottom
  // lies in [2^(bt - bb - 1), 2^(bt - bb + 1)).
  int exponent = unsigned_bit_length(top) - unsigned_bit_length(bottom) - kQuotientBits;
  if (exponent < 0) {
    top <<= -exponent;
  } else {
    bottom <<= exponent;
  }
  Unsigned quotient = top / bottom;
  bool sticky = top % bottom != 0;
  while (quotient >= (Unsigned{1} << kQuotientBits)) {
    sticky = sticky || (quotient & 1) != 0;
    quotient >>= 1;
    ++exponent;
  }
  // quotient in [2^25, 2^26): the value is (quotient + sticky fraction) * 2^exponent, its leading
  // bit at 2^(exponent + 25). Below the normal range, fewer bits are kept.
  const int leading = exponent + kQuotientBits - 1;
  int dropped = kQuotientBits - kFloatDigits;
  if (leading < kMinNormalExponent) dropped += kMinNormalExponent - leading;
  if (dropped > kQuotientBits + 1) dropped = kQuotientBits + 1;
  std::uint64_t kept = static_cast<std::uint64_t>(quotient >> dropped);
  const std::uint64_t rest = static_cast<std::uint64_t>(quotient) & ((std::uint64_t{1} << dropped) - 1);
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  const int scale = exponent + dropped;
  float value;
  if (leading > kMaxExponent) {
    value = std::numeric_limits<float>::infinity();
  } else {
    value = std::ldexp(static_cast<float>(kept), scale);  // exact: kept <= 2^24
  }
  return negative ? -value : value;
}

}  // namespace formats
