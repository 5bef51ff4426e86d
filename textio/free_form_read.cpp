#include "textio/free_form_read.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

#include "textio/decimal.h"
#include "textio/failure_report.h"

namespace textio {
namespace {

// Largest repeat count.
constexpr std::int64_t kMaxRepeatCount = std::numeric_limits<std::int32_t>::max();
// A text value's buffer starts at this size and grows by it whenever it is full.
constexpr std::size_t kTextChunk = 128;

// Codes of the failures only this reader raises, for calls the system itself never makes.
constexpr int kUnitNotConnected = 114;
constexpr int kBadVariableType = 117;

enum class ValueKind { null, number, text };

// The one read state of the system: cleared by a begin, shared by the item calls of that read.
struct ReadState {
  int unit = -1;
  bool end_handled = false;
  bool error_handled = false;
  std::int64_t repeat_count = 0;  // items, the current one included, still to get the value
  ValueKind kind = ValueKind::null;
  double number = 0;
  char* text = nullptr;  // the current text value, kept so a repeat count can deliver it again
  std::size_t text_length = 0;
  std::size_t text_capacity = 0;
  bool stopped = false;  // a slash has ended the read
  bool end_met = false;  // this read has met the end of the file
};

ReadState g_read;

Unit& reading_unit() { return unit(g_read.unit); }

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
  if (c == kEndOfFile && u.end_of_file) g_read.end_met = true;
  return c;
}

void push_back(int c) { push_back_char(reading_unit(), c); }

bool stream_failed() { return stream_read_error(reading_unit()) != 0; }

// Discards the rest of the current line, line feed included; the end of the stream met on the
// way marks this read, as next_char does.
void discard_rest_of_line() {
  Unit& u = reading_unit();
  if (skip_rest_of_line(u) == kEndOfFile && u.end_of_file) g_read.end_met = true;
}

// A failure met while reading a value: a caller that handles it finds the rest of the line
// discarded, so that its next read starts on a fresh line.
int value_failure(int code, const char* context) {
  if (g_read.error_handled) discard_rest_of_line();
  return raise_failure(g_read.error_handled, code, context);
}

// The stream reported a read failure: its indication is cleared and its error number raised.
int stream_failure() {
  Unit& u = reading_unit();
  int error = stream_read_error(u);
  clear_stream_read_error(u);
  if (g_read.error_handled) {
    discard_rest_of_line();
    clear_stream_read_error(u);
  }
  return raise_failure(g_read.error_handled, error, "list in");
}

// ---- text buffer ----

void release_text() {
  std::free(g_read.text);
  g_read.text = nullptr;
  g_read.text_length = 0;
  g_read.text_capacity = 0;
}

int start_text() {
  release_text();
  g_read.text = static_cast<char*>(std::malloc(kTextChunk));
  if (g_read.text == nullptr) return value_failure(kOutOfSpace, "no space");
  g_read.text_capacity = kTextChunk;
  return 0;
}

int append_text(int c) {
  if (g_read.text_length == g_read.text_capacity) {
    if (g_read.text_capacity > std::numeric_limits<std::size_t>::max() - kTextChunk) {
      return value_failure(kOutOfSpace, "realloc failure");
    }
    std::size_t capacity = g_read.text_capacity + kTextChunk;
    char* grown = static_cast<char*>(std::realloc(g_read.text, capacity));
    if (grown == nullptr) return value_failure(kOutOfSpace, "realloc failure");
    g_read.text = grown;
    g_read.text_capacity = capacity;
  }
  g_read.text[g_read.text_length++] = static_cast<char>(c);
  return 0;
}

// ---- numbers ----

// Reads one number value into the current value: an optional sign, digits with an optional
// decimal point, an optional exponent (a letter D/E/d/e with an optional sign, or a sign alone,
// then digits); "n*" in front makes it a repeated value. Returns 0 or a handled failure code.
int read_number() {
  if (g_read.repeat_count > 0) return 0;  // the current value is delivered again
  g_read.repeat_count = 1;
  g_read.kind = ValueKind::null;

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
      return value_failure(kBadListInput, "bad repetition count");
    }
    g_read.repeat_count = count;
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
      return value_failure(kBadListInput, "exponent field");
    }
    std::int64_t written = 0;
    while (is_digit(c)) {
      written = written * 10 + (c - '0');
      if (written > kMaxExponent) {
        push_back(c);
        return value_failure(kBadListInput, "exponent field");
      }
      c = next_char();
    }
    digits.add_exponent(exponent_negative ? -written : written);
  }
  push_back(c);

  if (digits.digit_seen()) {
    g_read.kind = ValueKind::number;
    g_read.number = digits.value(negative);
    return 0;
  }
  // No digit at all: a null value, where the character after it allows one.
  if (c == ',' || c == '/') return 0;
  if (after_repeat_count && (is_blank(c) || c == '\n')) return 0;
  return value_failure(kBadListInput, "invalid number");
}

