/*
 * Turns the raw bytes of a record file into lines, fields and numbers, and words the problem when
 * that fails. Bytes are loaded whole, can be screened for encoding and stray control bytes, and
 * are then walked by a cursor whose line count supplies the positions in messages. Lines and
 * fields are views into the caller's text, not copies, so that text must outlive them. The number
 * readers set their output only on success, and a caller can then ask for a message matching the
 * refused text.
 */
#include "formats/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstring>

#include "textio/decimal.h"

namespace formats {

namespace {

// "UTF-16" or "UTF-32" when `bytes` starts as such text: its byte order mark, or zero bytes in
// every other place of its first characters (ASCII text saved as UTF-16); empty otherwise.
std::string_view wide_encoding(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.starts_with(mark); };
  using namespace std::string_view_literals;
  // UTF-32 goes first because its little-endian mark FF FE 00 00 begins with UTF-16's FF FE. The
  // sv literals keep the zero bytes, at which a plain C string would end.
  if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) return "UTF-32";
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) return "UTF-16";
  // At most 64 bytes are sampled, and under 4 bytes is too little to judge by.
  const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 32);
  if (pairs < 2) return {};
  std::size_t even_zeros = 0, odd_zeros = 0;
  for (std::size_t k = 0; k < pairs; ++k) {
    even_zeros += bytes[2 * k] == '\0';
    odd_zeros += bytes[2 * k + 1] == '\0';
  }
  // Zeros must fill one side of the pairs and be absent from the other. A file of zero bytes only
  // fills both, so it is not taken for UTF-16 and check_text reports its first byte 0x00 instead.
  if ((even_zeros == pairs && odd_zeros == 0) || (odd_zeros == pairs && even_zeros == 0)) {
    return "UTF-16";
  }
  return {};
}

// The unsigned parameter matters: bytes from 0x80 up, as in UTF-8 letters, count as large values
// and pass.
bool is_control(unsigned char c) {
  if (c == 0x7F) return true;
  if (c >= 0x20) return false;
  return c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A;
}

std::string hex_byte(unsigned char c) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[c >> 4] + kDigits[c & 15];
}

}  // namespace

// Wide text is tested first; otherwise "A" in little-endian UTF-16 would be reported as a stray
// 0x00 at column 2.
base::Status check_text(const std::string& file, std::string_view bytes) {
  if (const std::string_view wide = wide_encoding(bytes); !wide.empty()) {
    return base::problem_at(
        file, 0,
        "looks like " + std::string(wide) +
            " text, which no record format is written in: save it as UTF-8 or ASCII");
  }
  long line = 1;
  std::size_t start = 0;  // of the line
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(bytes[k]);
    if (c == '\n' || c == '\r') {
      // Steps onto the LF of a CR LF, so the pair counts as one line end and `start` falls after
      // both.
      if (c == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') ++k;
      ++line;
      start = k + 1;
      continue;
    }
    // k - start is the number of bytes already passed on this line, so a line of exactly
    // kMaxLineBytes is accepted and the byte after it is refused.
    if (k - start >= kMaxLineBytes) {
      return base::problem_at(
          file, line,
          "a line longer than " + std::to_string(kMaxLineBytes) +
              " bytes, which no record's file holds (its line ends lost?): give the "
              "record's text file as its source saved it");
    }
    if (is_control(c)) {
      return base::problem_at(file, line,
                              "not text: a byte " + hex_byte(c) + " at column " +
                                  std::to_string(k - start + 1) +
                                  " (a binary or damaged file?): give the record's text file");
    }
  }
  return {};
}

base::Result<std::string> read_whole_file(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::problem_at(path, 0, std::strerror(errno));
  struct stat info;
  if (fstat(fd, &info) != 0) {
    // close may overwrite errno, so the reason is saved before the descriptor is released.
    const int error = errno;
    close(fd);
    return base::problem_at(path, 0, std::strerror(error));
  }
  // Opening a folder read-only can succeed, so it has to be recognised here, before the reads.
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return base::problem_at(path, 0, std::string(std::strerror(EISDIR)) + ": give a file");
  }
  char buffer[65536];
  // Reads until end of file rather than trusting the size from fstat, so the limit also holds for
  // a file that grows or reports no size.
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return base::problem_at(path, 0, std::strerror(error));
    }
    if (got == 0) break;
    // Checked before the append, so `bytes` never exceeds the limit; a file of exactly 256 MB is
    // still accepted.
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
      close(fd);
      return base::problem_at(path, 0,
                              "larger than " + std::to_string(kMaxFileBytes >> 20) +
                                  " MB, too large for a record: give the record file itself");
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

