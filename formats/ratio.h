// Exact quotients of integers rounded once to a float, for readers whose samples are a ratio of
// the file's integers (K-NET's counts less their mean, times the scale factor).
#pragma once

namespace formats {

// The signed integers of these quotients: 128 bits, of which a dividend may use
// kMaxDividendBits and a divisor kMaxDivisorBits.
using Wide = __int128;
inline constexpr int kMaxDividendBits = 126;
inline constexpr int kMaxDivisorBits = 100;

// The float nearest p / q, ties to even, exactly, for |p| < 2^kMaxDividendBits and
// 0 < q < 2^kMaxDivisorBits (+0 for p = 0; a quotient beyond the largest float, out of reach of
// these bounds, would be an infinity of its sign).
float nearest_float_of_ratio(Wide p, Wide q);

// The number of bits of |value| (0 for 0).
int bit_length(Wide value);

}  // namespace formats
