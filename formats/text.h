// What every reader of a text record shares: reading a file whole, taking it apart into lines
// and fields, reading numbers by the program's rule, and quoting texts in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/record.h"

namespace formats {

// Files larger than this are not records (33000 samples of four values take about 2 MB).
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} << 20;

// Reads the whole file at `path`, in binary: its bytes, or a problem for the file as a whole when
// it cannot be opened or read (the system's description of why), is a folder, or holds more
// than kMaxFileBytes.
base::Result<std::string> read_whole_file(const std::string& path);

// A line of a record file is far shorter than this (an agency's lines hold 80 to 400
// characters, a sample of the program's format some 60).
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The bytes of a record file are text, ASCII or UTF-8 (a UTF-8 byte order mark allowed). Else
// the problem that names what the file is instead: UTF-16 or UTF-32 text (by its byte order
// mark, or a zero byte beside each character of its start), for the file as a whole; a control
// byte (0x00 to 0x1F but tab, LF, VT, FF, CR and 0x1A; 0x7F) at its line and column, as a file
// that is not text; a line longer than kMaxLineBytes, at that line. Line ends as Lines counts
// them.
base::Status check_text(const std::string& file, std::string_view bytes);

// The lines of a text, numbered from 1. LF, CR LF and a CR alone each end a line (files saved
// by old editors end lines with CR alone; they read like any other); the last line needs no
// end. A UTF-8 byte order mark at the very start is not part of line 1.
class Lines {
 public:
  explicit Lines(std::string_view text);
  // The next line, without its end. False when the text is used up.
  bool next(std::string_view& line);
  // The next line that is not blank (is_blank_line). False when the text is used up.
  bool next_filled(std::string_view& line);
  // The number of the line `next` gave last (0 before the first).
  long number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  long number_ = 0;
};

// The next line of `lines`, which must be there: else the problem, at the last line of `file`,
// that the file ends within `what`.
base::Status next_needed(Lines& lines, const std::string& file, std::string_view& line,
                   const std::string& what);

// The next `count` lines of `lines`, comment lines that each start with '|' (after blanks). Else
// the problem: the file ends within them (`within`: "the 2 comment lines announced on line 12"),
// or line k of them is no comment ("comment line k of the N " + `announced` + " does not start
// with '|'", what to do in `hint`).
base::Status read_comment_lines(Lines& lines, const std::string& file, long count,
                          const std::string& within, const std::string& announced,
                          const std::string& hint);

// The number of the first line that ends in a CR not followed by LF, or 0 when there is none.
long first_lone_cr_line(std::string_view text);

// Blanks between fields: spaces and tabs.
inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text);

// `text` with ASCII letters in upper case, for matching header words whatever their case.
std::string upper(std::string_view text);

// The last element of a path ("dir/H1.AT2" -> "H1.AT2").
std::string_view base_name(std::string_view path);

// Whether `text` holds only blanks.
bool is_blank_line(std::string_view text);

// The fields of a line of numbers: separated by blanks, or by one comma with optional blanks
// around it. A comma with no field before it (at the start, or after another comma) or after it
// gives an empty field, so that a missing value is seen. Blanks at either end are not fields.
std::vector<std::string_view> split_fields(std::string_view line);

// Reads the file at `path` whole and parses its bytes: parse(path, bytes, more...), a Result.
// The problem when the file cannot be read, else what parse hands back.
template <class Parse, class... More>
auto read_and_parse(const std::string& path, Parse parse, More&&... more)
    -> decltype(parse(path, std::string_view(), std::forward<More>(more)...)) {
  base::Result<std::string> bytes = read_whole_file(path);
  if (!bytes) return std::move(bytes).problem();
  return parse(path, std::string_view(*bytes), std::forward<More>(more)...);
}

// The pieces of `text` between any of the `separators`, in order, empty pieces kept: "a,,b," at
// "," gives "a", "", "b", ""; text without a separator (the empty text too) is one piece.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separators);

// The fields of a line separated by blanks only (a comma is part of a field).
std::vector<std::string_view> split_blanks(std::string_view line);

// A line of numbers written for another locale: values separated by semicolons, or decimal
// commas ("0,05 1,2", "-0,0011"), which a reader splitting at commas would take for more values.
// Only lines without a decimal point are suspected of decimal commas. The problem (a
// remedy included) for such a line.
base::Status check_separators(const std::string& file, long line_number, std::string_view line);

// Reads `text` by the program's number rule: the whole text as one number, converted to the
// nearest double, then rounded once to float. False when the text is not one number.
bool read_float(std::string_view text, float& value);

// Reads `text` as one number written as read_float takes it (a D or a sign alone may start the
// exponent) and gives the float nearest its decimal value, rounded once and not through a
// double: the value an agency's file writes, as closely as a float holds it. A value too small
// for the smallest float is a zero of its sign. False when the text is not one number or its
// magnitude lies beyond the largest float.
bool read_nearest_float(std::string_view text, float& value);

// Reads `text` as read_nearest_float does, to the nearest double. False when it is not a number.
bool read_double(std::string_view text, double& value);

// Reads `text` as an unsigned decimal integer of at most `limit`. False for anything else.
bool read_count(std::string_view text, long limit, long& value);

// `text` in single quotes for a message: bytes that are not printable ASCII as \xNN, and a long
// text cut after 40 characters with "...".
std::string quoted(std::string_view text);

// The shortest decimal text that reads back as `value`.
std::string float_text(float value);

// "'TEXT' is not a number", with the remedy: a decimal comma is named as such.
std::string not_a_number(std::string_view text);

// "'TEXT' is beyond the range of single precision" for a number read_nearest_float refuses, else
// what not_a_number says.
std::string not_a_float(std::string_view text);

// Whether a comma stands between two digits somewhere in `text` ("0,05").
bool has_decimal_comma(std::string_view text);

}  // namespace formats
