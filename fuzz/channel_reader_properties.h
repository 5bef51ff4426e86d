// What must hold for every reader that hands back channels (formats/channels.h), whatever bytes it
// is given; shared by the fuzz targets of those readers (cosmos, smc).
//
// Besides the sanitizers, for one input:
//   - a problem names the file read, a line within it, one printable line of message and a
//     printable hint;
//   - channels read are one or more, each with a printable name, one of the four units, a finite
//     step above 0 read from a line within the file, one line per sample, lines within the file
//     and non-decreasing, channel after channel (file order);
//   - the file with every LF written CR LF, and with every LF written CR alone, reads the same
//     (for a file holding no CR): the line ends change nothing, line numbers included.
// The readers are pure functions of their bytes: no state lives from one input to the next.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/channels.h"
#include "formats/result.h"
#include "formats/text.h"
#include "fuzz/harness.h"

namespace fuzz {

using ChannelReader = formats::Result<std::vector<formats::Channel>> (*)(
    const std::string& file, std::string_view bytes);

inline long channel_file_lines(std::string_view bytes) {
  formats::Lines lines(bytes);
  std::string_view line;
  while (lines.next(line)) {
  }
  return lines.number();
}

inline bool printable_text(const std::string& text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

inline bool known_unit(const std::string& unit) {
  return unit == formats::kUnitG || unit == formats::kUnitMetre ||
         unit == formats::kUnitCentimetre || unit == formats::kUnitMillimetre;
}

inline void check_channels(const formats::Result<std::vector<formats::Channel>>& result,
                           const std::string& file, std::string_view bytes) {
  const long lines = channel_file_lines(bytes);
  if (!result.ok()) {
    const formats::Problem& p = result.problem();
    check(p.file == file, "a problem names the file read");
    check(p.line >= 0 && p.line <= lines, "a problem's line lies within the file");
    check(!p.message.empty() && printable_text(p.message), "a problem's message is one printable line");
    check(printable_text(p.hint), "a problem's hint is printable");
    return;
  }
  check(!result->empty(), "a file read gives one channel or more");
  long previous = 0;
  for (const formats::Channel& c : *result) {
    check(!c.name.empty() && printable_text(c.name), "a channel has a printable name");
    check(known_unit(c.unit), "a channel's unit is one of the four");
    check(std::isfinite(c.dt) && c.dt > 0, "a channel's step is finite and above 0");
    check(c.dt_line >= 1 && c.dt_line <= lines, "the step's line lies within the file");
    check(c.samples.size() == c.lines.size(), "one line per sample");
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      check(c.lines[k] >= 1 && c.lines[k] <= lines, "sample lines within the file");
      check(c.lines[k] >= previous, "sample lines in order, channel after channel");
      previous = c.lines[k];
      check(!std::isnan(c.samples[k]) && !std::isinf(c.samples[k]), "samples are finite");
    }
  }
}

inline bool same_channels(const formats::Result<std::vector<formats::Channel>>& a,
                          const formats::Result<std::vector<formats::Channel>>& b) {
  if (a.ok() != b.ok()) return false;
  if (!a.ok()) {
    return a.problem().file == b.problem().file && a.problem().line == b.problem().line &&
           a.problem().message == b.problem().message && a.problem().hint == b.problem().hint;
  }
  if (a->size() != b->size()) return false;
  for (std::size_t k = 0; k < a->size(); ++k) {
    const formats::Channel& x = (*a)[k];
    const formats::Channel& y = (*b)[k];
    if (x.name != y.name || x.unit != y.unit ||
        std::bit_cast<std::uint32_t>(x.dt) != std::bit_cast<std::uint32_t>(y.dt) ||
        x.dt_line != y.dt_line || x.lines != y.lines || x.samples.size() != y.samples.size() ||
        (!x.samples.empty() &&
         std::memcmp(x.samples.data(), y.samples.data(), x.samples.size() * sizeof(float)) != 0)) {
      return false;
    }
  }
  return true;
}

// Reads the input, and its twins with other line ends, and checks the properties above.
inline void check_channel_reader(const std::uint8_t* data, std::size_t size, ChannelReader read) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = "record";
  const auto plain = read(file, bytes);
  check_channels(plain, file, bytes);
  check(same_channels(plain, read(file, bytes)), "a second reading gives the same");
  if (bytes.find('\r') != std::string_view::npos || bytes.find('\n') == std::string_view::npos) {
    return;
  }
  for (std::string_view end : {std::string_view("\r\n"), std::string_view("\r")}) {
    std::string twin;
    twin.reserve(2 * bytes.size());
    for (char c : bytes) {
      if (c == '\n') twin += end;
      else twin += c;
    }
    check(same_channels(plain, read(file, twin)), "other line ends read the same");
  }
}

}  // namespace fuzz
