// Decimal numbers as the user wrote them, held exactly: the nominal periods of a grid are computed
// in decimal arithmetic (0.02 + 499 x 0.02 is 10.00, not a sum of rounded binary values), and
// messages restate a typed value in other terms (5 as 500 %, or 0.05) without any rounding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace companion {

// value = (negative ? -1 : 1) * significand / 10^scale. `scale` counts the fraction digits as
// written ("0.050" has 3), an exponent moving them ("5e-2" has 2, "5e2" none).
struct ExactDecimal {
  bool negative = false;
  std::uint64_t significand = 0;
  int scale = 0;
};

// The most fraction digits and significant digits an ExactDecimal holds.
inline constexpr int kMaxScale = 18;
inline constexpr std::uint64_t kMaxSignificand = 999'999'999'999'999'999u;

// Reads `text` written as the program reads numbers (textio/decimal.h: parse_number_text). False
// when it is not such a number, or when its exact value needs more than kMaxScale fraction digits
// or a significand above kMaxSignificand.
bool parse_exact_decimal(std::string_view text, ExactDecimal& value);

// The value times 10^power (power may be negative: a division), exactly. False when the result
// does not fit.
bool scale_by_power_of_ten(ExactDecimal& value, int power);

// The same value written with `scale` fraction digits (at least its own). False when it does not
// fit.
bool with_scale(ExactDecimal& value, int scale);

// The value without fraction digits that are trailing zeros ("0.0500" -> "0.05").
ExactDecimal without_trailing_zeros(ExactDecimal value);

// The value as a plain decimal with exactly `value.scale` fraction digits: "0.05", "10.00", "500",
// "-1.5" (never an exponent).
std::string plain_text(const ExactDecimal& value);

}  // namespace companion
