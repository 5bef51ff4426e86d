// Floats and decimal texts in tests, both ways exact and locale-free.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>

namespace testing_support {

// A single-precision value given by its exact decimal expansion (any other text: the nearest).
inline float exact(const char* text) {
  float value = 0;
  const auto result = std::from_chars(text, text + std::strlen(text), value);
  EXPECT_EQ(result.ec, std::errc()) << text;
  return value;
}

// The shortest decimal text that reads back as `value`.
inline std::string shortest(float value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The float nearest p / q by another route: p / q written in decimal by long division to 120
// significant digits, a last digit 1 standing for any remainder, read by std::from_chars (which
// rounds a decimal of any length correctly); 120 digits tell apart every float's neighbours.
inline float nearest_by_decimal(__int128 p, __int128 q) {
  using Unsigned = unsigned __int128;
  const bool negative = p < 0;
  Unsigned top = negative ? -static_cast<Unsigned>(p) : static_cast<Unsigned>(p);
  const Unsigned bottom = static_cast<Unsigned>(q);
  std::string digits = std::to_string(static_cast<unsigned long long>(top / bottom));
  // Integer parts here stay below 2^64.
  Unsigned rest = top % bottom;
  std::string fraction;
  int significant = digits == "0" ? 0 : static_cast<int>(digits.size());
  while (significant < 120 && rest != 0) {
    rest *= 10;
    const int digit = static_cast<int>(rest / bottom);
    rest %= bottom;
    fraction += static_cast<char>('0' + digit);
    if (significant > 0 || digit != 0) ++significant;
  }
  if (rest != 0) fraction += '1';
  const std::string text = (negative ? "-" : "") + digits + "." + fraction + "0";
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) return negative ? -0.0f : 0.0f;
  EXPECT_EQ(result.ec, std::errc()) << text;
  return value;
}

}  // namespace testing_support
