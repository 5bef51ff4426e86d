#include "textio/decimal.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace textio {

std::int64_t DecimalDigits::integer_value(std::int64_t limit) const {
  std::int64_t n = 0;
  for (int k = 0; k < held_; ++k) {
    n = n * 10 + (digits_[k] - '0');
    if (n > limit) return limit + 1;
  }
  return n;
}

double DecimalDigits::value(bool negative) const {
  if (held_ == 0) return 0.0;
  int count = held_;
  std::int64_t exponent = exponent_;
  while (digits_[count - 1] == '0') {  // the first held digit is never a zero
    --count;
    ++exponent;
  }
  const double magnitude = decimal_to_double(digits_, count, exponent);
  return negative ? -magnitude : magnitude;
}

// The digits lie in [10^(m-1), 10^m) with m = count + exponent.
double decimal_to_double(const char* digits, int count, std::int64_t exponent) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const std::int64_t magnitude = count + exponent;
  // Far outside the double range: no need to ask the conversion.
  if (magnitude > 400) return kInfinity;
  if (magnitude < -400) return 0.0;
  char text[kMaxSignificantDigits + 1 + 24];
  std::memcpy(text, digits, static_cast<std::size_t>(count));
  char* end = text + count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, exponent).ptr;
  double value = 0;
  const std::from_chars_result result = std::from_chars(text, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // The conversion leaves the value untouched when it leaves the double range; the decimal
    // magnitude tells which side (overflow needs m >= 309, underflow m <= -307).
    return magnitude > 0 ? kInfinity : 0.0;
  }
  return value;
}

const char* scan_plain_number(const char* p, const char* end, double& value) {
  auto is_digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const magnitude = p;
  if (p == end || !(is_digit(*p) || *p == '.')) return nullptr;

  // The common case at once: a short text (so at most 40 digits, and an exponent past the
  // limit would put a nonzero value far outside the double range) that converts to a nonzero
  // double. The conversion takes exactly the number's characters as they are written here.
  double v = 0;
  std::from_chars_result result = std::from_chars(magnitude, end, v);
  if (result.ec == std::errc() && result.ptr != end &&
      result.ptr - magnitude <= kMaxSignificantDigits && v != 0) {
    value = negative ? -v : v;
    return result.ptr;
  }

  // Otherwise the digits are counted and the exponent checked first.
  while (p != end && is_digit(*p)) ++p;
  const char* const integer_end = p;
  const char* fraction = p;
  if (p != end && *p == '.') {
    fraction = ++p;
    while (p != end && is_digit(*p)) ++p;
  }
  const char* const fraction_end = p;
  if (integer_end == magnitude && fraction_end == fraction) return nullptr;  // no digit

  // Significant digits run from the first nonzero digit to the last digit.
  const char* first = magnitude;
  while (first != integer_end && *first == '0') ++first;
  std::ptrdiff_t significant = 0;
  if (first != integer_end) {
    significant = (integer_end - first) + (fraction_end - fraction);
  } else {
    first = fraction;
    while (first != fraction_end && *first == '0') ++first;
    significant = fraction_end - first;
  }
  if (significant > kMaxSignificantDigits) return nullptr;

  if (p != end && (*p == 'E' || *p == 'e')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !is_digit(*p)) return nullptr;
    std::int64_t written = 0;
    while (p != end && is_digit(*p)) {
      written = written * 10 + (*p++ - '0');
      if (written > kMaxExponent) return nullptr;
    }
  }
  if (p == end) return nullptr;  // the number may go on in bytes not read yet

  if (significant == 0) {
    value = 0.0;  // plus zero, also after a minus sign
    return p;
  }
  result = std::from_chars(magnitude, p, v);
  if (result.ec != std::errc() || result.ptr != p) return nullptr;  // outside the double range
  value = negative ? -v : v;
  return p;
}

bool parse_number_text(std::string_view text, double& value) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  DecimalDigits digits;
  while (i < n && is_digit(text[i])) digits.integer_digit(text[i++]);
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) digits.fraction_digit(text[i++]);
  }
  if (!digits.digit_seen()) return false;
  if (i < n) {
    const char c = text[i];
    const bool letter = c == 'D' || c == 'E' || c == 'd' || c == 'e';
    if (!letter && c != '+' && c != '-') return false;
    ++i;
    bool exponent_negative = c == '-';
    if (letter && i < n && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (i == n) return false;
    std::int64_t written = 0;
    while (i < n && is_digit(text[i])) {
      written = written * 10 + (text[i++] - '0');
      if (written > kMaxExponent) return false;
    }
    if (i != n) return false;
    digits.add_exponent(exponent_negative ? -written : written);
  }
  value = digits.value(negative);
  return true;
}

}  // namespace textio
