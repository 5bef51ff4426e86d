// Fixed-width fields read by column as a file's own format descriptor lays them out (the edit
// descriptors of Fortran's formatted input), for the agency formats whose blocks of numbers state
// their layout ("(10I8)", "(6F13.6)", "(1P5E15.6)", "(8E10.3)") or use one fixed layout
// (ten-character fields). Values are read by column, never by blanks, so fields that touch
// ("-.00053-1.2345") read as two values.
//
// The descriptors read: an optional outer pair of parentheses around a comma-separated list of
//   [r]Iw[.m]                                 integers
//   [r]Fw.d  [r]Ew.d[Ee]  [r]ESw.d[Ee]  [r]ENw.d[Ee]  [r]Dw.d  [r]Gw.d[Ee]     reals
//   [n]X                                      n columns skipped
//   kP                                        scale factor for the reals after it (may prefix one:
//                                             "1P5E15.6")
// in either case, blanks anywhere. One pass through the list lays out one line. Anything else
// (nested groups, '/', texts, tabs) is not read: a problem says so.
//
// A field's text, read as formatted input reads it (blanks at either end ignored, an empty field
// is blank): an optional sign, then for an integer field digits; for a real field digits with an
// optional decimal point (at least one digit; ".5", "-.00001", "5." included) and an optional
// exponent: a letter E, D, e or d with an optional sign, or a sign alone ("1.5-3"), then digits.
// A real written without a decimal point has d decimals implied ("12345" under F7.5 is 0.12345);
// the scale factor k divides a real written without exponent by 10^k. A blank inside a field is
// refused rather than ignored: in the agencies' files it means the columns do not line up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace formats {

class Lines;

// Limits that keep any format text small: a field at most this wide, a line at most this long.
inline constexpr std::size_t kMaxDescriptorFieldWidth = 100;
inline constexpr std::size_t kMaxDescriptorLineWidth = 10'000;

// One value's field on a line: columns [column, column + width).
struct DescriptorField {
  enum class Kind { integer, real };
  std::size_t column = 0;
  std::size_t width = 0;
  Kind kind = Kind::real;
  int decimals = 0;  // d: the decimals a real written without a point has
  int scale = 0;     // k of the kP in force
};

// The layout of one line: its value fields, left to right.
struct LineLayout {
  std::vector<DescriptorField> fields;
  std::string text;  // the format as written, for messages
};

// Reads a format text as described above. The problem, when there is one, has only a message
// (saying what part is not read); the caller names the file and the line.
base::Result<LineLayout> parse_descriptor(std::string_view text);

// The layout of `count` fields of `width` characters side by side, of `kind`, with no decimals
// implied (SMC's ten-character fields).
LineLayout fixed_fields(std::size_t count, std::size_t width, DescriptorField::Kind kind);

// A number as a field writes it, exactly: (-1)^negative x digits x 10^exponent, implied decimals
// and scale factor applied. `digits` holds no leading zero; empty means zero.
struct FieldNumber {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
};

// What a field holds.
enum class FieldState {
  number,  // a number (the FieldNumber)
  blank,   // only blanks, or the line ends before the field
  bad,     // anything else: not a number of the field's kind
};

// Reads the text of one field (its columns as the line has them) by `field`.
FieldState read_descriptor_field(std::string_view text, const DescriptorField& field,
                              FieldNumber& number);

// The field's columns of `line` (shorter, or empty, when the line ends within or before it).
std::string_view field_text(std::string_view line, const DescriptorField& field);

// Whether `line` holds nothing but blanks after the last field of `format`.
bool blank_after_fields(std::string_view line, const LineLayout& format);

// The nearest float to the number (ties to even); false when it lies beyond the float range. A
// number too small for the smallest float gives a zero of its sign.
bool to_float(const FieldNumber& number, float& value);

// The nearest double to the number, with the same rules.
bool to_double(const FieldNumber& number, double& value);

// The number as an integer: false when it has a fraction or lies outside [-2^62, 2^62].
bool to_integer(const FieldNumber& number, std::int64_t& value);

// The nearest float to 1 / number (a sampling rate's step), ties to even; false for zero, a
// negative number, a number of more than 18 significant digits, or a result beyond the float
// range or too small to be above zero.
bool reciprocal_to_float(const FieldNumber& number, float& value);

// A block of values laid out line after line by one format, as the agency formats write their
// headers and data: every line full but the last, which holds what remains.
struct Block {
  std::string what;           // what the values are, plural, for messages ("acceleration values")
  long count = 0;             // the values announced
  long announced_line = 0;    // the line that announces them (0: the format fixes the count)
  bool blanks_allowed = false;  // a blank field is a value left out (headers), not a fault
  std::string layout_hint;    // what to do when the values do not line up with the format
};

// Receives each value of a block in order: its state (number or blank), the number, the line
// and the field's text as written. A problem it returns ends the reading.
using TakeValue =
    std::function<base::Status(FieldState state, const FieldNumber& number, long line,
                         std::string_view text)>;

// Reads the block's lines from `lines` (of the file named `file`) and hands every value to
// `take`. A problem, at the line concerned, when the file ends before the last value, when a
// line that should hold values holds none or fewer than are due (only N of the M values, the
// file cut short or the count wrong), when a field is not a number of its kind, when a field is
// blank and blanks are not allowed, or when text follows a line's last due field.
base::Status read_block(Lines& lines, const std::string& file, const LineLayout& format,
                  const Block& block, const TakeValue& take);

}  // namespace formats
