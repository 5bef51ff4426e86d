/*
 * Turns the text of an AT2 file into a Record with one Component. The four header lines are taken
 * first and settle the name, unit, step and point count; the remaining lines are then read value
 * by value against that count, and the first problem met ends the parse. Keywords are searched in
 * an upper-case copy of a line while values are cut from the original, so both must keep the same
 * length and offsets.
 */
#include "formats/at2.h"

#include <algorithm>

#include "formats/format_table.h"
#include "formats/text.h"
#include "formats/units.h"

namespace formats {
namespace {

// The component's name: the last comma-separated field of line 2, as written; the file's own
// name when that field is empty.
std::string component_name(const std::string& file, std::string_view line2) {
  // "EVENT, 5/19/40, STATION, 180" gives "180"; without a comma the whole line is the field.
  const std::size_t comma = line2.rfind(',');
  const std::string_view field =
      trim(comma == std::string_view::npos ? line2 : line2.substr(comma + 1));
  return std::string(field.empty() ? base_name(file) : field);
}

// The unit named after "UNITS OF" on line 3 (units.h: "g", "cm/s2", ...), else "".
std::string unit_of(std::string_view line3_upper) {
  // The search is for capitals, so the caller passes the line in upper case; the 8 added below is
  // the length of "UNITS OF".
  const std::size_t at = line3_upper.find("UNITS OF");
  if (at == std::string_view::npos) return "";
  const std::vector<std::string_view> words = split_blanks(line3_upper.substr(at + 8));
  if (words.empty()) return "";
  return std::string(acceleration_unit(words[0]));
}

// The text after "KEY=" (blanks allowed around '='), up to a blank or comma.
bool value_after(std::string_view line_upper, std::string_view line, std::string_view key,
                 std::size_t from, std::string_view& value, std::size_t& end) {
  // Only the first occurrence of the key at or after `from` is tried: if no '=' follows it, the
  // result is false.
  const std::size_t at = line_upper.find(key, from);
  if (at == std::string_view::npos) return false;
  std::size_t k = at + key.size();
  while (k < line.size() && is_blank(line[k])) ++k;
  // The older form stops here: in "5346 0.0100 NPTS, DT" a comma follows NPTS, not '='.
  if (k == line.size() || line[k] != '=') return false;
  ++k;
  while (k < line.size() && is_blank(line[k])) ++k;
  const std::size_t start = k;
  // A comma ends the value, unless a digit follows it: a decimal comma, reported as such.
  auto digit_after = [&](std::size_t at) {
    // So "5346, DT=" ends the value at the comma, while "0,01" stays whole and reaches the number
    // check as one text.
    return at + 1 < line.size() && line[at + 1] >= '0' && line[at + 1] <= '9';
  };
  while (k < line.size() && !is_blank(line[k]) && (line[k] != ',' || digit_after(k))) ++k;
  value = line.substr(start, k - start);
  // For a unit written against the number: ".0100SEC" becomes ".0100". With a blank between them
  // the value has already ended before SEC.
  if (upper(value).ends_with("SEC")) value.remove_suffix(3);
  end = k;
  return true;
}

// Line 4: NPTS and DT as texts, in either form.
bool point_count_and_step(std::string_view line, std::string_view& npts, std::string_view& dt) {
  const std::string line_upper = upper(line);
  std::size_t end = 0;
  // Both words are required in either form; otherwise any line starting with two texts would pass
  // as the older header.
  if (line_upper.find("NPTS") == std::string::npos || line_upper.find("DT") == std::string::npos) {
    return false;
  }
  // Once "NPTS=" is found there is no falling back to the older form, and DT is looked for only
  // behind the NPTS value.
  if (value_after(line_upper, line, "NPTS", 0, npts, end)) {
    return value_after(line_upper, line, "DT", end, dt, end);
  }
  const std::vector<std::string_view> words = split_blanks(line);
  if (words.size() < 2) return false;
  npts = words[0];
  dt = words[1];
  return true;
}

}  // namespace

base::Result<Record> parse_at2(const std::string& file, std::string_view bytes, bool wide) {
  Record record;
  record.files = {file};
  record.format = Format::at2;
  Lines lines(bytes);
  std::string_view header[kAt2HeaderLines];
  for (long k = 0; k < kAt2HeaderLines; ++k) {
    if (!lines.next(header[k])) {
      return base::problem_at(
          file, lines.number(),
          "the file ends within the four header lines: " + format_hint(Format::at2));
    }
  }
  const std::string line3 = upper(header[2]);
  if (line3.find("VELOCITY") != std::string::npos ||
      line3.find("DISPLACEMENT") != std::string::npos) {
    return base::problem_at(
        file, 3,
        "a velocity or displacement series, not an acceleration: give the record's "
        "acceleration file (.AT2)");
  }
  std::string_view npts_text, dt_text;
  if (!point_count_and_step(header[3], npts_text, dt_text)) {
    return base::problem_at(
        file, kAt2HeaderLines,
        "expected the number of points and the step ('NPTS=  5346, DT=   .0100 SEC' or "
        "'5346  0.0100  NPTS, DT'), found " +
            quoted(trim(header[3])) + ": " + format_hint(Format::at2));
  }
  long npts = 0;
  if (!read_count(npts_text, kAt2MaxPoints, npts)) {
    return base::problem_at(
        file, kAt2HeaderLines,
        "NPTS " + quoted(npts_text) + " is not a count of points: " + format_hint(Format::at2));
  }
  // The result is not tested because read_float, on the same text just below, decides whether DT
  // is accepted.
  read_double(dt_text, record.stated_dt);
  if (!read_float(dt_text, record.dt)) {
    return base::problem_at(file, kAt2HeaderLines, "DT " + not_a_number(dt_text));
  }
  record.dt_line = kAt2HeaderLines;
  record.unit = unit_of(line3);

  Component component;
  component.name = component_name(file, header[1]);
  component.file = file;
  // NPTS comes from the file: reserve no more than its bytes can hold.
  const std::size_t expected = static_cast<std::size_t>(npts);
  // A value takes at least one character and a separator, so 7 bytes ("1 2 3 4") hold at most 7 /
  // 2 + 1 = 4 values. Without this bound a tiny file stating 100000000 points would reserve 400 MB
  // of floats.
  component.samples.reserve(std::min(expected, bytes.size() / 2 + 1));
  record.sample_lines.reserve(component.samples.capacity());
  // Starts at the header's last line, so that a file without values is reported there.
  long last_line = kAt2HeaderLines;
  std::string_view line;
  while (lines.next(line)) {
    for (std::string_view text : split_blanks(line)) {
      // Tested before the text is read: anything after the last expected value counts as excess,
      // number or not.
      if (component.samples.size() == expected) {
        return base::problem_at(file, lines.number(),
                                "more values than NPTS=" + std::to_string(npts) +
                                    " in the header: correct NPTS or remove the extra values");
      }
      float value = 0;
      if (!read_float(text, value))
        return base::problem_at(file, lines.number(), not_a_number(text));
      component.samples.push_back(value);
      // Appends one double for each float, which keeps `wide` as long as `samples`.
      if (wide) read_double(text, component.wide.emplace_back());
      record.sample_lines.push_back(lines.number());
      last_line = lines.number();
    }
  }
  // Excess has been refused in the loop, so only a shortfall is left; it is reported at the last
  // value, not at blank lines after it.
  if (component.samples.size() < expected) {
    return base::problem_at(file, last_line,
                            "NPTS=" + std::to_string(npts) + " in the header but only " +
                                std::to_string(component.samples.size()) +
                                " values: the file is cut short; get the whole file");
  }
  record.components.push_back(std::move(component));
  return record;
}

}  // namespace formats
