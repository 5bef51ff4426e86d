/*
 * Turns typed dampings, percentiles and format names into values, and words the refusal when one
 * is unusable. The read_ functions parse the text and, for numbers, hand the value with its text
 * to a check_ function, which callers already holding a number can use directly. Suggestions are
 * worked out from the typed digits in exact decimals, so that no rounding shows in them. A success
 * is an empty Status or the value, a failure a Problem, often with a hint. A small line filler for
 * messages ends the code.
 */
#include "companion/parameters.h"

#include <cmath>

#include "companion/decimal_text.h"
#include "formats/format_table.h"
#include "formats/text.h"

namespace companion {
namespace {

constexpr char kFractionHint[] = "give a fraction of critical damping below 1, such as 0.05";

// NaN fails both comparisons and so is not valid; 0, an undamped oscillator, is.
bool valid_damping(float h) { return h >= 0 && h < 1; }

// `text` read as a damping and valid.
bool reads_as_valid_damping(std::string_view text) {
  float h = 0;
  return formats::read_float(text, h) && valid_damping(h);
}

// `text` / 100 as a plain decimal, when that is a valid damping; else empty.
std::string fraction_of_percent(std::string_view text) {
  ExactDecimal value;
  // "5" is significand 5 with scale 0; dividing by 100 gives scale 2, written "0.05". "50" gives
  // 0.50, shortened to "0.5".
  if (!parse_exact_decimal(text, value) || !scale_by_power_of_ten(value, -2)) return {};
  const std::string fraction = plain_text(without_trailing_zeros(value));
  // Read back as a float, because a suggestion must itself be accepted: "150" gives 1.5 and is
  // dropped, as is a fraction so near 1 that it rounds to 1.
  return reads_as_valid_damping(fraction) ? fraction : std::string();
}

// "5" gives "did you mean 0.05?"; "150" has no valid fraction and gets the general hint.
std::string did_you_mean(std::string_view percent_text) {
  const std::string fraction = fraction_of_percent(percent_text);
  return fraction.empty() ? kFractionHint : "did you mean " + fraction + "?";
}

// `text` is exactly 1 as written ("1", "1.00", "1e0").
bool exactly_one(std::string_view text) {
  ExactDecimal value;
  if (!parse_exact_decimal(text, value)) return false;
  // "1.00" is 100 with scale 2 and becomes 1 with scale 0. "10" has no fraction digits to drop, so
  // it stays 10 and does not match.
  value = without_trailing_zeros(value);
  return value.significand == 1 && value.scale == 0 && !value.negative;
}

}  // namespace

base::Status check_damping(double h, std::string_view shown) {
  const std::string damping = "damping " + std::string(shown);
  // Tested first, since NaN makes every comparison below false and would pass as valid.
  if (std::isnan(h)) {
    return base::problem_of("damping " + formats::quoted(shown) + " is not a number",
                               "give fractions of critical damping, such as 0.05");
  }
  if (h < 0) {
    return base::problem_of(damping + " is negative",
                               "give a fraction of critical damping, 0 <= h < 1");
  }
  // A text such as 0.99999999 becomes 1 when read as a float; the message then adds "(1 in single
  // precision)", as the shown text alone would not explain the refusal.
  if (h == 1) {
    return base::problem_of(
        damping + (exactly_one(shown) ? "" : " (1 in single precision)") +
            " is critical damping, where the oscillator does not oscillate and the "
            "spectra are not numbers; did you mean 0.01 (1 %)?",
        {});
  }
  if (h > 1) {
    ExactDecimal percent;
    // For "5" the message says 500 % and suggests 0.05. A text with no exact decimal that fits
    // gets the general message below.
    if (parse_exact_decimal(shown, percent) && scale_by_power_of_ten(percent, 2)) {
      return base::problem_of(damping + " is " + plain_text(without_trailing_zeros(percent)) +
                                     " % of critical damping; " + did_you_mean(shown),
                                 {});
    }
    return base::problem_of(damping + " is not below 1 (critical damping)",
                               "give a fraction of critical damping, such as 0.05");
  }
  return {};
}

base::Result<float> read_damping(std::string_view text) {
  float h = 0;
  if (!formats::read_float(text, h)) {
    // The size test leaves a lone "%" to the plain "is not a number" message. "5%" is refused too,
    // never converted, but the hint offers 0.05.
    if (text.size() > 1 && text.back() == '%') {
      const std::string_view percent = text.substr(0, text.size() - 1);
      float ignored = 0;
      if (formats::read_float(percent, ignored)) {
        return base::problem_of(
            "damping " + std::string(text) + " is in percent",
            "give the fraction of critical damping; " + did_you_mean(percent));
      }
    }
    return base::problem_of("damping " + formats::quoted(text) + " is not a number",
                               "give fractions of critical damping, such as 0.05");
  }
  if (base::Status checked = check_damping(h, text); !checked) {
    return std::move(checked).problem();
  }
  return h;
}

base::Status check_period(double period, std::string_view shown, std::string_view where) {
  // The comparison rejects NaN, zero and negatives, isfinite() infinity. `where` follows the
  // number directly, so it must bring its own leading space.
  if (period > 0 && std::isfinite(period)) return {};
  return base::problem_of(
      "period " + std::string(shown) + std::string(where) + " is not a finite number above 0",
      "give periods in seconds");
}

base::Status check_percentile(double p, std::string_view shown, std::string_view what) {
  // Both ends are allowed; NaN fails the comparisons and is refused.
  if (p >= 0 && p <= 100) return {};
  return base::problem_of(
      std::string(what) + " " + std::string(shown) + " is not within 0 ... 100",
      "give percentiles such as 50,100");
}

base::Result<float> read_percentile(std::string_view text, std::string_view what) {
  float p = 0;
  if (!formats::read_float(text, p)) {
    return base::problem_of(std::string(what) + " " + formats::quoted(text) + " is not a number",
                               "give percentiles 0 to 100, such as 50,100");
  }
  if (base::Status checked = check_percentile(p, text, what); !checked) {
    return std::move(checked).problem();
  }
  return p;
}

base::Result<formats::Format> read_format_name(std::string_view name, std::string_view what) {
  formats::Format format = formats::Format::automatic;
  if (name == kAutomaticName) return format;
  // The format table's own name for automatic is refused unless it equals kAutomaticName, the one
  // name that format_choices() offers for it.
  if (name != formats::format_name(formats::Format::automatic) &&
      formats::parse_format(name, format)) {
    return format;
  }
  return base::problem_of("unknown format " + formats::quoted(name) + std::string(what),
                             "give " + format_choices());
}

std::string format_choices() {
  return std::string(kAutomaticName) + ", " + formats::format_names(", ");
}

base::Status rotd_status(engine::RotdStatus status) {
  if (status == engine::RotdStatus::ok) return {};
  return base::problem_of(engine::rotd_status_message(status));
}

std::string wrapped(std::string_view first, std::string_view text, std::string_view indent,
                    std::size_t width) {
  std::string out;
  std::string line(first);
  bool has_word = false;
  for (const std::string_view word : formats::split_blanks(text)) {
    // Breaks only after a word has been placed, so a word wider than the line stands whole and no
    // line is left with just its indent. With width 10, "a: bcd" plus "efgh" would need 6 + 1 + 4
    // = 11, so "efgh" starts a new line. No blank is put after `first` or `indent`; they bring
    // their own.
    if (has_word && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line = indent;
      has_word = false;
    }
    if (has_word) line += ' ';
    line += word;
    has_word = true;
  }
  return out + line + "\n";
}

}  // namespace companion