Lines::Lines(std::string_view text) : text_(text) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") position_ = 3;
}

// The number rises only when a line is handed out, so after a false return it still names the last
// line. A final line end opens no further line: "a\n" is one line.
bool Lines::next(std::string_view& line) {
  if (position_ >= text_.size()) return false;
  const std::size_t end = text_.find_first_of("\r\n", position_);
  ++number_;
  if (end == std::string_view::npos) {
    line = text_.substr(position_);
    position_ = text_.size();
    return true;
  }
  line = text_.substr(position_, end - position_);
  position_ = end + 1;
  // Takes the LF of a CR LF along with its CR; left behind, it would read as an extra empty line
  // and shift the later numbers.
  if (text_[end] == '\r' && position_ < text_.size() && text_[position_] == '\n') ++position_;
  return true;
}

bool Lines::next_filled(std::string_view& line) {
  while (next(line)) {
    if (!is_blank_line(line)) return true;
  }
  return false;
}

base::Status next_needed(Lines& lines, const std::string& file, std::string_view& line,
                   const std::string& what) {
  if (lines.next(line)) return {};
  return base::problem_at(file, lines.number(), "the file ends within " + what,
                    "the file is cut short; get the whole file");
}

// A count of 0 consumes nothing and succeeds. A blank line among those announced is refused like
// any other line without '|'.
base::Status read_comment_lines(Lines& lines, const std::string& file, long count,
                          const std::string& within, const std::string& announced,
                          const std::string& hint) {
  std::string_view line;
  for (long k = 1; k <= count; ++k) {
    if (base::Status st = next_needed(lines, file, line, within); !st) return st;
    if (!trim(line).starts_with('|')) {
      return base::problem_at(file, lines.number(),
                        "comment line " + std::to_string(k) + " of the " + std::to_string(count) +
                            " " + announced + " does not start with '|'",
                        hint);
    }
  }
  return {};
}

long first_lone_cr_line(std::string_view text) {
  long line = 1;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      // A CR as the very last byte also counts as alone. For "a\r\nb\rc" the result is 2.
      if (k + 1 >= text.size() || text[k + 1] != '\n') return line;
      ++k;
      ++line;
    } else if (text[k] == '\n') {
      ++line;
    }
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && is_blank(text[first])) ++first;
  std::size_t last = text.size();
  while (last > first && is_blank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The explicit range keeps the result independent of the locale and leaves the bytes of UTF-8
    // letters unchanged.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_blank_line(std::string_view text) { return trim(text).empty(); }

// Each pass takes the characters up to a blank or comma, then at most one comma with its blanks. "
// 1, ,2" gives "1", "", "2": the second pass starts on a comma and so pushes an empty field. "1 2"
// has no comma to consume and simply starts the next field.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t k = 0;
  const std::size_t n = line.size();
  auto skip_blanks = [&] {
    while (k < n && is_blank(line[k])) ++k;
  };
  skip_blanks();
  if (k == n) return fields;
  for (;;) {
    const std::size_t start = k;
    while (k < n && !is_blank(line[k]) && line[k] != ',') ++k;
    fields.push_back(line.substr(start, k - start));
    skip_blanks();
    if (k == n) break;
    if (line[k] == ',') {
      ++k;
      skip_blanks();
      if (k == n) {  // a comma at the end stands before a missing value
        fields.push_back(line.substr(k, 0));
        break;
      }
    }
  }
  return fields;
}

std::vector<std::string_view> split_at(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = text.find_first_of(separators);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t k = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (k < n && is_blank(line[k])) ++k;
    if (k == n) return fields;
    const std::size_t start = k;
    while (k < n && !is_blank(line[k])) ++k;
    fields.push_back(line.substr(start, k - start));
  }
}

