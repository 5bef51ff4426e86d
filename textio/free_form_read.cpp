#include "textio/free_form_read.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "textio/decimal.h"
#include "textio/failure_report.h"
#include "textio/units.h"

namespace textio {
namespace {

// Largest repeat count.
constexpr std::int64_t kMaxRepeatCount = std::numeric_limits<std::int32_t>::max();
// A text value's buffer starts at this size and grows by it whenever it is full.
constexpr std::size_t kTextChunk = 128;

// The read under way: its unit, its caller's handling and the list-read state.
ListRead& list() { return io_context().list; }
bool end_handled() { return io_context().end_handled; }
bool error_handled() { return io_context().error_handled; }
Unit& reading_unit() { return transfer_unit(); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_blank(int c) { return c == ' ' || c == '\t'; }
bool is_sign(int c) { return c == '+' || c == '-'; }
bool is_exponent_letter(int c) { return c == 'D' || c == 'E' || c == 'd' || c == 'e'; }
// Characters that end an undelimited text (and so cannot begin one).
bool ends_text(int c) { return is_blank(c) || c == '\n' || c == ',' || c == '/'; }

// Takes the next character; the end of the stream (not a failed read) marks this read.
int next_char() {
  Unit& u = reading_unit();
  int c = take_char(u);
  if (c == kEndOfFile && u.end_of_file) list().end_met = true;
  return c;
}

void push_back(int c) { push_back_char(reading_unit(), c); }

bool stream_failed() { return stream_read_error(reading_unit()) != 0; }

// Discards the rest of the current line, line feed included; the end of the stream met on the
// way marks this read, as next_char does.
void discard_rest_of_line() {
  Unit& u = reading_unit();
  if (skip_rest_of_line(u) == kEndOfFile && u.end_of_file) list().end_met = true;
}

// A failure met while reading a value: a caller that handles it finds the rest of the line
// discarded, so that its next read starts on a fresh line.
int value_failure(Failure failure, const char* context) {
  if (error_handled()) discard_rest_of_line();
  return raise_failure(error_handled(), failure, context);
}

// The stream reported a read failure: its indication is cleared and its error number raised.
int stream_failure() {
  Unit& u = reading_unit();
  int error = stream_read_error(u);
  clear_stream_read_error(u);
  if (error_handled()) {
    discard_rest_of_line();
    clear_stream_read_error(u);
  }
  return raise_failure(error_handled(), Failure::system_error(error), "list in");
}

// ---- scanning the read-ahead ----
//
// Blanks, line ends and plain numbers are mostly read straight from the unit's read-ahead, many
// characters per step. Each scan below takes exactly the characters the character-wise steps
// would take and leaves the unit as they would; where it cannot tell that from the bytes read
// ahead, it takes what it is sure of and hands the rest to the character-wise steps. A
// character the character-wise steps would take and push back again, a scan leaves in place.

bool is_line_end_pair(const char* p, const char* end) {
  return *p == '\r' && end - p >= 2 && p[1] == '\n';
}

// Step 2 of an item: passes over the blanks and line ends read ahead. True when the character
// after them is read ahead and begins a value (neither a comma nor a slash, nor a CR, which the
// character-wise steps must fold or not): the passing over is then done.
bool skip_to_value_ahead() {
  Unit& u = reading_unit();
  for (ReadAhead ahead = fill_read_ahead(u); ahead.next != ahead.end;
       ahead = fill_read_ahead(u)) {
    const char* p = ahead.next;
    long line_feeds = 0;
    while (p != ahead.end) {
      if (*p == ' ' || *p == '\t') {
        ++p;
      } else if (*p == '\n') {
        ++p;
        ++line_feeds;
      } else if (is_line_end_pair(p, ahead.end)) {
        p += 2;
        ++line_feeds;
      } else {
        break;
      }
    }
    take_read_ahead(u, p, line_feeds);
    if (p != ahead.end) return *p != ',' && *p != '/' && *p != '\r';
  }
  return false;
}

// Whether the character read ahead at `p` ends a number with nothing left to decide: a blank, a
// comma, a slash, a line feed, or a CR LF pair read ahead whole.
bool ends_plain_number(const char* p, const char* end) {
  switch (*p) {
    case ' ':
    case '\t':
    case ',':
    case '/':
    case '\n':
      return true;
    default:
      return is_line_end_pair(p, end);
  }
}

// A number value read ahead whole and in its plain form (see scan_plain_number): read as
// read_number would read it. False, nothing taken, for anything else.
bool read_plain_number_ahead() {
  Unit& u = reading_unit();
  const ReadAhead ahead = fill_read_ahead(u);
  if (ahead.next == ahead.end) return false;
  double value;
  const char* p = scan_plain_number(ahead.next, ahead.end, value);
  if (p == nullptr || !ends_plain_number(p, ahead.end)) return false;
  list().repeat_count = 1;
  list().kind = ValueKind::number;
  list().number = value;
  take_read_ahead(u, p, 0);
  return true;
}

// Step 4 of an item: passes over the blanks read ahead, then takes a comma that separates the
// value. True when that is done; false when the character after the blanks is not read ahead or
// is a CR that may not be a line end, which the character-wise steps then take.
bool pass_separator_ahead() {
  Unit& u = reading_unit();
  for (ReadAhead ahead = fill_read_ahead(u); ahead.next != ahead.end;
       ahead = fill_read_ahead(u)) {
    const char* p = ahead.next;
    while (p != ahead.end && (*p == ' ' || *p == '\t')) ++p;
    if (p == ahead.end) {
      take_read_ahead(u, p, 0);
      continue;
    }
    if (*p == '\r' && !is_line_end_pair(p, ahead.end)) {
      take_read_ahead(u, p, 0);
      return false;
    }
    if (*p == ',' && list().repeat_count <= 1) ++p;
    take_read_ahead(u, p, 0);
    return true;
  }
  return false;
}

// ---- text buffer ----

void release_text() {
  std::free(list().text);
  list().text = nullptr;
  list().text_length = 0;
  list().text_capacity = 0;
}

int start_text() {
  release_text();
  list().text = static_cast<char*>(std::malloc(kTextChunk));
  if (list().text == nullptr) return value_failure(Failure::own(kOutOfSpace), "no space");
  list().text_capacity = kTextChunk;
  return 0;
}

// Adds a character scanned in a text value. Only as many characters as the receiving item can
// hold are kept: a longer text is scanned to its end but not stored, so that memory stays the
// same whatever its length.
int append_text(int c) {
  list().last_kept = list().text_length < list().text_limit;
  if (!list().last_kept) return 0;
  if (list().text_length == list().text_capacity) {
    if (list().text_capacity > std::numeric_limits<std::size_t>::max() - kTextChunk) {
      return value_failure(Failure::own(kOutOfSpace), "realloc failure");
    }
    std::size_t capacity = list().text_capacity + kTextChunk;
    char* grown = static_cast<char*>(std::realloc(list().text, capacity));
    if (grown == nullptr) return value_failure(Failure::own(kOutOfSpace), "realloc failure");
    list().text = grown;
    list().text_capacity = capacity;
  }
  list().text[list().text_length++] = static_cast<char>(c);
  return 0;
}

// ---- numbers ----

// Reads one number value into the current value: an optional sign, digits with an optional
// decimal point, an optional exponent (a letter D/E/d/e with an optional sign, or a sign alone,
// then digits); "n*" in front makes it a repeated value. Returns 0 or a handled failure code.
int read_number() {
  if (list().repeat_count > 0) return 0;  // the current value is delivered again
  if (read_plain_number_ahead()) return 0;
  list().repeat_count = 1;
  list().kind = ValueKind::null;

  DecimalDigits digits;
  bool negative = false;
  bool after_repeat_count = false;
  int c;
  for (;;) {
    digits = DecimalDigits{};
    negative = false;
    c = next_char();
    if (c == '+') {
      c = next_char();
    } else if (c == '-') {
      negative = true;
      c = next_char();
    }
    while (is_digit(c)) {
      digits.integer_digit(static_cast<char>(c));
      c = next_char();
    }
    if (c != '*' || after_repeat_count) break;

    // The digits were a repeat count for the value that follows the asterisk.
    const std::int64_t count = digits.integer_value(kMaxRepeatCount);
    if (!digits.any_significant() || digits.scaled() || negative || count > kMaxRepeatCount) {
      push_back(c);
      return value_failure(Failure::own(kBadListInput), "bad repetition count");
    }
    list().repeat_count = count;
    after_repeat_count = true;
  }

  if (c == '.') {
    c = next_char();
    while (is_digit(c)) {
      digits.fraction_digit(static_cast<char>(c));
      c = next_char();
    }
  }

  bool has_exponent = false;
  bool exponent_negative = false;
  if (is_sign(c)) {
    has_exponent = true;
    exponent_negative = c == '-';
    c = next_char();
  } else if (digits.digit_seen() && is_exponent_letter(c)) {
    has_exponent = true;
    c = next_char();
    if (is_sign(c)) {
      exponent_negative = c == '-';
      c = next_char();
    }
  }
  if (has_exponent) {
    if (!is_digit(c)) {
      push_back(c);
      return value_failure(Failure::own(kBadListInput), "exponent field");
    }
    std::int64_t written = 0;
    while (is_digit(c)) {
      written = written * 10 + (c - '0');
      if (written > kMaxExponent) {
        push_back(c);
        return value_failure(Failure::own(kBadListInput), "exponent field");
      }
      c = next_char();
    }
    digits.add_exponent(exponent_negative ? -written : written);
  }
  push_back(c);

  if (digits.digit_seen()) {
    list().kind = ValueKind::number;
    list().number = digits.value(negative);
    return 0;
  }
  // No digit at all: a null value, where the character after it allows one.
  if (c == ',' || c == '/') return 0;
  if (after_repeat_count && (is_blank(c) || c == '\n')) return 0;
  return value_failure(Failure::own(kBadListInput), "invalid number");
}

// ---- texts ----

// Undelimited text: everything up to the next blank, line end, comma or slash (pushed back) or
// the end of the file. Quotes, asterisks and every other character belong to it.
int read_undelimited_text() {
  list().kind = ValueKind::text;
  for (;;) {
    int c = next_char();
    if (c == kEndOfFile) return 0;
    if (ends_text(c)) {
      push_back(c);
      return 0;
    }
    if (int status = append_text(c); status != 0) return status;
  }
}

// Quoted text, after its opening quote: a doubled quote stands for one; a line end is dropped,
// or turns a backslash just before it into a line feed. The end of the file inside it ends the
// item call with -1, unreported, the item unchanged.
int read_quoted_text(int quote) {
  list().kind = ValueKind::text;
  for (;;) {
    int c = next_char();
    if (c == kEndOfFile) {
      if (stream_failed()) return stream_failure();
      return raise_end_of_file(true, "list in");
    }
    if (c == quote) {
      int after = next_char();
      if (after != quote) {
        push_back(after);
        return 0;
      }
    } else if (c == '\n') {
      // The line end may come first in the text: no character is held then.
      if (list().last_kept && list().text_length > 0 &&
          list().text[list().text_length - 1] == '\\') {
        list().text[list().text_length - 1] = '\n';
      }
      continue;
    }
    if (int status = append_text(c); status != 0) return status;
  }
}

// Reads one text value into the current value: quoted, undelimited, or digits alone; "n*" in
// front makes it a repeated value. Returns 0, -1 (end of file inside quotes) or a failure code.
int read_text() {
  if (list().repeat_count > 0) return 0;  // the current value is delivered again
  list().kind = ValueKind::null;
  if (int status = start_text(); status != 0) return status;

  int c = next_char();
  if (is_digit(c)) {
    // Digits are both the text so far and a possible repeat count.
    std::int64_t count = 0;
    while (is_digit(c)) {
      if (int status = append_text(c); status != 0) return status;
      if (count <= kMaxRepeatCount) count = count * 10 + (c - '0');
      c = next_char();
    }
    if (ends_text(c) || c == kEndOfFile) {
      push_back(c);
      list().kind = ValueKind::text;
      list().repeat_count = 1;
      return 0;
    }
    if (c == '*' && count != 0) {
      if (count > kMaxRepeatCount) {
        push_back(c);
        return value_failure(Failure::own(kBadListInput), "bad repetition count");
      }
      list().repeat_count = count;
      list().text_length = 0;
      c = next_char();
    } else {
      list().repeat_count = 1;
      if (int status = append_text(c); status != 0) return status;
      return read_undelimited_text();
    }
  }

  if (c == '\'' || c == '"') return read_quoted_text(c);
  // A line end can only stand here right after a repeat count; it begins an undelimited text.
  if (c == kEndOfFile || (ends_text(c) && c != '\n')) {
    push_back(c);
    return 0;  // a null value
  }
  if (int status = append_text(c); status != 0) return status;
  return read_undelimited_text();
}

// ---- items ----

// A whole real item read ahead: the blanks and line ends before it, a plain number, the blanks
// after it and the comma that separates it, with nothing left for the character-wise steps to
// decide. Stored in `item`, the read state left as those steps leave it. False, nothing taken,
// for anything else (the stream read ahead, where a take would read it, at most).
bool read_real_item_ahead(char* item, std::size_t length) {
  Unit& u = reading_unit();
  if (stream_read_error(u) != 0) return false;
  const ReadAhead ahead = fill_read_ahead(u);
  const char* p = ahead.next;
  const char* const end = ahead.end;
  long line_feeds = 0;
  while (p != end) {
    if (*p == ' ' || *p == '\t') {
      ++p;
    } else if (*p == '\n') {
      ++p;
      ++line_feeds;
    } else if (is_line_end_pair(p, end)) {
      p += 2;
      ++line_feeds;
    } else {
      break;
    }
  }
  if (p == end) return false;
  double value;
  p = scan_plain_number(p, end, value);
  if (p == nullptr || !ends_plain_number(p, end)) return false;
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  if (p == end || (*p == '\r' && !is_line_end_pair(p, end))) return false;
  if (*p == ',') ++p;
  take_read_ahead(u, p, line_feeds);
  list().kind = ValueKind::number;
  list().number = value;
  list().repeat_count = 0;  // the value went to this one item
  const float stored = double_to_float(value);
  std::memcpy(item, &stored, length < sizeof stored ? length : sizeof stored);
  return true;
}

// What stands where an item's value should begin (step 2 of an item).
enum class ValueStart { value, null_by_comma, slash, end_of_file };

// Passes over blanks and line ends and tells what comes next. The first character of a value is
// left to be taken by the value's reader.
ValueStart seek_value() {
  if (skip_to_value_ahead()) return ValueStart::value;
  int c;
  do {
    c = next_char();
  } while (is_blank(c) || c == '\n');
  if (c == ',') return ValueStart::null_by_comma;
  if (c == '/') return ValueStart::slash;
  if (c == kEndOfFile) return ValueStart::end_of_file;
  push_back(c);
  return ValueStart::value;
}

// Blanks after a value; a comma is its separator, consumed by the last item that receives a
// repeated value. Line ends stay for the next item.
void pass_separator() {
  if (pass_separator_ahead()) return;
  int c;
  do {
    c = next_char();
  } while (is_blank(c));
  if (!(c == ',' && list().repeat_count <= 1)) push_back(c);
}

// Stores the current value in one item of `length` bytes.
int assign_value(ItemKind kind, char* item, std::size_t length) {
  if ((kind == ItemKind::text) != (list().kind == ValueKind::text)) {
    // A repeated value carried over to an item of the other kind.
    return value_failure(Failure::own(kBadVariableType), "list in");
  }
  if (kind == ItemKind::text) {
    std::size_t n = list().text_length < length ? list().text_length : length;
    if (n > 0) std::memcpy(item, list().text, n);
    std::memset(item + n, ' ', length - n);
  } else {
    float value = double_to_float(list().number);
    std::memcpy(item, &value, length < sizeof value ? length : sizeof value);
  }
  return 0;
}

}  // namespace

int begin_free_form_read(int number, bool end_handled, bool error_handled) {
  TransferSpec spec;
  spec.format = kListIo;
  spec.reading = true;
  spec.unit_context = "startio";
  spec.unconnected_code = kUnitNotConnected;
  spec.unconnected_context = "startio";
  spec.switch_context = "read start";
  spec.end_handled = end_handled;
  spec.error_handled = error_handled;
  list().repeat_count = 0;
  list().stopped = false;
  list().end_met = false;
  return begin_transfer(number, spec);
}

int read_free_form_items(ItemKind kind, int count, void* destination, std::size_t length) {
  if (kind == ItemKind::integer) {
    return raise_failure(error_handled(), Failure::own(kBadVariableType), "list in");
  }
  char* item = static_cast<char*>(destination);
  for (int k = 0; k < count && !list().stopped; ++k, item += length) {
    if (list().end_met) return raise_end_of_file(end_handled(), "list in");
    if (kind == ItemKind::real && list().repeat_count == 0 && read_real_item_ahead(item, length)) {
      continue;
    }

    bool null_by_comma = false;
    if (list().repeat_count == 0) {
      list().kind = ValueKind::null;
      switch (seek_value()) {
        case ValueStart::value:
          break;
        case ValueStart::null_by_comma:
          null_by_comma = true;
          break;
        case ValueStart::slash:
          list().stopped = true;
          return 0;
        case ValueStart::end_of_file:
          if (stream_failed()) return stream_failure();
          return raise_end_of_file(end_handled(), "list in");
      }
    }

    if (!null_by_comma) {
      if (kind == ItemKind::text) list().text_limit = length;
      int status = kind == ItemKind::text ? read_text() : read_number();
      if (status != 0) return status;
      pass_separator();
    }

    if (stream_failed()) return stream_failure();
    if (list().kind != ValueKind::null) {
      if (int status = assign_value(kind, item, length); status != 0) return status;
    }
    if (list().repeat_count > 0) --list().repeat_count;
  }
  return 0;
}

int end_free_form_read() {
  Unit& u = reading_unit();
  int status = 0;
  if (!u.end_of_file && skip_rest_of_line(u) == kEndOfFile) {
    if (stream_read_error(u) != 0) return stream_failure();
    status = kEndOfFile;
  }
  end_transfer();
  return status;
}

void set_fast_reading(bool on) { io_context().fast_reading = on; }
bool fast_reading() { return io_context().fast_reading; }

int read_real(float& item) { return read_free_form_items(ItemKind::real, 1, &item, sizeof item); }

int read_text(std::span<char> item) {
  return read_free_form_items(ItemKind::text, 1, item.data(), item.size());
}

}  // namespace textio
