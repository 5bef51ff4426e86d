// Decimal numbers as free-form reading converts them: at most 40 significant digits are kept, the
// digits and a decimal exponent are converted to the nearest double (no decimal point, so no
// locale, ever reaches the conversion), and the double is rounded once to the nearest float.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace textio {

// A number keeps at most this many significant digits; further integer digits only scale it.
inline constexpr int kMaxSignificantDigits = 40;
// Largest value an exponent may be written with.
inline constexpr std::int64_t kMaxExponent = 99'999'999;

// The significant digits of a number as its characters come, and the power of ten that scales
// them. Leading zeros are not significant; integer digits past the 40th raise the exponent,
// fraction digits past it are dropped.
class DecimalDigits {
 public:
  // A digit before the decimal point.
  void integer_digit(char c) {
    digit_seen_ = true;
    if (c == '0' && held_ == 0) return;
    if (held_ < kMaxSignificantDigits) {
      digits_[held_++] = c;
    } else {
      ++exponent_;
    }
  }
  // A digit after the decimal point.
  void fraction_digit(char c) {
    digit_seen_ = true;
    if (c == '0' && held_ == 0) {
      --exponent_;
    } else if (held_ < kMaxSignificantDigits) {
      digits_[held_++] = c;
      --exponent_;
    }
  }
  void add_exponent(std::int64_t written) { exponent_ += written; }

  bool digit_seen() const { return digit_seen_; }
  bool any_significant() const { return held_ > 0; }
  // Whether integer digits past the 40th have scaled the number.
  bool scaled() const { return exponent_ != 0; }
  // The held digits as a decimal integer, up to `limit`; `limit` + 1 for anything larger.
  std::int64_t integer_value(std::int64_t limit) const;

  // The nearest double to the digits times ten to the exponent, negated for `negative`. Plus
  // zero when no significant digit is held, also for `negative`.
  double value(bool negative) const;

 private:
  char digits_[kMaxSignificantDigits];
  int held_ = 0;
  std::int64_t exponent_ = 0;
  bool digit_seen_ = false;
};

// The nearest double to (digits) x 10^exponent, for 1 ... 40 digits of which the first is not 0.
double decimal_to_double(const char* digits, int count, std::int64_t exponent);

// A double rounded to the nearest float; a magnitude past the largest float by half a unit in its
// last place or more becomes an infinity of the same sign.
inline float double_to_float(double value) {
  constexpr double kOverflowEdge = 0x1.ffffffp127;  // FLT_MAX + half an ulp: ties go to infinity
  if (value >= kOverflowEdge) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflowEdge) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

// A plain number at the start of [p, end): an optional sign, digits with an optional decimal
// point (at least one digit), an optional exponent (E or e, an optional sign, digits), at most
// 40 significant digits, an exponent of at most 99999999 and a value inside the double range.
// Returns the end of its text, which must lie before `end` (a character follows it), and its
// value, the one the digit rule above gives; nullptr when the text there is not such a number
// or may go on past `end`. Every number it takes is read the same by the character-wise rule.
const char* scan_plain_number(const char* p, const char* end, double& value);

// Reads `text` as one number written as free-form reading accepts it: an optional sign, digits
// with an optional decimal point (at least one digit), an optional exponent (a letter D, E, d or
// e with an optional sign, or a sign alone, then at most 99999999 in digits). True with the value
// the reader would give, in double; false when `text` is anything else (an empty text, a repeat
// count, a blank inside included).
bool parse_number_text(std::string_view text, double& value);

}  // namespace textio
