#include "formats/knet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "formats/text.h"
#include "textio/decimal.h"

namespace formats {
namespace {

const char kNotKnet[] = "check that this is a K-NET or KiK-net ASCII file";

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

// "3920(gal)/6182761": numerator, unit, denominator.
bool scale_factor(std::string_view value, float& numerator, std::string& unit, float& denominator) {
  const std::size_t open = value.find('(');
  const std::size_t close = value.find(')');
  const std::size_t slash = value.find('/');
  if (open == std::string_view::npos || close == std::string_view::npos ||
      slash == std::string_view::npos || !(open < close && close < slash)) {
    return false;
  }
  if (!read_float(trim(value.substr(0, open)), numerator)) return false;
  if (!read_float(trim(value.substr(slash + 1)), denominator)) return false;
  const std::string_view written = trim(value.substr(open + 1, close - open - 1));
  // A unit other than gal is kept as written, when it is a printable text.
  const bool printable = std::all_of(written.begin(), written.end(),
                                     [](char c) { return c >= 0x20 && c < 0x7f; });
  unit = upper(written) == "GAL" ? "gal" : printable ? std::string(written) : std::string();
  return std::isfinite(numerator) && std::isfinite(denominator) && denominator != 0;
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

bool parse_knet(const std::string& file, std::string_view bytes, Record& record, Problem& problem) {
  record = Record{};
  record.files = {file};
  record.format = Format::knet;
  Lines lines(bytes);
  Header header;
  for (long k = 0; k < kKnetHeaderLines; ++k) {
    if (!lines.next(header.lines[k])) {
      return fail(problem, file, lines.number(),
                  "the file ends within the 17 header lines: " + std::string(kNotKnet));
    }
  }
  if (!header.lines[0].starts_with(kOriginTime)) {
    return fail(problem, file, 1,
                "expected the header line 'Origin Time': " + std::string(kNotKnet));
  }
  if (!header.lines[kKnetHeaderLines - 1].starts_with(kMemo)) {
    return fail(problem, file, kKnetHeaderLines,
                "expected the last header line 'Memo.': " + std::string(kNotKnet));
  }
  auto missing = [&](std::string_view label) {
    return fail(problem, file, 0,
                "no header line '" + std::string(label) + "': " + std::string(kNotKnet));
  };

  std::string_view value;
  long line = 0;
  if (!header_value(header, kFrequency, value, line)) return missing(kFrequency);
  std::string_view frequency_text = value;
  if (upper(frequency_text).ends_with("HZ")) frequency_text.remove_suffix(2);
  float frequency = 0;
  if (!read_float(trim(frequency_text), frequency) || !std::isfinite(frequency) || frequency <= 0) {
    return fail(problem, file, line,
                "sampling frequency " + quoted(value) +
                    " is not a frequency above 0 (e.g. '100Hz'): correct the header");
  }
  record.dt = textio::double_to_float(1.0 / static_cast<double>(frequency));
  record.dt_line = line;

  Component component;
  component.file = file;
  if (!header_value(header, kDirection, value, line)) return missing(kDirection);
  if (!direction_name(value, component.name)) {
    return fail(
        problem, file, line,
        "direction " + quoted(value) + " is none of N-S, E-W, U-D or 1 to 6: correct the header");
  }
  if (!header_value(header, kScaleFactor, value, line)) return missing(kScaleFactor);
  float numerator = 0, denominator = 0;
  if (!scale_factor(value, numerator, record.unit, denominator)) {
    return fail(problem, file, line,
                "scale factor " + quoted(value) +
                    " is not 'numerator(unit)/denominator' with finite numbers and a denominator "
                    "other than 0 (e.g. '3920(gal)/6182761'): correct the header");
  }

  std::vector<std::int32_t> counts;
  counts.reserve(bytes.size() / 2 + 1 < 1'000'000 ? bytes.size() / 2 + 1 : 1'000'000);
  std::int64_t sum = 0;  // exact: at most 2^31 per count, fewer than 2^31 counts
  std::string_view text_line;
  while (lines.next(text_line)) {
    for (std::string_view text : split_blanks(text_line)) {
      std::int64_t count = 0;
      if (!read_signed_count(text, count)) {
        return fail(problem, file, lines.number(),
                    quoted(text) + " is not an integer count: correct the value");
      }
      counts.push_back(static_cast<std::int32_t>(count));
      record.sample_lines.push_back(lines.number());
      sum += count;
    }
  }
  const std::size_t n = counts.size();
  const float mean =
      n == 0 ? 0.0f : textio::double_to_float(static_cast<double>(sum) / static_cast<double>(n));
  component.samples.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    component.samples[k] =
        textio::double_to_float((static_cast<double>(counts[k]) - static_cast<double>(mean)) *
                                static_cast<double>(numerator) / static_cast<double>(denominator));
  }
  if (numerator == 0) {
    return fail(problem, file, line,
                "scale factor " + quoted(value) +
                    " is 0, which makes every sample 0: correct the header");
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (std::isfinite(component.samples[k])) continue;
    return fail(problem, file, line,
                "scale factor " + quoted(value) + " makes the count on line " +
                    std::to_string(record.sample_lines[k]) +
                    " beyond the range of single precision: correct the header");
  }
  record.components.push_back(std::move(component));
  return true;
}

bool read_knet(const std::string& path, Record& record, Problem& problem) {
  std::string bytes;
  if (!read_whole_file(path, bytes, problem)) return false;
  return parse_knet(path, bytes, record, problem);
}

}  // namespace formats
