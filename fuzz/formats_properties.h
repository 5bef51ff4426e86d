// What must hold for every reader of the record formats, whatever bytes it is given; shared by
// the fuzz targets of the readers (at2, knet, columns).
//
// Besides the sanitizers, for one input:
//   - a problem names the file read, a line within it, and one printable line of message;
//   - a record read has one to three components of one length, the file's name on it and on
//     each component, one non-decreasing line within the file per sample, times for every
//     sample or none; when it also passes the checks, at least two samples, a finite step above
//     0 and finite times; when it does not, the check's problem holds as a reader's does;
//   - reading the file by its path gives what reading its bytes gives;
//   - the file with every LF written CR LF, and with every LF written CR alone, reads the same
//     (for a file holding no CR): the line ends change nothing, line numbers included.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "formats/checks.h"
#include "formats/record.h"
#include "formats/text.h"
#include "fuzz/harness.h"

namespace fuzz {

// A reader of the bytes of a file named `file`, and of the file at `path`.
using BytesReader = base::Result<formats::Record> (*)(const std::string& file,
                                                      std::string_view bytes);
using PathReader = base::Result<formats::Record> (*)(const std::string& path);

struct ReadOutcome {
  bool read = false;
  formats::Record record;
  base::Problem problem;
  bool passed = false;  // the record passed the checks
  base::Problem check_problem;
};

// What a reader handed back, and the checks' verdict on a record read.
inline ReadOutcome outcome_of(base::Result<formats::Record>&& read) {
  ReadOutcome o;
  o.read = read.ok();
  if (!o.read) {
    o.problem = std::move(read).problem();
    return o;
  }
  o.record = std::move(read).value();
  base::Status checked = formats::check_record(o.record);
  o.passed = checked.ok();
  if (!o.passed) o.check_problem = std::move(checked).problem();
  return o;
}

inline long line_count(std::string_view bytes) {
  formats::Lines lines(bytes);
  std::string_view line;
  while (lines.next(line)) {
  }
  return lines.number();
}

inline bool printable_line(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

inline void check_problem(const base::Problem& p, const std::string& file, long lines) {
  check(p.file == file, "a problem names the file read");
  check(p.line >= 0 && p.line <= lines, "a problem's line lies within the file");
  check(printable_line(p.message), "a problem's message is one printable line");
}

inline void check_outcome(const ReadOutcome& o, const std::string& file, std::string_view bytes) {
  const long lines = line_count(bytes);
  if (!o.read) {
    check_problem(o.problem, file, lines);
    return;
  }
  const formats::Record& r = o.record;
  const std::size_t n = r.components.empty() ? 0 : r.components[0].samples.size();
  check(!r.components.empty() && r.components.size() <= 3, "one to three components");
  check(r.files.size() == 1 && r.files[0] == file, "the record names the file read");
  for (const formats::Component& c : r.components) {
    check(r.time.empty() || c.samples.size() == n, "a record with times has one length");
    check(c.file == file, "a component names the file read");
  }
  check(r.sample_lines.size() == n, "one line per sample");
  for (std::size_t k = 0; k < n; ++k) {
    check(r.sample_lines[k] >= 1 && r.sample_lines[k] <= lines, "sample lines within the file");
    check(k == 0 || r.sample_lines[k] >= r.sample_lines[k - 1], "sample lines in order");
  }
  check(r.time.empty() || r.time.size() == n, "times for every sample or none");
  check(r.dt_line >= 0 && r.dt_line <= lines, "the step's line within the file");
  if (o.passed) {
    check(r.shortest() >= 2, "a checked record has two samples or more in each component");
    check(std::isfinite(r.dt) && r.dt > 0, "a checked record has a finite step above 0");
    for (float t : r.time) check(std::isfinite(t), "a checked record has finite times");
  } else {
    check_problem(o.check_problem, file, lines);
  }
}

inline bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

inline bool same_problem(const base::Problem& a, const base::Problem& b) {
  return a.file == b.file && a.line == b.line && a.message == b.message;
}

inline bool same_outcome(const ReadOutcome& a, const ReadOutcome& b) {
  if (a.read != b.read) return false;
  if (!a.read) return same_problem(a.problem, b.problem);
  const formats::Record& x = a.record;
  const formats::Record& y = b.record;
  if (x.files != y.files || x.format != y.format || x.unit != y.unit ||
      std::bit_cast<std::uint32_t>(x.dt) != std::bit_cast<std::uint32_t>(y.dt) ||
      x.dt_line != y.dt_line || !same_floats(x.time, y.time) ||
      x.sample_lines != y.sample_lines || x.components.size() != y.components.size()) {
    return false;
  }
  for (std::size_t k = 0; k < x.components.size(); ++k) {
    if (x.components[k].name != y.components[k].name ||
        x.components[k].file != y.components[k].file ||
        !same_floats(x.components[k].samples, y.components[k].samples)) {
      return false;
    }
  }
  return a.passed == b.passed && (a.passed || same_problem(a.check_problem, b.check_problem));
}

// The bytes with every LF written as `end`.
inline std::string with_line_ends(std::string_view bytes, std::string_view end) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (char c : bytes) {
    if (c == '\n') out += end;
    else out += c;
  }
  return out;
}

// Reads the input by its bytes and by its path, and its twins with other line ends, and checks
// the properties above.
inline void check_reader(const std::uint8_t* data, std::size_t size, BytesReader read_bytes,
                         PathReader read_path) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const int fd = memfd_create("record", MFD_CLOEXEC);
  check(fd >= 0, "a memory file for the input");
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd, data + done, size - done);
    check(wrote > 0, "the input written to the memory file");
    done += static_cast<std::size_t>(wrote);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const ReadOutcome plain = outcome_of(read_bytes(path, bytes));
  check_outcome(plain, path, bytes);

  const ReadOutcome by_path = outcome_of(read_path(path));
  close(fd);
  check(same_outcome(plain, by_path), "reading the file gives what reading its bytes gives");

  if (bytes.find('\r') != std::string_view::npos || bytes.find('\n') == std::string_view::npos) {
    return;
  }
  for (std::string_view end : {std::string_view("\r\n"), std::string_view("\r")}) {
    const std::string twin = with_line_ends(bytes, end);
    const ReadOutcome other = outcome_of(read_bytes(path, twin));
    check(same_outcome(plain, other), "other line ends read the same");
  }
}

}  // namespace fuzz
