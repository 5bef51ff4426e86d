/*
 * Turns a format text into column positions, cuts lines at those positions, and keeps each number
 * as exact decimal digits until a conversion is asked for. parse_descriptor or fixed_fields builds
 * a LineLayout; read_block walks the lines with it, calling field_text and read_descriptor_field,
 * and hands the values to the caller's TakeValue. The FieldNumber passed there can go to to_float,
 * to_double, to_integer or reciprocal_to_float. Those conversions count on the form normalise
 * leaves: no zeros at either end of the digits, and no digits at all for zero.
 */
#include "formats/descriptor_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "formats/text.h"

namespace formats {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Numbers inside a format text are kept below this, so that no product overflows.
constexpr long kFormatNumberLimit = 100'000;
// An exponent written with more digits than this reads as this large (far beyond any range).
constexpr std::int64_t kExponentLimit = 1'000'000'000;

// The format text without blanks, in upper case.
std::string compact(std::string_view text) {
  // Only spaces are dropped; a tab stays in, so that parse_descriptor can refuse it. "(1p,
  // 5e15.6)" becomes "(1P,5E15.6)".
  std::string out;
  for (char c : text) {
    if (c == ' ') continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

// An unsigned number at `at` of `item`; -1 when no digit is there, kFormatNumberLimit when it is
// at least that large.
long number_at(std::string_view item, std::size_t& at) {
  if (at >= item.size() || !is_digit(item[at])) return -1;
  long n = 0;
  // The loop runs on past the limit, so `at` ends after the last digit however long the number is.
  // Clamping at each digit keeps the product below 1,000,010, which fits a 32-bit long.
  while (at < item.size() && is_digit(item[at])) {
    n = n * 10 + (item[at++] - '0');
    if (n > kFormatNumberLimit) n = kFormatNumberLimit;
  }
  return n;
}

// "'ITEM' WHAT" (the item quoted as messages quote texts), built by appending (concatenations of temporaries draw a false warning from
// some compilers).
std::string about_item(std::string_view item, std::string_view what) {
  std::string out = quoted(item);
  out.append(" ").append(what);
  return out;
}

// Lays out one item of the list (without the scale factor) at `column`, adding its fields.
// The message when it cannot.
bool lay_out_item(std::string_view item, int scale, LineLayout& format, std::size_t& column,
                  std::string& why) {
  // Reads the item left to right: repeat count, letters, width, decimals, exponent width, with
  // nothing left over. "6F13.6" gives six fields of width 13 at columns 0, 13, 26, 39, 52 and 65,
  // and leaves `column` at 78 for the next item.
  std::size_t at = 0;
  const long repeat = number_at(item, at);
  if (repeat == 0) {
    why = "a repeat count of 0";
    return false;
  }
  const std::size_t times = repeat < 0 ? 1 : static_cast<std::size_t>(repeat);
  const std::string_view rest = item.substr(at);
  // X only moves the column and adds no field: "2X,3F10.2" puts its fields at columns 2, 12 and
  // 22.
  if (rest == "X") {
    column += times;
    return true;
  }
  DescriptorField field;
  field.scale = scale;
  std::size_t letters = 0;
  bool exponent_width = false;  // Ew.dEe is allowed
  // The two-letter forms must be tried before plain E; otherwise "ES12.4" would be taken as E
  // followed by "S12.4" and fail for want of a width.
  if (rest.starts_with("ES") || rest.starts_with("EN")) {
    letters = 2;
    exponent_width = true;
  } else if (!rest.empty() && (rest[0] == 'E' || rest[0] == 'G')) {
    letters = 1;
    exponent_width = true;
  } else if (!rest.empty() && (rest[0] == 'F' || rest[0] == 'D' || rest[0] == 'I')) {
    letters = 1;
  } else {
    why = about_item(item, "is not an edit descriptor this reader reads (I, F, E, D, G, X, P)");
    return false;
  }
  field.kind = rest[0] == 'I' ? DescriptorField::Kind::integer : DescriptorField::Kind::real;
  // From here `at` counts within `rest`, no longer within `item`.
  at = letters;
  const long width = number_at(rest, at);
  if (width <= 0) {
    why = about_item(item, "gives no field width");
    return false;
  }
  if (static_cast<std::size_t>(width) > kMaxDescriptorFieldWidth) {
    why = about_item(item, "has fields wider than " + std::to_string(kMaxDescriptorFieldWidth) +
                                 " characters");
    return false;
  }
  if (at < rest.size() && rest[at] == '.') {
    ++at;
    const long decimals = number_at(rest, at);
    if (decimals < 0 || decimals > static_cast<long>(kMaxDescriptorFieldWidth)) {
      why = about_item(item, "gives no number of decimals after '.'");
      return false;
    }
    // The m of Iw.m is checked but dropped, so an integer field has no implied decimals: "12"
    // under I5.3 stays 12.
    field.decimals = field.kind == DescriptorField::Kind::integer ? 0 : static_cast<int>(decimals);
  } else if (field.kind == DescriptorField::Kind::real) {
    why = about_item(item, "gives no number of decimals (Fw.d, Ew.d)");
    return false;
  }
  if (exponent_width && at < rest.size() && rest[at] == 'E') {
    ++at;
    if (number_at(rest, at) < 0) {
      why = about_item(item, "gives no exponent width after 'E'");
      return false;
    }
  }
  // Catches leftovers such as the "E3" of "D15.6E3", since an exponent width is taken only after
  // E, ES, EN and G.
  if (at != rest.size()) {
    why = about_item(item, "is not an edit descriptor this reader reads");
    return false;
  }
  field.width = static_cast<std::size_t>(width);
  // The width limit is tested before each field is added, so a huge repeat count stops at the line
  // limit instead of filling memory. Fields added before a failure stay in `format`, which
  // parse_descriptor then discards.
  for (std::size_t k = 0; k < times; ++k) {
    if (column + field.width > kMaxDescriptorLineWidth) {
      why = "lines wider than " + std::to_string(kMaxDescriptorLineWidth) + " characters";
      return false;
    }
    field.column = column;
    format.fields.push_back(field);
    column += field.width;
  }
  return true;
}

// Splits a leading scale factor ("1P", "-2P") off `item`. False when the item has none.
bool take_scale_factor(std::string_view& item, int& scale) {
  std::size_t at = 0;
  const bool negative = !item.empty() && item[0] == '-';
  if (!item.empty() && (item[0] == '-' || item[0] == '+')) ++at;
  const long k = number_at(item, at);
  // `item` and `scale` change only on success. "5E15.6" reads 5, meets E instead of P, and is left
  // whole so that 5 can serve as the repeat count; "1P5E15.6" sets the scale to 1 and leaves
  // "5E15.6".
  if (k < 0 || at >= item.size() || item[at] != 'P') return false;
  scale = static_cast<int>(negative ? -k : k);
  item.remove_prefix(at + 1);
  return true;
}

base::Problem format_problem(std::string why) {
  base::Problem problem;
  problem.message = std::move(why);
  return problem;
}

// Strips leading zeros into nothing and trailing zeros into the exponent; an empty digit string
// is zero.
void normalise(FieldNumber& number) {
  // "0012.500" arrives as digits 0012500 with exponent -3 and leaves as 125 with exponent -1.
  // Moving the trailing zeros into the exponent is what lets to_integer recognise a fraction by a
  // negative exponent.
  std::size_t first = 0;
  while (first < number.digits.size() && number.digits[first] == '0') ++first;
  number.digits.erase(0, first);
  std::size_t last = number.digits.size();
  while (last > 0 && number.digits[last - 1] == '0') --last;
  number.exponent += static_cast<std::int64_t>(number.digits.size() - last);
  number.digits.resize(last);
  // Zero has one form only, so a written "-0.0" loses its sign here.
  if (number.digits.empty()) {
    number.exponent = 0;
    number.negative = false;
  }
}

// The nearest T to the number, for T float or double; `largest_magnitude` is the decimal
// magnitude beyond which T overflows for certain, `smallest_magnitude` below which it is zero.
template <class T>
bool convert(const FieldNumber& number, T& value, std::int64_t largest_magnitude,
             std::int64_t smallest_magnitude) {
  if (number.digits.empty()) {
    value = 0;
    return true;
  }
  // As the first digit is not zero, a magnitude m places the number in [10^(m-1), 10^m): 125 with
  // exponent -1 has m = 2 and is 12.5. This settles extreme exponents without parsing them.
  const std::int64_t magnitude =
      static_cast<std::int64_t>(number.digits.size()) + number.exponent;
  if (magnitude > largest_magnitude) return false;
  if (magnitude < smallest_magnitude) {
    value = number.negative ? -T(0) : T(0);
    return true;
  }
  std::string text = number.digits;
  text += 'e';
  text += std::to_string(number.exponent);
  // Parsing straight into T rounds once; reading a float by way of double could round twice and
  // miss the nearest value.
  T magnitude_value = 0;
  const std::from_chars_result result =
      std::from_chars(text.data(), text.data() + text.size(), magnitude_value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond the range on one side or the other: the decimal magnitude tells which.
    if (magnitude > 0) return false;
    // What remains is an underflow, which becomes a zero and takes its sign below.
    magnitude_value = 0;
  } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return false;
  }
  value = number.negative ? -magnitude_value : magnitude_value;
  return true;
}

}  // namespace

base::Result<LineLayout> parse_descriptor(std::string_view text) {
  LineLayout format;
  format.text = std::string(text);
  std::string list = compact(text);
  // The outer pair is removed first, so that a parenthesis still found by the loop below must
  // belong to a group.
  if (list.size() >= 2 && list.front() == '(' && list.back() == ')') {
    list = list.substr(1, list.size() - 2);
  }
  for (char c : list) {
    if (c == '(' || c == ')') return format_problem("groups in parentheses are not read");
    if (c == '/' || c == '\'' || c == '"' || c == '\t') {
      return format_problem(quoted(std::string_view(&c, 1)) + " in a format is not read");
    }
  }
  std::size_t column = 0;
  int scale = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // `item` is a view into `list`, so `list` must not change while this loop runs.
    std::string_view item =
        std::string_view(list).substr(start, comma == std::string::npos ? std::string::npos
                                                                         : comma - start);
    // An empty text, "()" and a trailing comma all end here.
    if (item.empty()) return format_problem("an empty item in the list");
    std::string why;
    // The call shortens `item` even when the second test fails, so lay_out_item then sees only
    // what follows the P. `scale` lives outside the loop and stays in force until another kP
    // replaces it.
    if (take_scale_factor(item, scale) && item.empty()) {
      // a scale factor alone: it applies to what follows
    } else if (!lay_out_item(item, scale, format, column, why)) {
      return format_problem(std::move(why));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // A list such as "(5X)" or "(1P)" gets this far. Refusing it guarantees at least one field,
  // which blank_after_fields and read_block need to find the last one.
  if (format.fields.empty()) return format_problem("no field for a value");
  return format;
}

LineLayout fixed_fields(std::size_t count, std::size_t width, DescriptorField::Kind kind) {
  LineLayout format;
  const bool integers = kind == DescriptorField::Kind::integer;
  // The text serves messages only, for example "(8F10.0)". Nothing checks the arguments against
  // the descriptor limits, and `count` must be at least 1 for the layout to be usable by
  // read_block.
  format.text.append("(").append(std::to_string(count)).append(integers ? "I" : "F");
  format.text.append(std::to_string(width)).append(integers ? ")" : ".0)");
  for (std::size_t k = 0; k < count; ++k) {
    DescriptorField field;
    field.column = k * width;
    field.width = width;
    field.kind = kind;
    format.fields.push_back(field);
  }
  return format;
}

FieldState read_descriptor_field(std::string_view text, const DescriptorField& field,
                              FieldNumber& number) {
  // Clears what an earlier field left, so a blank field reads as zero. After FieldState::bad the
  // number may hold part of the digits and must not be used.
  number = FieldNumber{};
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return FieldState::blank;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (text[i] == '+' || text[i] == '-') number.negative = text[i++] == '-';
  bool point = false;
  std::int64_t fraction_digits = 0;
  std::size_t digits = 0;
  for (; i < n; ++i) {
    if (is_digit(text[i])) {
      number.digits += text[i];
      ++digits;
      if (point) ++fraction_digits;
    } else if (text[i] == '.' && !point && field.kind == DescriptorField::Kind::real) {
      point = true;
    } else {
      break;
    }
  }
  // A lone sign or point is not a number.
  if (digits == 0) return FieldState::bad;
  bool has_exponent = false;
  std::int64_t exponent = 0;
  // Whatever stopped the digits must begin an exponent. A blank inside the field, a tab or a
  // second point is therefore refused here.
  if (i < n) {
    if (field.kind == DescriptorField::Kind::integer) return FieldState::bad;
    const char c = text[i];
    const bool letter = c == 'E' || c == 'D' || c == 'e' || c == 'd';
    if (!letter && c != '+' && c != '-') return FieldState::bad;
    // In "1.5-3" the sign itself starts the exponent, giving -3; with one fraction digit the
    // result is 15 x 10^-4, or 0.0015.
    ++i;
    bool exponent_negative = c == '-';
    if (letter && i < n && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    if (i == n) return FieldState::bad;
    for (; i < n; ++i) {
      if (!is_digit(text[i])) return FieldState::bad;
      // Growth stops once the limit is reached, which keeps the exponent below 10^10, but later
      // characters are still checked to be digits.
      if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
    }
    has_exponent = true;
    if (exponent_negative) exponent = -exponent;
  }
  // A written point overrides the implied decimals, and a written exponent cancels the scale
  // factor. Under 1PF10.4, "1.2345" has exponent 0 - 4 - 1 = -5 and reads as 0.12345.
  number.exponent = exponent - (point ? fraction_digits : field.decimals) -
                    (has_exponent ? 0 : field.scale);
  normalise(number);
  return FieldState::number;
}

std::string_view field_text(std::string_view line, const DescriptorField& field) {
  // substr throws when the start lies beyond the end of the line; a line ending inside the field
  // just gives a shorter text.
  if (field.column >= line.size()) return {};
  return line.substr(field.column, field.width);
}

bool blank_after_fields(std::string_view line, const LineLayout& format) {
  const DescriptorField& last = format.fields.back();
  const std::size_t end = last.column + last.width;
  if (end >= line.size()) return true;
  for (char c : line.substr(end)) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

bool to_float(const FieldNumber& number, float& value) {
  // The largest float is about 3.4e38 and the smallest about 1.4e-45, so both limits leave a
  // margin and from_chars decides the close cases.
  return convert(number, value, 40, -50);
}

bool to_double(const FieldNumber& number, double& value) {
  return convert(number, value, 310, -330);
}

bool to_integer(const FieldNumber& number, std::int64_t& value) {
  if (number.digits.empty()) {
    value = 0;
    return true;
  }
  // Trailing zeros are already in the exponent, so "5.0" has exponent 0 and passes, while "5.5"
  // has -1 and fails.
  if (number.exponent < 0) return false;
  const std::int64_t magnitude =
      static_cast<std::int64_t>(number.digits.size()) + number.exponent;
  // Nineteen digits always fit an unsigned 64-bit integer, so the loops below cannot overflow
  // before the test against 2^62.
  if (magnitude > 19) return false;
  std::uint64_t n = 0;
  for (char c : number.digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  for (std::int64_t k = 0; k < number.exponent; ++k) n *= 10;
  if (n > (std::uint64_t{1} << 62)) return false;
  value = number.negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
  return true;
}

bool reciprocal_to_float(const FieldNumber& number, float& value) {
  constexpr std::size_t kMaxDigits = 18;
  constexpr int kQuotientDigits = 45;  // enough to place 1/D beside any float's midpoint
  // With at most 18 digits the divisor is below 10^18, so the remainder times ten stays within 64
  // bits.
  if (number.digits.empty() || number.negative || number.digits.size() > kMaxDigits) return false;
  std::uint64_t divisor = 0;
  for (char c : number.digits) divisor = divisor * 10 + static_cast<std::uint64_t>(c - '0');
  // 1/D by long division: digits after the point, then a final 1 when a remainder is left, so
  // that a result between two decimals never reads as the lower one.
  std::string text(1, divisor == 1 ? '1' : '0');
  text += '.';
  std::uint64_t remainder = divisor == 1 ? 0 : 1;
  for (std::size_t k = 0; k < number.digits.size() + kQuotientDigits; ++k) {
    remainder *= 10;
    text += static_cast<char>('0' + remainder / divisor);
    remainder %= divisor;
  }
  if (remainder != 0) text += '1';
  text += 'e';
  // The division used the digits alone, so the power of ten is put back negated: 200 is 2 x 10^2,
  // giving 0.5 with exponent -2, or 0.005.
  text += std::to_string(-number.exponent);
  // The number's decimal magnitude tells an overflow (or a step rounding to zero) at once.
  const std::int64_t magnitude =
      static_cast<std::int64_t>(number.digits.size()) + number.exponent;
  if (magnitude < -40 || magnitude > 50) return false;
  float result = 0;
  const std::from_chars_result read =
      std::from_chars(text.data(), text.data() + text.size(), result);
  if (read.ec != std::errc() || !(result > 0)) return false;
  value = result;
  return true;
}

}  // namespace formats

namespace formats {
namespace {

std::string announced(const Block& block) {
  std::string text = std::to_string(block.count) + " " + block.what;
  if (block.announced_line > 0) text += " announced on line " + std::to_string(block.announced_line);
  return text;
}

base::Problem block_problem(const std::string& file, long line, std::string message, std::string hint) {
  return base::Problem{file, line, std::move(message), std::move(hint)};
}

base::Problem fewer_values(const std::string& file, long line, const Block& block, long read,
                     std::string where) {
  // `where` completes the sentence, as in "only 12 of the 100 ... come before this line".
  return block_problem(file, line,
                       "only " + std::to_string(read) + " of the " + announced(block) + " " +
                           where,
                       "the file is cut short or the count is wrong; get the whole file");
}

bool starts_like_a_number(std::string_view text) {
  const std::string_view written = trim(text);
  if (written.empty()) return false;
  const char c = written.front();
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool blank_from(std::string_view line, std::size_t column) {
  if (column >= line.size()) return true;
  for (char c : line.substr(column)) {
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

base::Status read_block(Lines& lines, const std::string& file, const LineLayout& format,
                  const Block& block, const TakeValue& take) {
  const long per_line = static_cast<long>(format.fields.size());
  long read = 0;
  std::string_view line;
  // A count of zero or less consumes no line and succeeds.
  while (read < block.count) {
    if (!lines.next(line)) {
      return block_problem(file, lines.number(),
                           "the file ends after " + std::to_string(read) + " of the " +
                               announced(block),
                           "the file is cut short; get the whole file");
    }
    const long number = lines.number();
    // With 100 values in (6F13.6), sixteen lines hold 96 and the seventeenth has 4 due.
    const long due = std::min(per_line, block.count - read);
    for (long k = 0; k < due; ++k) {
      const DescriptorField& field = format.fields[static_cast<std::size_t>(k)];
      const std::string_view text = field_text(line, field);
      FieldNumber value;
      const FieldState state = read_descriptor_field(text, field, value);
      // Where blanks are allowed, a short or empty line passes as blank values, and each still
      // counts towards the total.
      if (state == FieldState::blank && !block.blanks_allowed) {
        if (k == 0) return fewer_values(file, number, block, read, "come before this line");
        return fewer_values(file, number, block, read,
                            "are read: this line ends after " + std::to_string(k) + " of the " +
                                std::to_string(due) + " values due on it");
      }
      if (state == FieldState::bad) {
        // A line that starts with words, not a number gone wrong, ends the values.
        if (k == 0 && !starts_like_a_number(text)) {
          return fewer_values(file, number, block, read, "come before this line");
        }
        return block_problem(file, number,
                             quoted(text) + " in columns " + std::to_string(field.column + 1) +
                                 "-" + std::to_string(field.column + field.width) +
                                 " is not a number of Format=" + format.text,
                             block.layout_hint);
      }
      // Values are handed over as they are read, so `take` may already have received part of a
      // block that later fails. `value` lasts only for this turn of the loop; a callback that
      // keeps it must copy it.
      if (base::Status taken = take(state, value, number, text); !taken) return taken;
      ++read;
    }
    // Measured from the last field due, not the last of the format: with 4 values due under
    // (6F13.6), everything from column index 52 on must be blank.
    const DescriptorField& last = format.fields[static_cast<std::size_t>(due - 1)];
    if (!blank_from(line, last.column + last.width)) {
      // Text in the unused fields of a short last line suggests that the count is too low; after a
      // full line it points to the layout instead.
      if (read == block.count && due < per_line) {
        return block_problem(file, number, "more than the " + announced(block),
                             "correct the count or remove the extra values");
      }
      return block_problem(file, number,
                           "text after the " + std::to_string(due) + " fields of Format=" +
                               format.text + ": " + quoted(trim(line.substr(last.column + last.width))),
                           block.layout_hint);
    }
  }
  return {};
}

}  // namespace formats