// ---- texts ----

// Undelimited text: everything up to the next blank, line end, comma or slash (pushed back) or
// the end of the file. Quotes, asterisks and every other character belong to it.
int read_undelimited_text() {
  g_read.kind = ValueKind::text;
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
  g_read.kind = ValueKind::text;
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
      if (g_read.text_length > 0 && g_read.text[g_read.text_length - 1] == '\\') {
        g_read.text[g_read.text_length - 1] = '\n';
      }
      continue;
    }
    if (int status = append_text(c); status != 0) return status;
  }
}

// Reads one text value into the current value: quoted, undelimited, or digits alone; "n*" in
// front makes it a repeated value. Returns 0, -1 (end of file inside quotes) or a failure code.
int read_text() {
  if (g_read.repeat_count > 0) return 0;  // the current value is delivered again
  g_read.kind = ValueKind::null;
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
      g_read.kind = ValueKind::text;
      g_read.repeat_count = 1;
      return 0;
    }
    if (c == '*' && count != 0) {
      if (count > kMaxRepeatCount) {
        push_back(c);
        return value_failure(kBadListInput, "bad repetition count");
      }
      g_read.repeat_count = count;
      g_read.text_length = 0;
      c = next_char();
    } else {
      g_read.repeat_count = 1;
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

// Stores the current value in one item of `length` bytes.
int assign_value(ItemKind kind, char* item, std::size_t length) {
  if ((kind == ItemKind::text) != (g_read.kind == ValueKind::text)) {
    // A repeated value carried over to an item of the other kind.
    return value_failure(kBadVariableType, "list in");
  }
  if (kind == ItemKind::text) {
    std::size_t n = g_read.text_length < length ? g_read.text_length : length;
    if (n > 0) std::memcpy(item, g_read.text, n);
    std::memset(item + n, ' ', length - n);
  } else {
    float value = double_to_float(g_read.number);
    std::memcpy(item, &value, length < sizeof value ? length : sizeof value);
  }
  return 0;
}

}  // namespace

int begin_free_form_read(int number, bool end_handled, bool error_handled) {
  enter_io();
  IoState& io = io_state();
  io.format = kListIo;
  io.format_length = sizeof kListIo - 1;
  io.reading = true;
  io.formatted = true;
  io.external = true;
  // The system reads only connected units 5 and 11; anything else is refused before it starts.
  if (number < 0 || number >= kUnitCount) return raise_failure(error_handled, kBadUnitNumber, "startio");
  Unit& u = unit(number);
  if (!u.connected()) return raise_failure(error_handled, kUnitNotConnected, "startio");
  mark_transfer_started(number);

  g_read.unit = number;
  g_read.end_handled = end_handled;
  g_read.error_handled = error_handled;
  g_read.repeat_count = 0;
  g_read.stopped = false;
  g_read.end_met = false;

  if (u.last_was_write && !switch_to_reading(u)) {
    return raise_failure(error_handled, kCantReadFile, "read start");
  }
  if (u.end_of_file) return raise_end_of_file(end_handled, "read start");
  return 0;
}

int read_free_form_items(ItemKind kind, int count, void* destination, std::size_t length) {
  if (kind == ItemKind::integer) return raise_failure(g_read.error_handled, kBadVariableType, "list in");
  char* item = static_cast<char*>(destination);
  for (int k = 0; k < count && !g_read.stopped; ++k, item += length) {
    if (g_read.end_met) return raise_end_of_file(g_read.end_handled, "list in");

    bool null_by_comma = false;
    if (g_read.repeat_count == 0) {
      g_read.kind = ValueKind::null;
      int c;
      do {
        c = next_char();
      } while (is_blank(c) || c == '\n');
      if (c == ',') {
        null_by_comma = true;
      } else if (c == '/') {
        g_read.stopped = true;
        return 0;
      } else if (c == kEndOfFile) {
        if (stream_failed()) return stream_failure();
        return raise_end_of_file(g_read.end_handled, "list in");
      } else {
        push_back(c);
      }
    }

    if (!null_by_comma) {
      int status = kind == ItemKind::text ? read_text() : read_number();
      if (status != 0) return status;
      // Blanks after the value; a comma is its separator, consumed by the last item that
      // receives a repeated value. Line ends stay for the next item.
      int c;
      do {
        c = next_char();
      } while (is_blank(c));
      if (!(c == ',' && g_read.repeat_count <= 1)) push_back(c);
    }

    if (stream_failed()) return stream_failure();
    if (g_read.kind != ValueKind::null) {
      if (int status = assign_value(kind, item, length); status != 0) return status;
    }
    if (g_read.repeat_count > 0) --g_read.repeat_count;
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
  mark_transfer_ended();
  return status;
}

}  // namespace textio
