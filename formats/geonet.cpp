#include "formats/geonet.h"

#include <algorithm>
#include <array>

#include "formats/format_table.h"
#include "formats/text.h"
#include "formats/units.h"

namespace formats {
namespace {

const char kCutShort[] = "the file is cut short; get the whole file";

// Lines of a component's text header, 0-based, and the integers that count its series.
constexpr long kStepLine = 10;
constexpr long kComponentLine = 12;
constexpr long kPeakLine = 13;
constexpr long kAccelerationCount = 33;
constexpr long kVelocityCount = 34;
constexpr long kDisplacementCount = 35;

// The 16 text lines of a component and the number of its first line.
struct TextHeader {
  std::array<std::string_view, kGeonetTextLines> lines;
  long first = 0;
  long number(long k) const { return first + k; }
};

// The lines of a series of `count` values, 10 a line.
long series_lines(long count) { return (count + kGeonetValuesPerLine - 1) / kGeonetValuesPerLine; }

// Field `k` (from 0) of a line of 8-character fields, without its blanks; empty when the line
// ends before it.
std::string_view field(std::string_view line, long k) {
  const std::size_t start = static_cast<std::size_t>(k * kGeonetFieldWidth);
  if (start >= line.size()) return {};
  return trim(line.substr(start, kGeonetFieldWidth));
}

// The text after `word` at the start of `line` (any case, blanks before it), or false.
bool after_word(std::string_view line, std::string_view word, std::string_view& rest) {
  const std::string_view text = trim(line);
  if (upper(text.substr(0, word.size())) != upper(word)) return false;
  rest = trim(text.substr(word.size()));
  return true;
}

// The step on line 11: the first number followed by "s" or "sec", as a float and as the nearest
// double of its text.
bool step_of(std::string_view line, float& dt, double& stated) {
  const std::vector<std::string_view> words = split_blanks(line);
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    const std::string unit = upper(words[k + 1]);
    if ((unit == "S" || unit == "SEC" || unit == "SECS") && read_nearest_float(words[k], dt)) {
      return read_double(words[k], stated);
    }
  }
  return false;
}

// The unit line 14 names after its peak ("Acceleration:  Peak   2394.8 mm/s/s at ..."); the
// format's mm/s2 when it names none. The problem for a unit that is not one of acceleration.
base::Result<std::string> unit_of(const TextHeader& header, const std::string& file) {
  const std::vector<std::string_view> words = split_blanks(header.lines[kPeakLine]);
  for (std::size_t k = 0; k + 2 < words.size(); ++k) {
    if (upper(words[k]) != "PEAK" || upper(words[k + 2]) == "AT") continue;
    const std::string_view unit = acceleration_unit(words[k + 2]);
    if (unit.empty()) {
      return base::problem_at(file, header.number(kPeakLine),
                        "the acceleration in " + quoted(words[k + 2]) +
                            ": not a unit of acceleration this reader knows",
                        "GeoNet serves accelerations in mm/s/s; check the file");
    }
    return std::string(unit);
  }
  return std::string(kUnitMillimetre);
}

// A V1A file's "in units of X UNIT" on line 11: X must be 1 and UNIT the acceleration's unit.
base::Status check_readings_unit(const TextHeader& header, const std::string& file,
                           const std::string& unit) {
  const std::vector<std::string_view> words = split_blanks(header.lines[kStepLine]);
  for (std::size_t k = 0; k + 3 < words.size(); ++k) {
    if (upper(words[k]) != "UNITS" || upper(words[k + 1]) != "OF") continue;
    float multiple = 0;
    const bool whole_unit = read_nearest_float(words[k + 2], multiple) && multiple == 1;
    if (!whole_unit || acceleration_unit(words[k + 3]) != unit) {
      return base::problem_at(file, header.number(kStepLine),
                        "readings in units of " +
                            quoted(std::string(words[k + 2]) + " " + std::string(words[k + 3])) +
                            " where line " +
                            std::to_string(header.number(kPeakLine)) + " gives the peak in " +
                            unit,
                        "convert the readings to the peak's unit (units of 1.00 " + unit + ")");
    }
  }
  return {};
}

// The channel a component's text header describes: name, unit and step.
base::Result<Channel> channel_of(const TextHeader& header, const std::string& file) {
  Channel channel;
  std::string_view rest;
  if (!after_word(header.lines[kComponentLine], "Component", rest)) {
    return base::problem_at(
        file, header.number(kComponentLine),
        "expected 'Component NAME', found " + quoted(trim(header.lines[kComponentLine])),
        format_hint(Format::geonet));
  }
  channel.name = std::string(rest);
  if (!after_word(header.lines[kPeakLine], "Acceleration", rest)) {
    return base::problem_at(file, header.number(kPeakLine),
                            "expected the acceleration's peak ('Acceleration:  Peak ...'), found " +
                                quoted(trim(header.lines[kPeakLine])),
                            format_hint(Format::geonet));
  }
  base::Result<std::string> unit = unit_of(header, file);
  if (!unit) return std::move(unit).problem();
  channel.unit = std::move(unit).value();
  if (!step_of(header.lines[kStepLine], channel.dt, channel.stated_dt)) {
    return base::problem_at(file, header.number(kStepLine),
                            "no step ('at intervals of 0.005 s', 'at 0.020 sec intervals') in " +
                                quoted(trim(header.lines[kStepLine])),
                            format_hint(Format::geonet));
  }
  channel.dt_line = header.number(kStepLine);
  const base::Status readings = check_readings_unit(header, file, channel.unit);
  if (!readings) return readings.problem();
  return channel;
}

// The counts of the acceleration, velocity and displacement values from the integer header.
struct Counts {
  long acceleration = 0;
  long velocity = 0;
  long displacement = 0;
};

base::Result<Counts> read_counts(Lines& lines, const std::string& file, const std::string& name) {
  std::string_view line;
  for (long k = 0; k < kGeonetIntegerLines; ++k) {
    if (!lines.next(line)) {
      return base::problem_at(file, lines.number(),
                        "the file ends within the integer header of component " + quoted(name),
                        kCutShort);
    }
  }
  // The counts stand on the header's last line.
  const long first_on_line = (kGeonetIntegerLines - 1) * kGeonetValuesPerLine;
  struct Wanted {
    long index;
    const char* what;
    long Counts::*count;
  };
  static constexpr Wanted kWanted[] = {
      {kAccelerationCount, "acceleration", &Counts::acceleration},
      {kVelocityCount, "velocity", &Counts::velocity},
      {kDisplacementCount, "displacement", &Counts::displacement},
  };
  Counts counts;
  for (const Wanted& wanted : kWanted) {
    const std::string_view text = field(line, wanted.index - first_on_line);
    if (!read_count(text, kGeonetMaxPoints, counts.*wanted.count)) {
      return base::problem_at(file, lines.number(),
                              "integer " + std::to_string(wanted.index + 1) + " " + quoted(text) +
                                  ", the number of " + wanted.what + " values, is not a count",
                              format_hint(Format::geonet));
    }
  }
  return counts;
}

// Whether a line is the first of a component's header ("... accelerogram ... GNS Science"): a
// series counted longer than the file holds runs into the next component.
bool is_header_start(std::string_view line) {
  const std::string text = upper(line);
  return text.find("ACCELEROGRAM") != std::string::npos || text.find("GNS") != std::string::npos;
}

// The values of one line of the acceleration series, `wanted` of them, added to the channel.
base::Status add_line(std::string_view line, long number, long wanted, long count,
                const std::string& file, Channel& channel) {
  auto fewer = [&](const char* found) {
    return base::problem_at(file, number,
                      "expected acceleration value " + std::to_string(channel.samples.size() + 1) +
                          " of " + std::to_string(count) + " of component " + quoted(channel.name) +
                          ", found " + found,
                      "the file holds fewer values than its header counts (integer " +
                          std::to_string(kAccelerationCount + 1) +
                          "); get the whole file or correct the count");
  };
  for (long k = 0; k < wanted; ++k) {
    const std::string_view text = field(line, k);
    if (text.empty()) return fewer("no more values");
    float value = 0;
    if (!read_nearest_float(text, value)) {
      if (is_header_start(line)) return fewer("the next component's header");
      return base::problem_at(file, number, not_a_float(text), "");
    }
    channel.samples.push_back(value);
    channel.lines.push_back(number);
    if (channel.wants_wide) read_double(text, channel.wide.emplace_back());
  }
  const std::size_t end = static_cast<std::size_t>(wanted * kGeonetFieldWidth);
  if (end < line.size() && !is_blank_line(line.substr(end))) {
    return base::problem_at(file, number,
                      "this line goes on past the last of the " + std::to_string(count) +
                          " acceleration values of component " + quoted(channel.name),
                      "correct the count (integer " + std::to_string(kAccelerationCount + 1) +
                          ") or the line (10 values a line, 8 characters each)");
  }
  return {};
}

// Reads the acceleration series into the channel.
base::Status read_acceleration(Lines& lines, long count, std::size_t bytes, const std::string& file,
                         Channel& channel) {
  // The count comes from the file: reserve no more than its bytes can hold.
  const std::size_t expected = std::min(static_cast<std::size_t>(count),
                                        bytes / kGeonetFieldWidth + 1);
  channel.samples.reserve(expected);
  channel.lines.reserve(expected);
  std::string_view line;
  for (long left = count; left > 0; left -= kGeonetValuesPerLine) {
    if (!lines.next(line)) {
      return base::problem_at(file, lines.number(),
                        "the file ends after " + std::to_string(channel.samples.size()) + " of " +
                            std::to_string(count) + " acceleration values of component " +
                            quoted(channel.name),
                        kCutShort);
    }
    const base::Status added = add_line(line, lines.number(), std::min(left, kGeonetValuesPerLine),
                                  count, file, channel);
    if (!added) return added;
  }
  return {};
}

// Passes over `count` values of a series the reader does not take.
base::Status skip_series(Lines& lines, long count, const char* what, const std::string& file,
                   const std::string& name) {
  std::string_view line;
  for (long k = series_lines(count); k > 0; --k) {
    if (!lines.next(line)) {
      return base::problem_at(file, lines.number(),
                        std::string("the file ends within the ") + what +
                            " values of component " + quoted(name),
                        kCutShort);
    }
  }
  return {};
}

// Reads the component whose first line `first` has just been read.
base::Result<Channel> read_component(Lines& lines, std::string_view first, std::size_t bytes,
                                     bool wide, const std::string& file) {
  TextHeader header;
  header.lines[0] = first;
  header.first = lines.number();
  for (long k = 1; k < kGeonetTextLines; ++k) {
    if (!lines.next(header.lines[k])) {
      return base::problem_at(file, lines.number(),
                              "the file ends within the 16 text lines of a component's header",
                              format_hint(Format::geonet));
    }
  }
  base::Result<Channel> channel = channel_of(header, file);
  if (!channel) return channel;
  channel->wants_wide = wide;
  const base::Result<Counts> counts = read_counts(lines, file, channel->name);
  if (!counts) return counts.problem();
  const base::Status reals = skip_series(lines, kGeonetRealLines * kGeonetValuesPerLine,
                                   "real header's", file, channel->name);
  if (!reals) return reals.problem();
  const base::Status acceleration = read_acceleration(lines, counts->acceleration, bytes, file, *channel);
  if (!acceleration) return acceleration.problem();
  const base::Status velocity = skip_series(lines, counts->velocity, "velocity", file, channel->name);
  if (!velocity) return velocity.problem();
  const base::Status displacement =
      skip_series(lines, counts->displacement, "displacement", file, channel->name);
  if (!displacement) return displacement.problem();
  return channel;
}

}  // namespace

base::Result<std::vector<Channel>> parse_geonet(const std::string& file, std::string_view bytes,
                                                bool wide) {
  std::vector<Channel> channels;
  Lines lines(bytes);
  std::string_view line;
  while (lines.next(line)) {
    if (is_blank_line(line)) continue;
    base::Result<Channel> channel = read_component(lines, line, bytes.size(), wide, file);
    if (!channel) return std::move(channel).problem();
    channels.push_back(std::move(channel).value());
  }
  if (channels.empty()) {
    return base::problem_at(file, 0, "no component in the file", format_hint(Format::geonet));
  }
  return channels;
}

}  // namespace formats