// A semicolon is refused even on a line with decimal points. Without points, "1,2" passes as two
// values and so does "1,0"; a comma is suspect only between digits, when blanks also split the
// line or a zero and another digit follow it.
base::Status check_separators(const std::string& file, long line_number, std::string_view line) {
  if (line.find(';') != std::string_view::npos) {
    return base::problem_at(
        file, line_number,
        "values separated by ';' (a spreadsheet's export with decimal commas?): export "
        "with '.' as the decimal mark and commas, blanks or tabs between values");
  }
  if (line.find('.') != std::string_view::npos) return {};
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool several = split_blanks(line).size() > 1;
  // The bounds guarantee a neighbour on both sides, and k + 1 < size also holds off an empty line
  // without unsigned wraparound.
  for (std::size_t k = 1; k + 1 < line.size(); ++k) {
    if (line[k] != ',' || !digit(line[k - 1]) || !digit(line[k + 1])) continue;
    // "0,05 1,2": blanks separate values that hold commas; "-0,0011": no writer puts a
    // leading zero on a whole number after a comma.
    const bool leading_zero = line[k + 1] == '0' && k + 2 < line.size() && digit(line[k + 2]);
    if (several || leading_zero) {
      return base::problem_at(
          file, line_number,
          "decimal commas in " + quoted(trim(line)) +
              ": export with '.' as the decimal mark and commas, blanks or tabs "
              "between values");
    }
  }
  return {};
}

bool read_float(std::string_view text, float& value) {
  double exact = 0;
  if (!textio::parse_number_text(text, exact)) return false;
  value = textio::double_to_float(exact);
  return true;
}

bool read_double(std::string_view text, double& value) {
  return textio::parse_number_text(text, value);
}

// The double only validates the text and later tells overflow from underflow; the result comes
// from the decimal text itself, which avoids rounding twice.
bool read_nearest_float(std::string_view text, float& value) {
  double checked = 0;
  if (!textio::parse_number_text(text, checked)) return false;
  // The same text as std::from_chars writes it: no '+' before the digits, the exponent after 'e'.
  std::string plain;
  plain.reserve(text.size() + 1);
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // std::from_chars accepts no leading '+', so it is dropped.
    if (c == '+' && k == 0) continue;
    if (c == 'D' || c == 'd' || c == 'E' || c == 'e') {
      plain += 'e';
    } else if ((c == '+' || c == '-') && k > 0 && plain.back() != 'e') {
      plain += 'e';  // "1.5-3": a sign alone starts the exponent
      plain += c;
    } else {
      plain += c;
    }
  }
  float nearest = 0;
  const auto [end, error] =
      std::from_chars(plain.data(), plain.data() + plain.size(), nearest);
  // Checked before the error code: an out-of-range number is still consumed to its end, so
  // stopping early means malformed text.
  if (end != plain.data() + plain.size()) return false;
  // This code covers both too large and too small, and leaves `nearest` unset by the parse. The
  // double decides: 1e39 is refused, while -1e-60 becomes -0.
  if (error == std::errc::result_out_of_range) {
    if (std::fabs(checked) >= 1) return false;  // beyond the largest float
    nearest = std::signbit(checked) ? -0.0f : 0.0f;
  } else if (error != std::errc()) {
    return false;
  }
  value = nearest;
  return true;
}

bool read_count(std::string_view text, long limit, long& value) {
  if (text.empty()) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Testing after each digit keeps n within the limit before the next multiplication by 10, so a
    // long run of digits is refused early. The limit must leave room for one more digit in a long.
    if (n > limit) return false;
  }
  value = n;
  return true;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "'";
  for (std::size_t k = 0; k < text.size() && k < kShown; ++k) {
    // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F. The cut
    // counts bytes, so a two-byte UTF-8 letter takes two of the 40 and shows as two \x groups.
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (text.size() > kShown) out += "...";
  out += "'";
  return out;
}

std::string float_text(float value) {
  char text[32];
  // to_chars writes no terminating zero, so the string is built from the start and the returned
  // end.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

bool has_decimal_comma(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t k = 1; k + 1 < text.size(); ++k) {
    if (text[k] == ',' && digit(text[k - 1]) && digit(text[k + 1])) return true;
  }
  return false;
}

// Meant for text read_nearest_float has already refused: if it still parses as a double, only its
// size can be at fault. Called on "1.5", it would wrongly report a range problem.
std::string not_a_float(std::string_view text) {
  double value = 0;
  if (textio::parse_number_text(text, value)) {
    return quoted(text) + " is beyond the range of single precision: correct the value";
  }
  return not_a_number(text);
}

std::string not_a_number(std::string_view text) {
  // Tested first so that "0,05" gets the specific remedy rather than the general one.
  if (has_decimal_comma(text)) {
    return quoted(text) + " has a decimal comma: write numbers with a decimal point";
  }
  return quoted(text) + " is not a number: correct the value";
}

}  // namespace formats
