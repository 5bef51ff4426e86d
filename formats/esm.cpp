/*
 * Turns the text of an ESM ASCII file into one acceleration channel in a single pass over its
 * lines. Header lines go into a map until a line without a colon comes; that line counts as data,
 * so it stays in hand while the header is judged and is the first one read for values. The channel
 * takes its step, unit and name from the map, then its samples. Header values are views into the
 * caller's bytes, which must outlive the parse, while the channel's name is copied. Every failure
 * ends the parse with a problem and no partial channel.
 */
#include "formats/esm.h"

#include <algorithm>
#include <map>

#include "formats/format_table.h"
#include "formats/text.h"
#include "formats/units.h"

namespace formats {
namespace {

const char kFirstKey[] = "EVENT_NAME";

// The header's values by key, each with its line; the first of a repeated key counts.
struct Header {
  struct Entry {
    std::string_view value;
    long line = 0;
  };
  std::map<std::string, Entry, std::less<>> entries;

  const Entry* find(std::string_view key) const {
    const auto at = entries.find(key);
    return at == entries.end() ? nullptr : &at->second;
  }
};

// Takes a header line into `header`; false for a line without a colon (the first data line).
bool add_header_line(std::string_view line, long number, Header& header) {
  // Only the first colon splits, so a value may hold more of them: "TIME: 10:20" gives the key
  // TIME and the value "10:20".
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  header.entries.try_emplace(std::string(trim(line.substr(0, colon))),
                             Header::Entry{trim(line.substr(colon + 1)), number});
  return true;
}

// The entry for `key`, or the problem that names it missing.
base::Result<Header::Entry> needed(const Header& header, const std::string& file, std::string_view key) {
  const Header::Entry* entry = header.find(key);
  if (entry == nullptr) {
    return base::problem_at(file, 0, "no " + std::string(key) + " in the header",
                            format_hint(Format::esm));
  }
  return *entry;
}

// The channel's step, unit and name from the header, or the problem; `count` set to NDATA.
base::Result<Channel> channel_from_header(const Header& header, const std::string& file, long& count) {
  // Judged before UNITS, so that a velocity file is reported as the wrong kind of file and not for
  // its unit.
  const auto type = needed(header, file, "DATA_TYPE");
  if (!type) return type.problem();
  if (upper(type->value) != "ACCELERATION") {
    return base::problem_at(file, type->line,
                      "DATA_TYPE " + quoted(type->value) + ": not an acceleration",
                      "give the record's acceleration file (its name ends in ACC.ASC)");
  }
  const auto ndata = needed(header, file, "NDATA");
  if (!ndata) return ndata.problem();
  if (!read_count(ndata->value, kEsmMaxPoints, count)) {
    return base::problem_at(file, ndata->line,
                            "NDATA " + quoted(ndata->value) + " is not a count of samples",
                            format_hint(Format::esm));
  }
  const auto step = needed(header, file, "SAMPLING_INTERVAL_S");
  if (!step) return step.problem();
  Channel channel;
  if (!read_nearest_float(step->value, channel.dt)) {
    return base::problem_at(file, step->line, "SAMPLING_INTERVAL_S " + not_a_float(step->value),
                            format_hint(Format::esm));
  }
  channel.dt_line = step->line;
  read_double(step->value, channel.stated_dt);
  const auto units = needed(header, file, "UNITS");
  if (!units) return units.problem();
  channel.unit = acceleration_unit(units->value);
  if (channel.unit.empty()) {
    return base::problem_at(file, units->line,
                      "UNITS " + quoted(units->value) + " is not a unit of acceleration",
                      "an ESM acceleration file states UNITS: cm/s^2 (or m/s^2, g)");
  }
  const Header::Entry* stream = header.find("STREAM");
  channel.name = std::string(stream != nullptr && !stream->value.empty() ? stream->value
                                                                         : base_name(file));
  return channel;
}

// The values of one data line added to the channel, or the problem.
base::Status add_values(std::string_view line, long number, long count, const std::string& file,
                  Channel& channel) {
  for (std::string_view text : split_blanks(line)) {
    // Tested before the value is read: with NDATA 3 and the lines "1 2" and "3 4", the 4 is
    // refused at the second of them.
    if (channel.samples.size() == static_cast<std::size_t>(count)) {
      return base::problem_at(file, number,
                        "more values than NDATA " + std::to_string(count) + " in the header",
                        "correct NDATA or remove the extra values");
    }
    float value = 0;
    if (!read_nearest_float(text, value)) return base::problem_at(file, number, not_a_float(text), "");
    // Samples, line numbers and, when wanted, wide values grow together, so that one index serves
    // all three.
    channel.samples.push_back(value);
    channel.lines.push_back(number);
    if (channel.wants_wide) read_double(text, channel.wide.emplace_back());
  }
  return {};
}

}  // namespace

base::Result<std::vector<Channel>> parse_esm(const std::string& file, std::string_view bytes,
                                             bool wide) {
  Lines lines(bytes);
  Header header;
  std::string_view line;
  // The map holds the first line alone here, so finding the key proves that it stands there.
  if (!lines.next(line) || !add_header_line(line, 1, header) || header.find(kFirstKey) == nullptr) {
    return base::problem_at(file, lines.number(), "expected the header line 'EVENT_NAME: ...'",
                            format_hint(Format::esm));
  }
  bool has_data = false;
  while (!has_data && lines.next(line)) has_data = !add_header_line(line, lines.number(), header);
  long count = 0;
  base::Result<Channel> channel = channel_from_header(header, file, count);
  if (!channel) {
    // A key missing because a damaged line ended the header early: that line is the fault.
    float value = 0;
    // A line "UNITS cm/s^2" without its colon ends the header, a needed key then counts as
    // missing, and the first field is no number, so this line is blamed. A line that starts with a
    // number leaves the missing key as the problem.
    const std::vector<std::string_view> fields = split_blanks(line);
    if (channel.problem().line == 0 && has_data &&
        (fields.empty() || !read_nearest_float(fields[0], value))) {
      return base::problem_at(
          file, lines.number(),
          "expected a header line 'KEY: VALUE' or a value, found " + quoted(trim(line)),
          format_hint(Format::esm));
    }
    return std::move(channel).problem();
  }
  channel->wants_wide = wide;
  // NDATA comes from the file: reserve no more than its bytes can hold.
  const std::size_t expected = std::min(static_cast<std::size_t>(count), bytes.size() / 2 + 1);
  // A value takes a character and a separator at least: the 9 bytes "1 2 3 4 5" give 9 / 2 + 1 =
  // 5.
  channel->samples.reserve(expected);
  channel->lines.reserve(expected);
  // The line in hand goes first; calling next before it would lose the first values.
  for (bool more = has_data; more; more = lines.next(line)) {
    const base::Status added = add_values(line, lines.number(), count, file, *channel);
    if (!added) return added.problem();
  }
  // Too many values have been refused by add_values, so only a shortage is left to find.
  if (channel->samples.size() < static_cast<std::size_t>(count)) {
    const long last = channel->lines.empty() ? lines.number() : channel->lines.back();
    return base::problem_at(file, last,
                      "NDATA " + std::to_string(count) + " in the header but only " +
                          std::to_string(channel->samples.size()) + " values",
                      "the file is cut short; get the whole file");
  }
  return std::vector<Channel>{std::move(channel).value()};
}

}  // namespace formats
