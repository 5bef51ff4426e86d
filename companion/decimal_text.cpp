/*
 * Parses, rescales and prints decimals using integer arithmetic only, as a significand and a count
 * of fraction digits. Parsing gathers the digits first and then applies the exponent through the
 * same scaling routine callers use. Digits are appended through one checked helper, so an
 * oversized result is refused, not wrapped. The functions that can fail work on a copy and leave
 * the caller's value untouched on failure.
 */
#include "companion/decimal_text.h"

#include "textio/decimal.h"

namespace companion {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// significand * 10 + digit, false past kMaxSignificand.
bool append_digit(std::uint64_t& significand, int digit) {
  // Dividing the limit avoids overflow in the test itself: seventeen nines may still take a 9, but
  // 10^17 takes no further digit.
  if (significand > (kMaxSignificand - static_cast<std::uint64_t>(digit)) / 10) return false;
  significand = significand * 10 + static_cast<std::uint64_t>(digit);
  return true;
}

}  // namespace

bool parse_exact_decimal(std::string_view text, ExactDecimal& value) {
  double ignored = 0;
  // The double is discarded; only the syntax verdict counts, and the unchecked indexing below
  // relies on it.
  if (!textio::parse_number_text(text, ignored)) return false;
  // The syntax is known good from here on: sign, digits, point, digits, exponent.
  ExactDecimal result;
  std::size_t i = 0;
  if (text[i] == '+' || text[i] == '-') result.negative = text[i++] == '-';
  while (i < text.size() && is_digit(text[i])) {
    if (!append_digit(result.significand, text[i++] - '0')) return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      if (!append_digit(result.significand, text[i++] - '0')) return false;
      // "0.050" ends as significand 50, scale 3; leading zeros use up no significant digits.
      ++result.scale;
    }
  }
  int exponent = 0;
  if (i < text.size()) {
    const char c = text[i++];
    // The exponent may open with a bare sign instead of a letter, in which case that sign is
    // already its own.
    bool exponent_negative = c == '-';
    if (c != '+' && c != '-' && (text[i] == '+' || text[i] == '-')) {
      exponent_negative = text[i++] == '-';
    }
    for (; i < text.size(); ++i) {
      exponent = exponent * 10 + (text[i] - '0');
      // Stopping past 56 also keeps the int from overflowing on a long exponent.
      if (exponent > 2 * kMaxScale + 20) return false;  // far beyond what can be held
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (!scale_by_power_of_ten(result, exponent)) return false;
  value = result;
  return true;
}

bool scale_by_power_of_ten(ExactDecimal& value, int power) {
  ExactDecimal result = value;
  // For "5e2" the scale becomes -2, so two zeros are appended, giving 500 at scale 0.
  result.scale -= power;
  if (result.scale < 0) {
    const int zeros = -result.scale;
    result.scale = 0;
    result.significand = value.significand;
    for (int k = 0; k < zeros; ++k) {
      if (!append_digit(result.significand, 0)) return false;
    }
  }
  if (result.scale > kMaxScale) return false;
  value = result;
  return true;
}

bool with_scale(ExactDecimal& value, int scale) {
  // A smaller scale is refused even if the digits to drop are zeros.
  if (scale < value.scale || scale > kMaxScale) return false;
  ExactDecimal result = value;
  for (; result.scale < scale; ++result.scale) {
    if (!append_digit(result.significand, 0)) return false;
  }
  value = result;
  return true;
}

ExactDecimal without_trailing_zeros(ExactDecimal value) {
  while (value.scale > 0 && value.significand % 10 == 0) {
    value.significand /= 10;
    --value.scale;
  }
  return value;
}

std::string plain_text(const ExactDecimal& value) {
  std::string digits = std::to_string(value.significand);
  const std::size_t scale = static_cast<std::size_t>(value.scale);
  // Pads so that a digit precedes the point: 5 at scale 2 becomes "005", then "0.05".
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
  // Zero never carries a minus sign.
  return (value.negative && value.significand != 0 ? "-" : "") + digits;
}

}  // namespace companion
