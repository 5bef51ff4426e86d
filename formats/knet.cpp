#include "formats/knet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "formats/format_table.h"
#include "formats/ratio.h"
#include "formats/text.h"
#include "formats/units.h"
#include "textio/decimal.h"

namespace formats {
namespace {

// Significant digits of a scale factor's numbers, and the magnitude of their exponents.
constexpr int kMaxScaleDigits = 18;
// Bits of the scale factor's numerator and denominator brought to one exponent.
constexpr int kMaxScaleBits = 120;

// The header lines this reader needs, by label.
constexpr std::string_view kOriginTime = "Origin Time";
constexpr std::string_view kFrequency = "Sampling Freq(Hz)";
constexpr std::string_view kDirection = "Dir.";
constexpr std::string_view kScaleFactor = "Scale Factor";
constexpr std::string_view kMemo = "Memo.";

struct Header {
  std::string_view lines[kKnetHeaderLines];
};

// The value of the header line labelled `label` and its line number; false when no header line
// starts with the label.
bool header_value(const Header& header, std::string_view label, std::string_view& value,
                  long& line) {
  for (long k = 0; k < kKnetHeaderLines; ++k) {
    if (header.lines[k].starts_with(label)) {
      value = trim(header.lines[k].substr(label.size()));
      line = k + 1;
      return true;
    }
  }
  return false;
}

// "N-S", "E-W", "U-D" (K-NET); "1" ... "6" (KiK-net: borehole 1-3, surface 4-6).
bool direction_name(std::string_view value, std::string& name) {
  struct Direction {
    std::string_view written[4];
    const char* name;
  };
  static constexpr Direction kDirections[] = {
      {{"N-S", "NS", "1", "4"}, "NS"},
      {{"E-W", "EW", "2", "5"}, "EW"},
      {{"U-D", "UD", "3", "6"}, "UD"},
  };
  const std::string written = upper(value);
  for (const Direction& direction : kDirections) {
    for (std::string_view w : direction.written) {
      if (written == w) {
        name = direction.name;
        return true;
      }
    }
  }
  return false;
}

// The direction a K-NET / KiK-net file's extension names ("NS" for X.NS, X.ns2, X.NS1), or ""
// for a name of no such extension.
std::string direction_of_name(const std::string& file) {
  const std::string_view name = base_name(file);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension = upper(name.substr(dot + 1));
  if (std::ranges::find(kKnetExtensions, std::string_view(extension)) == std::end(kKnetExtensions)) {
    return {};
  }
  return extension.substr(0, 2);
}

// A decimal number as written, exactly: significand * 10^exponent.
struct ExactDecimal {
  Wide significand = 0;
  int exponent = 0;
};

// Reads an optional sign, digits with an optional decimal point and an optional exponent (E or e
// with an optional sign) exactly, for at most kMaxScaleDigits significant digits and an exponent
// of at most kMaxScaleDigits in magnitude. False for anything else.
bool read_exact_decimal(std::string_view text, ExactDecimal& value) {
  double syntax_checked = 0;
  if (!textio::parse_number_text(text, syntax_checked)) return false;
  std::size_t k = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++k;
  ExactDecimal out;
  int digits = 0;
  bool point = false;
  for (; k < text.size(); ++k) {
    const char c = text[k];
    if (c == '.') {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (out.significand == 0 && c == '0') {
      if (point) --out.exponent;
      continue;
    }
    if (++digits > kMaxScaleDigits) return false;
    out.significand = out.significand * 10 + (c - '0');
    if (point) --out.exponent;
  }
  if (k < text.size()) {  // the exponent: a letter then an optional sign and digits
    long written = 0;
    const bool letter = text[k] != '+' && text[k] != '-';  // else a sign alone: "1.5-3"
    std::string_view rest = text.substr(letter ? k + 1 : k);
    const bool minus = !rest.empty() && rest[0] == '-';
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
    if (!read_count(rest, kMaxScaleDigits, written)) return false;
    out.exponent += static_cast<int>(minus ? -written : written);
  }
  if (out.exponent > kMaxScaleDigits || out.exponent < -2 * kMaxScaleDigits) return false;
  if (negative) out.significand = -out.significand;
  value = out;
  return true;
}

// value * 10^exponent, when it stays below 2^kMaxScaleBits; false otherwise.
bool times_power_of_ten(Wide value, int exponent, Wide& out) {
  for (int k = 0; k < exponent; ++k) {
    if (bit_length(value) + 4 > kMaxScaleBits) return false;  // 10 < 2^4
    value *= 10;
  }
  out = value;
  return true;
}

// The scale factor as the exact ratio multiplier / divisor (divisor above 0).
struct Scale {
  Wide multiplier = 0;
  Wide divisor = 1;
};

// "3920(gal)/6182761": numerator, unit, denominator; the ratio exact.
bool scale_factor(std::string_view value, Scale& scale, std::string& unit) {
  const std::size_t open = value.find('(');
  const std::size_t close = value.find(')');
  const std::size_t slash = value.find('/');
  if (open == std::string_view::npos || close == std::string_view::npos ||
      slash == std::string_view::npos || !(open < close && close < slash)) {
    return false;
  }
  ExactDecimal numerator, denominator;
  if (!read_exact_decimal(trim(value.substr(0, open)), numerator)) return false;
  if (!read_exact_decimal(trim(value.substr(slash + 1)), denominator)) return false;
  if (denominator.significand == 0) return false;
  const std::string_view written = trim(value.substr(open + 1, close - open - 1));
  unit = acceleration_unit(written);  // "cm/s2" for gal; "" for a unit it does not know
  const int shift = numerator.exponent - denominator.exponent;
  if (!times_power_of_ten(numerator.significand, shift > 0 ? shift : 0, scale.multiplier) ||
      !times_power_of_ten(denominator.significand, shift < 0 ? -shift : 0, scale.divisor)) {
    return false;
  }
  if (scale.divisor < 0) {
    scale.multiplier = -scale.multiplier;
    scale.divisor = -scale.divisor;
  }
  return true;
}

// An integer count: an optional sign and digits, at most kKnetMaxCount in magnitude.
bool read_signed_count(std::string_view text, std::int64_t& count) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  long magnitude = 0;
  if (!read_count(text, kKnetMaxCount, magnitude)) return false;
  count = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool looks_knet(const std::vector<std::string_view>& lines) {
  if (lines.empty() || !lines[0].starts_with(kOriginTime)) return false;
  for (std::size_t k = 1; k < lines.size() && k < kKnetHeaderLines; ++k) {
    if (lines[k].starts_with(kScaleFactor)) return true;
  }
  return false;
}

base::Result<Record> parse_knet(const std::string& file, std::string_view bytes, bool wide) {
  Record record;
  record.files = {file};
  record.format = Format::knet;
  Lines lines(bytes);
  Header header;
  for (long k = 0; k < kKnetHeaderLines; ++k) {
    if (!lines.next(header.lines[k])) {
      return base::problem_at(
          file, lines.number(),
          "the file ends within the 17 header lines: " + format_hint(Format::knet));
    }
  }
  if (!header.lines[0].starts_with(kOriginTime)) {
    return base::problem_at(file, 1,
                            "expected the header line 'Origin Time': " + format_hint(Format::knet));
  }
  if (!header.lines[kKnetHeaderLines - 1].starts_with(kMemo)) {
    return base::problem_at(file, kKnetHeaderLines,
                            "expected the last header line 'Memo.': " + format_hint(Format::knet));
  }
  auto missing = [&](std::string_view label) {
    return base::problem_at(
        file, 0, "no header line '" + std::string(label) + "': " + format_hint(Format::knet));
  };

  std::string_view value;
  long line = 0;
  if (!header_value(header, kFrequency, value, line)) return missing(kFrequency);
  std::string_view frequency_text = value;
  if (upper(frequency_text).ends_with("HZ")) frequency_text.remove_suffix(2);
  float frequency = 0;
  if (!read_float(trim(frequency_text), frequency) || !std::isfinite(frequency) || frequency <= 0) {
    return base::problem_at(file, line,
                            "sampling frequency " + quoted(value) +
                                " is not a frequency above 0 (e.g. '100Hz'): correct the header");
  }
  record.dt = textio::double_to_float(1.0 / static_cast<double>(frequency));
  if (double stated = 0; read_double(trim(frequency_text), stated)) record.stated_dt = 1 / stated;
  record.dt_line = line;

  Component component;
  component.file = file;
  if (!header_value(header, kDirection, value, line)) return missing(kDirection);
  if (!direction_name(value, component.name)) {
    return base::problem_at(
        file, line,
        "direction " + quoted(value) + " is none of N-S, E-W, U-D or 1 to 6: correct the header");
  }
  if (const std::string named = direction_of_name(file);
      !named.empty() && named != component.name) {
    return base::problem_at(file, line,
                            "the header states the direction " + quoted(value) + " (" +
                                component.name + "), but the file's name says " + named +
                                ": give each component's own file (a copy of another "
                                "component's file would read it twice)");
  }
  if (!header_value(header, kScaleFactor, value, line)) return missing(kScaleFactor);
  Scale scale;
  if (!scale_factor(value, scale, record.unit)) {
    return base::problem_at(
        file, line,
        "scale factor " + quoted(value) +
            " is not 'numerator(unit)/denominator' with numbers of at most 18 digits and "
            "a denominator other than 0 (e.g. '3920(gal)/6182761'): correct the header");
  }
  const long scale_line = line;

  std::vector<std::int32_t> counts;
  counts.reserve(bytes.size() / 2 + 1 < 1'000'000 ? bytes.size() / 2 + 1 : 1'000'000);
  std::int64_t sum = 0;  // exact: at most 2^31 per count, fewer than 2^31 counts
  std::string_view text_line;
  while (lines.next(text_line)) {
    for (std::string_view text : split_blanks(text_line)) {
      std::int64_t count = 0;
      if (!read_signed_count(text, count)) {
        return base::problem_at(file, lines.number(),
                                quoted(text) + " is not an integer count: correct the value");
      }
      counts.push_back(static_cast<std::int32_t>(count));
      record.sample_lines.push_back(lines.number());
      sum += count;
    }
  }
  // (count - sum / n) * multiplier / divisor = (n * count - sum) * multiplier / (n * divisor),
  // in integers: |n * count - sum| < 2 n 2^31.
  const Wide n = static_cast<Wide>(counts.size());
  if (bit_length(n) + 32 + bit_length(scale.multiplier) > kMaxDividendBits ||
      bit_length(n) + bit_length(scale.divisor) > kMaxDivisorBits) {
    return base::problem_at(
        file, scale_line,
        "scale factor " + quoted(value) +
            " with too many digits for the record's length: correct the header");
  }
  const Wide divisor = n * scale.divisor;
  component.samples.resize(counts.size());
  for (std::size_t k = 0; k < counts.size(); ++k) {
    component.samples[k] =
        nearest_float_of_ratio((n * counts[k] - sum) * scale.multiplier, divisor);
  }
  if (wide) {  // the same ratios in long double, rounded to double: within an ulp of exact
    component.wide.resize(counts.size());
    for (std::size_t k = 0; k < counts.size(); ++k) {
      component.wide[k] = static_cast<double>(
          static_cast<long double>((n * counts[k] - sum) * scale.multiplier) /
          static_cast<long double>(divisor));
    }
  }
  if (scale.multiplier == 0) {
    return base::problem_at(
        file, scale_line,
        "scale factor " + quoted(value) + " is 0, which makes every sample 0: correct the header");
  }
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (std::isfinite(component.samples[k])) continue;
    return base::problem_at(file, scale_line,
                            "scale factor " + quoted(value) + " makes the count on line " +
                                std::to_string(record.sample_lines[k]) +
                                " beyond the range of single precision: correct the header");
  }
  record.components.push_back(std::move(component));
  return record;
}

}  // namespace formats
