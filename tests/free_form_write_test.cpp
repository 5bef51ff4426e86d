// Free-form writing: the renderings of reals and integers against exact strings, and whole
// writes to a file unit compared byte for byte (records, CR LF, the width rule).
#include "textio/free_form_write.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using textio::ItemKind;

// A single-precision value given by its exact decimal expansion.
float exact(const char* text) {
  float value = 0;
  const auto result = std::from_chars(text, text + std::strlen(text), value);
  EXPECT_EQ(result.ec, std::errc()) << text;
  return value;
}

std::string real(float value) {
  char buf[textio::kRenderingBufferSize];
  return std::string(textio::render_real(value, buf));
}

std::string integer(std::int32_t value) {
  char buf[textio::kRenderingBufferSize];
  return std::string(textio::render_integer(value, buf));
}

TEST(RenderReal, NineSignificantDigitsOfTheStoredValue) {
  struct Case {
    float value;
    const char* rendering;
  };
  const Case cases[] = {
      {0.01f, "  0.00999999978"},
      {0.02f - 0.01f, "  0.00999999978"},
      {0.005f, "  0.00499999989"},
      {0.01f - 0.005f, "  0.00499999989"},
      {0.02f, "  0.0199999996"},
      {0.1f, "  0.100000001"},
      {0.2f - 0.1f, "  0.100000001"},
      {0.13f - 0.12f, "  0.00999999791"},
      {1.01f - 1.0f, "  0.00999999046"},
      {10.01f - 10.0f, "  0.0100002289"},
      {1.0f, "  1."},
      {12345.678f, "  12345.6777"},
      {-2.5f, " -2.5"},
      {-0.01f, " -0.00999999978"},
      {100.0f, "  100."},
      {123456789.0f, "  123456792."},
      // Fixed notation reaches decimal exponent 8 upwards and -4 downwards.
      {987654321.0f, "  987654336."},
      {0.00025f, "  0.000250000012"},
      // Beyond those: scientific, the point kept even with no digit after it.
      {1.0e9f, "  1.E+09"},
      {1.5e9f, "  1.5E+09"},
      {4294967296.0f, "  4.2949673E+09"},
      {1.0e-4f, "  9.99999975E-05"},
      {1.0e-5f, "  9.99999975E-06"},
      {-1.0e-5f, " -9.99999975E-06"},
      {std::numeric_limits<float>::max(), "  3.40282347E+38"},
      {std::numeric_limits<float>::denorm_min(), "  1.40129846E-45"},
      // Exactly halfway between two nine-digit results: the even one.
      {exact("0.1025390625"), "  0.102539062"},
      {exact("0.1005859375"), "  0.100585938"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(real(c.value), c.rendering) << "value " << c.value;
  }
}

TEST(RenderReal, ZeroAndNonFiniteValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(real(0.0f), "  0.");
  EXPECT_EQ(real(-0.0f), "  0.");
  EXPECT_EQ(real(inf), "  INF");
  EXPECT_EQ(real(-inf), " -INF");
  EXPECT_EQ(real(nan), "  NAN");
  EXPECT_EQ(real(-nan), "  NAN");  // a not-a-number value never gets a sign
  EXPECT_EQ(real(std::bit_cast<float>(0xFFC00001u)), "  NAN");
}

TEST(RenderInteger, BlankSignAndDigits) {
  EXPECT_EQ(integer(6000), " 6000");
  EXPECT_EQ(integer(0), " 0");
  EXPECT_EQ(integer(-42), " -42");
  EXPECT_EQ(integer(2147483647), " 2147483647");
  EXPECT_EQ(integer(std::numeric_limits<std::int32_t>::min()), " -2147483648");
}

}  // namespace
