// Fixed-field editing: the fixed-point and exponent fields against exact strings, and the
// stored layouts.
#include "textio/fixed_field.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace {

// A single-precision value given by its exact decimal expansion.
float exact(const char* text) {
  float value = 0;
  const auto result = std::from_chars(text, text + std::strlen(text), value);
  EXPECT_EQ(result.ec, std::errc()) << text;
  return value;
}

std::string fixed(float value, int width = 15, int decimals = 8) {
  char out[textio::kMaxFieldWidth];
  return std::string(textio::render_fixed_point(value, width, decimals, out));
}

std::string exponent(float value, int width = 15, int digits = 8) {
  char out[textio::kMaxFieldWidth];
  return std::string(textio::render_exponent(value, width, digits, out));
}

const float kInf = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(FixedPointField, PeriodColumn) {
  struct Case {
    const char* period;  // exact single-precision value of j x 0.01
    const char* field;
  };
  const Case cases[] = {
      {"0.00999999977648258209228515625", "     0.01000000"},
      {"0.070000000298023223876953125", "     0.07000000"},
      {"0.0999999940395355224609375", "     0.09999999"},
      {"0.2899999916553497314453125", "     0.28999999"},
      {"1", "     1.00000000"},
      {"5", "     5.00000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(exact(c.period)), c.field) << c.period;
}

TEST(FixedPointField, SignsRoundingAndOverflow) {
  struct Case {
    float value;
    const char* field;
  };
  const Case cases[] = {
      {0.5f, "     0.50000000"},
      {-0.25f, "    -0.25000000"},
      {-1.0e-9f, "     0.00000000"},  // rounds to zero: no sign
      {-0.0f, "     0.00000000"},
      {-0.000000004f, "     0.00000000"},
      {-0.000000006f, "    -0.00000001"},  // rounds away from zero: keeps its sign
      {999999.9375f, "999999.93750000"},
      {-99999.9921875f, "-99999.99218750"},
      {1000000.0f, "***************"},
      {-100000.0f, "***************"},
      {std::numeric_limits<float>::max(), "***************"},
      {kInf, "            INF"},
      {-kInf, "           -INF"},
      {kNan, "            NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixed(c.value), c.field) << c.value;
}

TEST(FixedPointField, LeadingZeroDroppedOnlyWhenItAloneDoesNotFit) {
  EXPECT_EQ(fixed(0.5f, 10, 8), "0.50000000");
  EXPECT_EQ(fixed(0.5f, 9, 8), ".50000000");
  EXPECT_EQ(fixed(-0.5f, 10, 8), "-.50000000");
  EXPECT_EQ(fixed(1.5f, 9, 8), "*********");  // a nonzero digit is never dropped
  EXPECT_EQ(fixed(0.5f, 8, 8), "********");
  EXPECT_EQ(fixed(2.5f, 4, 0), "  2.");  // no decimals: the point stays
}

TEST(ExponentField, EightSignificantDigits) {
  struct Case {
    float value;
    const char* field;
  };
  const Case cases[] = {
      {0.0f, " 0.00000000E+00"},
      {-0.0f, " 0.00000000E+00"},
      {1.0f, " 0.10000000E+01"},
      {981.0f, " 0.98100000E+03"},
      {123.456f, " 0.12345600E+03"},
      {1.0e-7f, " 0.10000000E-06"},
      {1.0e-6f, " 0.10000000E-05"},  // 9.99999997e-7: the rounding carries into the exponent
      {-0.5f, "-0.50000000E+00"},
      {1.0e20f, " 0.10000000E+21"},
      {-3.4e-30f, "-0.33999999E-29"},
      {std::numeric_limits<float>::max(), " 0.34028235E+39"},
      {-std::numeric_limits<float>::denorm_min(), "-0.14012985E-44"},
      {2.0e-4f, " 0.19999999E-03"},
      // Exactly halfway between two eight-digit results: the even one.
      {exact("0.000244140625"), " 0.24414062E-03"},
      {exact("1000000.25"), " 0.10000002E+07"},
      {exact("1000000.75"), " 0.10000008E+07"},
      {kInf, "            INF"},
      {-kInf, "           -INF"},
      {kNan, "            NAN"},
      {-kNan, "            NAN"},
  };
  for (const Case& c : cases) EXPECT_EQ(exponent(c.value), c.field) << c.value;
}

TEST(ExponentField, RoomForTheLeadingZeroAndTheSign) {
  EXPECT_EQ(exponent(123.456f, 14), "0.12345600E+03");
  EXPECT_EQ(exponent(-123.456f, 14), "-.12345600E+03");
  EXPECT_EQ(exponent(-123.456f, 13), "*************");
  EXPECT_EQ(exponent(123.456f, 18, 4), "        0.1235E+03");
  EXPECT_EQ(exponent(-kInf, 3), "***");
}

}  // namespace
