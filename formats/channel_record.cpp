/*
 * Selects the channels that are to form a record, refuses a set that cannot share one step and
 * unit, and moves their samples into components. The selection runs first, so the limit of three
 * and the comparisons concern only the chosen channels. The first chosen channel supplies the
 * record's step, unit and sample lines, and the others are compared with it. No samples are moved
 * until the checks have passed.
 */
#include "formats/channel_record.h"

#include <algorithm>
#include <cmath>

#include "formats/columns.h"
#include "formats/format_table.h"
#include "formats/text.h"

namespace formats {
namespace {

// Numbers the names from 1 by their position in the vector given, separated by commas.
std::string names_of(const std::vector<Channel>& channels) {
  std::string out;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    out += (k > 0 ? ", " : "") + std::to_string(k + 1) + " " + quoted(channels[k].name);
  }
  return out;
}

// The channels `picked` names, in that order; the problem for a place not in the file.
base::Result<std::vector<Channel>> pick(const std::string& file, std::vector<Channel>&& channels,
                                  const std::vector<int>& picked) {
  if (picked.empty()) return std::move(channels);
  std::vector<Channel> out;
  for (std::size_t k = 0; k < picked.size(); ++k) {
    const int place = picked[k];
    // Looks only among the entries before this one: for 1,2,1 the third entry finds the first.
    if (std::find(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(k), place) !=
        picked.begin() + static_cast<std::ptrdiff_t>(k)) {
      return base::Problem{file, 0,
                           "channel " + std::to_string(place) +
                               " picked twice, which would make one channel two components",
                           "pick each channel once, by its place in the file"};
    }
    // The test against 1 is needed on its own: 0 would pass the size test and then index before
    // the first channel.
    if (place < 1 || static_cast<std::size_t>(place) > channels.size()) {
      return base::Problem{file, 0,
                     "no channel " + std::to_string(place) + " in the file, which holds " +
                         std::to_string(channels.size()) + ": " + names_of(channels),
                     "pick channels by their place in the file, from 1"};
    }
    // Copied rather than moved, because a later bad place still lists the names of all channels.
    out.push_back(channels[static_cast<std::size_t>(place) - 1]);
  }
  return out;
}

}  // namespace

base::Result<Record> record_of_channels(const std::string& file, Format format,
                                  std::vector<Channel>&& channels,
                                  const std::vector<int>& picked) {
  base::Result<std::vector<Channel>> chosen = pick(file, std::move(channels), picked);
  if (!chosen) return std::move(chosen).problem();
  // A reference into `chosen`, which must therefore outlive the loops below.
  std::vector<Channel>& in = chosen.value();
  if (in.empty()) return base::Problem{file, 0, "no channel of acceleration in the file", ""};
  if (in.size() > kMaxComponents) {
    return base::Problem{file, 0,
                   std::to_string(in.size()) + " channels (" + names_of(in) +
                       "): a record holds at most three",
                   "pick three by their place in the file, as " +
                       std::string(base_name(file)) + "@1,2,3"};
  }
  const Channel& first = in.front();
  for (const Channel& channel : in) {
    // All steps are judged before they are compared: a NaN differs even from itself and would
    // otherwise be reported as a mismatch between channels.
    if (!std::isfinite(channel.dt) || !(channel.dt > 0)) {
      return base::Problem{file, channel.dt_line,
                           "the step " + float_text(channel.dt) + " s of channel " +
                               quoted(channel.name) + " is not a finite number above 0",
                           std::string(format_row(format).step_remedy)};
    }
  }
  for (const Channel& channel : in) {
    // Exact equality of floats: 0.01 and 0.0100 read as the same float and agree, but a difference
    // in the last bit is refused.
    if (channel.dt != first.dt) {
      return base::Problem{file, channel.dt_line,
                     "channel " + quoted(channel.name) + " has the step " +
                         float_text(channel.dt) + " s, but " + quoted(first.name) + " " +
                         float_text(first.dt) + " s",
                     "the components of a record must share one step; pick channels alike"};
    }
    // Names are compared as text and nothing is converted, so "g" beside "cm/s2" is refused.
    if (channel.unit != first.unit) {
      return base::Problem{file, 0,
                     "channel " + quoted(channel.name) + " is in " + channel.unit + ", but " +
                         quoted(first.name) + " in " + first.unit,
                     "the components of a record must share one unit; pick channels alike"};
    }
  }
  Record record;
  record.files = {file};
  record.format = format;
  record.unit = first.unit;
  record.dt = first.dt;
  record.stated_dt = first.stated_dt;
  record.dt_line = first.dt_line;
  // Copied, not moved: the loop below still compares the other channels' lines with the first
  // one's.
  record.sample_lines = first.lines;
  for (Channel& channel : in) {
    std::vector<long> lines;
    // A component keeps its own lines only where they differ from the record's; left empty, they
    // mean that record.sample_lines applies, which is how check_samples reads them.
    if (&channel != &first && channel.lines != first.lines) lines = std::move(channel.lines);
    record.components.push_back(Component{channel.name, file, std::move(channel.samples),
                                          std::move(lines), std::move(channel.wide)});
  }
  return record;
}

}  // namespace formats
