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

}  // namespace testing_support
