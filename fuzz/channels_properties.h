// What must hold for every reader of the agencies' files that hands back channels
// (formats/channels.h), whatever bytes it is given; shared by their fuzz targets (esm, geonet).
// The readers are pure functions of the bytes: nothing carries over from one input to the next.
//
// Besides the sanitizers, for one input:
//   - a problem names the file read, a line within it, one printable line of message and a hint
//     that is empty or one printable line;
//   - channels read are at least one, each with a unit of the vocabulary, a finite step from a
//     line of the file, finite samples, one line per sample, and the lines of all the channels
//     within the file and non-decreasing in file order;
//   - the file with every LF written CR LF, and with every LF written CR alone, reads the same
//     (for a file holding no CR): the line ends change nothing, line numbers included.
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
#include "base/result.h"
#include "formats/text.h"
#include "fuzz/harness.h"

namespace fuzz {

using ChannelsReader = base::Result<std::vector<formats::Channel>> (*)(const std::string& file,
                                                                        std::string_view bytes,
                                                                        bool wide);

inline long count_lines(std::string_view bytes) {
  formats::Lines lines(bytes);
  std::string_view line;
  while (lines.next(line)) {
  }
  return lines.number();
}

inline bool one_printable_line(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

inline bool known_unit(const std::string& unit) {
  return unit == formats::kUnitG || unit == formats::kUnitMetre ||
         unit == formats::kUnitCentimetre || unit == formats::kUnitMillimetre;
}

inline void check_channels(const base::Result<std::vector<formats::Channel>>& read,
                           const std::string& file, std::string_view bytes) {
  const long lines = count_lines(bytes);
  if (!read) {
    const base::Problem& p = read.problem();
    check(p.file == file, "a problem names the file read");
    check(p.line >= 0 && p.line <= lines, "a problem's line lies within the file");
    check(one_printable_line(p.message), "a problem's message is one printable line");
    check(p.hint.empty() || one_printable_line(p.hint), "a problem's hint is one printable line");
    return;
  }
  check(!read->empty(), "at least one channel");
  long previous = 1;
  for (const formats::Channel& c : *read) {
    check(known_unit(c.unit), "a unit of the vocabulary");
    check(std::isfinite(c.dt), "a finite step");
    check(c.dt_line >= 1 && c.dt_line <= lines, "the step's line within the file");
    check(c.samples.size() == c.lines.size(), "one line per sample");
    for (std::size_t k = 0; k < c.samples.size(); ++k) {
      check(std::isfinite(c.samples[k]), "finite samples");
      check(c.lines[k] >= previous && c.lines[k] <= lines, "sample lines in order, in the file");
      previous = c.lines[k];
    }
  }
}

inline bool same_channels(const base::Result<std::vector<formats::Channel>>& a,
                          const base::Result<std::vector<formats::Channel>>& b) {
  if (a.ok() != b.ok()) return false;
  if (!a) {
    return a.problem().file == b.problem().file && a.problem().line == b.problem().line &&
           a.problem().message == b.problem().message && a.problem().hint == b.problem().hint;
  }
  if (a->size() != b->size()) return false;
  for (std::size_t k = 0; k < a->size(); ++k) {
    const formats::Channel& x = (*a)[k];
    const formats::Channel& y = (*b)[k];
    const bool same_samples =
        x.samples.size() == y.samples.size() &&
        (x.samples.empty() ||
         std::memcmp(x.samples.data(), y.samples.data(), x.samples.size() * sizeof(float)) == 0);
    if (x.name != y.name || x.unit != y.unit ||
        std::bit_cast<std::uint32_t>(x.dt) != std::bit_cast<std::uint32_t>(y.dt) ||
        x.dt_line != y.dt_line || !same_samples || x.lines != y.lines) {
      return false;
    }
  }
  return true;
}

inline std::string with_line_end(std::string_view bytes, std::string_view end) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (char c : bytes) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

// Reads the input, and its twins with other line ends, and checks the properties above.
inline void check_channels_reader(const std::uint8_t* data, std::size_t size,
                                  ChannelsReader read) {
  const std::string file = "dir/record";
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto plain = read(file, bytes, false);
  check_channels(plain, file, bytes);
  // Asked for the doubles too, the same channels, with a double for every sample.
  const auto wide = read(file, bytes, true);
  check(same_channels(plain, wide), "the doubles asked for change nothing else");
  if (wide) {
    for (const formats::Channel& channel : wide.value()) {
      check(channel.wide.size() == channel.samples.size(), "a double for every sample");
    }
  }
  if (bytes.find('\r') != std::string_view::npos || bytes.find('\n') == std::string_view::npos) {
    return;
  }
  for (std::string_view end : {std::string_view("\r\n"), std::string_view("\r")}) {
    check(same_channels(plain, read(file, with_line_end(bytes, end), false)),
          "other line ends read the same");
  }
}

}  // namespace fuzz
