#include "textio/fixed_field.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "textio/failure_report.h"
#include "textio/units.h"

namespace textio {
namespace {

// Codes raised only by fixed-field statements.
constexpr int kBadFormat = 100;
constexpr int kUnitNotConnected = 114;
constexpr char kStartContext[] = "startio";
constexpr char kUnitContext[] = "sfe";
constexpr char kFieldContext[] = "fmt";
constexpr char kReadStartContext[] = "read start";
constexpr char kWriteStartContext[] = "write start";

// Enough for any real in fixed notation with kMaxFieldWidth decimals (39 integer digits at most).
constexpr std::size_t kScratchSize = 128;

// The one statement under way: its unit and where the walk of its layout stands.
struct Statement {
  int unit = -1;
  const Layout* layout = nullptr;
  std::size_t position = 0;        // next entry to walk
  int counters[kMaxGroupDepth]{};  // repetitions left in each group entered
  int depth = 0;
};

Statement g_statement;

// Walks from the current position to the next data field and returns its entry, or nullptr at
// the end of the layout. Literals passed on the way are placed in the record when `writing`.
// The position is left on the field returned.
const LayoutEntry* walk_to_data_field(bool writing) {
  Statement& s = g_statement;
  const std::span<const LayoutEntry> entries = s.layout->entries;
  while (s.position < entries.size()) {
    const LayoutEntry& entry = entries[s.position];
    switch (entry.kind) {
      case EntryKind::text_field:
      case EntryKind::fixed_point_field:
      case EntryKind::exponent_field:
        return &entry;
      case EntryKind::literal:
        if (writing) record_buffer().append(entry.text.data(), entry.text.size());
        ++s.position;
        break;
      case EntryKind::group_begin:
        s.counters[s.depth++] = entry.count;
        ++s.position;
        break;
      case EntryKind::group_end:
        if (--s.counters[s.depth - 1] > 0) {
          s.position = static_cast<std::size_t>(entry.count) + 1;
        } else {
          --s.depth;
          ++s.position;
        }
        break;
    }
  }
  return nullptr;
}

// The data field that takes the next item, the walk moved past it; nullptr when the layout has
// no field left. The system's statements carry exactly as many items as their layouts have
// fields, so an item beyond the last field is not transferred.
const LayoutEntry* take_data_field(bool writing) {
  const LayoutEntry* field = walk_to_data_field(writing);
  if (field != nullptr) ++g_statement.position;
  return field;
}

// The checks and state changes shared by both begin calls, up to the direction switch.
Unit& start_statement(int number, const Layout& layout, bool reading) {
  enter_io();
  IoState& state = io_state();
  state.format = layout.text.data();
  state.format_length = layout.text.size();
  state.sequential = true;
  if (number < 0 || number >= kUnitCount) report_fatal(kBadUnitNumber, kStartContext);
  mark_transfer_started(number);
  Unit& u = unit(number);
  // Connecting an unconnected unit by default is outside the system: it fails here.
  if (!u.connected()) report_fatal(kUnitNotConnected, kUnitContext);
  state.reading = reading;
  state.formatted = true;
  state.external = true;
  g_statement = Statement{};
  g_statement.unit = number;
  g_statement.layout = &layout;
  return u;
}

void finish_statement() {
  mark_transfer_ended();
  IoState& state = io_state();
  state.format = nullptr;
  state.format_length = 0;
}

// Fills `out` with the field of `width` holding `text` right-justified after an optional minus
// sign, or with asterisks when they do not fit.
std::string_view right_justify(char* out, int width, bool minus, std::string_view text) {
  const std::size_t needed = text.size() + (minus ? 1 : 0);
  const std::size_t w = static_cast<std::size_t>(std::clamp(width, 0, kMaxFieldWidth));
  if (needed > w) {
    std::memset(out, '*', w);
  } else {
    std::memset(out, ' ', w - needed);
    if (minus) out[w - needed] = '-';
    std::memcpy(out + w - text.size(), text.data(), text.size());
  }
  return {out, w};
}

// The spelling of a non-finite magnitude in a numeric field.
std::string_view non_finite_text(double v) { return std::isnan(v) ? "NAN" : "INF"; }

// Reads one text field of `width` from the current line into an item of `length` bytes.
void read_text_field(Unit& u, int width, char* item, std::size_t length) {
  char field[kMaxFieldWidth];
  const std::size_t w = static_cast<std::size_t>(width);
  std::size_t taken = 0;
  while (taken < w) {
    const int c = take_char(u);
    if (c == '\n') {
      push_back_char(u, c);  // the line end belongs to the end call
      break;
    }
    if (c == kEndOfFile) report_fatal(kEndOfFile, kFieldContext);
    field[taken++] = static_cast<char>(c);
  }
  std::memset(field + taken, ' ', w - taken);
  if (length >= w) {
    std::memcpy(item, field, w);
    std::memset(item + w, ' ', length - w);
  } else {
    std::memcpy(item, field + (w - length), length);
  }
}

}  // namespace

std::string_view render_fixed_point(float value, int width, int decimals, char* out) {
  const double v = value;
  bool minus = v < 0;
  if (!std::isfinite(v)) return right_justify(out, width, minus, non_finite_text(v));

  char text[kScratchSize];
  const auto result =
      std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::fixed, decimals);
  std::size_t length = static_cast<std::size_t>(result.ptr - text);
  if (decimals == 0) text[length++] = '.';  // the point is written even with no digit after it
  // A negative value that rounds to zero is written without its sign.
  if (minus && std::string_view(text, length).find_first_not_of("0.") == std::string_view::npos) {
    minus = false;
  }

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t needed = length + (minus ? 1 : 0);
  if (needed == w + 1 && text[0] == '0') {
    // The zero before the point is dropped when the field has no room for it.
    std::size_t n = 0;
    if (minus) out[n++] = '-';
    std::memcpy(out + n, text + 1, length - 1);
    return {out, w};
  }
  return right_justify(out, width, minus, {text, length});
}

std::string_view render_exponent(float value, int width, int digits, char* out) {
  const double v = value;
  const bool minus = v < 0;  // never true for a not-a-number value or negative zero
  if (!std::isfinite(v)) return right_justify(out, width, minus, non_finite_text(v));

  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t d = static_cast<std::size_t>(digits);
  // Room beyond the sign, the point, the digits and the four exponent characters.
  long room = static_cast<long>(w) - static_cast<long>(d + 5 + (minus ? 1 : 0));
  if (room < 0) {
    std::memset(out, '*', w);
    return {out, w};
  }
  const bool leading_zero = room > 0;
  if (leading_zero) --room;

  // Digits D1 ... Dd and the exponent x of 0.D1...Dd x 10^x.
  char mantissa[kMaxFieldWidth];
  int x = 0;
  if (v == 0) {
    std::memset(mantissa, '0', d);
  } else {
    // "D.DDD...e+XX": the exact value rounded to d significant digits; a carry into a new
    // leading digit already shows in the exponent.
    char sci[kScratchSize];
    const auto result = std::to_chars(sci, sci + sizeof sci, std::fabs(v),
                                      std::chars_format::scientific, digits - 1);
    const char* e = static_cast<const char*>(std::memchr(sci, 'e', result.ptr - sci));
    mantissa[0] = sci[0];
    if (d > 1) std::memcpy(mantissa + 1, sci + 2, d - 1);
    int exponent = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, result.ptr, exponent);
    x = exponent + 1;
  }

  std::size_t n = 0;
  std::memset(out, ' ', static_cast<std::size_t>(room));
  n += static_cast<std::size_t>(room);
  if (minus) out[n++] = '-';
  if (leading_zero) out[n++] = '0';
  out[n++] = '.';
  std::memcpy(out + n, mantissa, d);
  n += d;
  const int magnitude = std::abs(x);
  // Three exponent digits take the place of the letter, keeping the field's width.
  if (magnitude < 100) out[n++] = 'E';
  out[n++] = x < 0 ? '-' : '+';
  if (magnitude >= 100) out[n++] = static_cast<char>('0' + magnitude / 100);
  out[n++] = static_cast<char>('0' + magnitude / 10 % 10);
  out[n++] = static_cast<char>('0' + magnitude % 10);
  return {out, n};
}

int begin_fixed_field_read(int number, const Layout& layout) {
  Unit& u = start_statement(number, layout, /*reading=*/true);
  if (u.last_was_write && !switch_to_reading(u)) report_fatal(kCantReadFile, kReadStartContext);
  if (u.end_of_file) report_fatal(kEndOfFile, kReadStartContext);
  return 0;
}

int read_fixed_field_items(int count, void* destination, std::size_t length) {
  Unit& u = unit(g_statement.unit);
  char* item = static_cast<char*>(destination);
  for (int i = 0; i < count; ++i, item += length) {
    const LayoutEntry* field = take_data_field(/*writing=*/false);
    if (field == nullptr) break;
    if (field->kind != EntryKind::text_field) report_fatal(kBadFormat, kFieldContext);
    read_text_field(u, field->width, item, length);
  }
  return 0;
}

int end_fixed_field_read() {
  walk_to_data_field(/*writing=*/false);
  Unit& u = unit(g_statement.unit);
  int status = 0;
  if (!u.end_of_file) {
    int c;
    do {
      c = take_char(u);
    } while (c != '\n' && c != kEndOfFile);
    if (c == kEndOfFile) {
      u.end_of_file = true;  // also after a failed read, so later reads stop at their start
      status = kEndOfFile;
    }
  }
  finish_statement();
  return status;
}

int begin_fixed_field_write(int number, const Layout& layout) {
  Unit& u = start_statement(number, layout, /*reading=*/false);
  if (!u.last_was_write && !switch_to_writing(u)) report_fatal(kCantWriteFile, kWriteStartContext);
  record_buffer().clear();
  return 0;
}

int write_fixed_field_items(int count, const void* source, std::size_t length) {
  const char* item = static_cast<const char*>(source);
  char field[kMaxFieldWidth];
  for (int i = 0; i < count; ++i, item += length) {
    const LayoutEntry* entry = take_data_field(/*writing=*/true);
    if (entry == nullptr) break;
    if (length != sizeof(float)) report_fatal(kBadFormat, kFieldContext);
    float value;
    std::memcpy(&value, item, sizeof value);
    std::string_view text;
    switch (entry->kind) {
      case EntryKind::fixed_point_field:
        text = render_fixed_point(value, entry->width, entry->digits, field);
        break;
      case EntryKind::exponent_field:
        text = render_exponent(value, entry->width, entry->digits, field);
        break;
      default:
        report_fatal(kBadFormat, kFieldContext);
    }
    record_buffer().append(text.data(), text.size());
  }
  return 0;
}

int end_fixed_field_write() {
  walk_to_data_field(/*writing=*/true);
  end_record(unit(g_statement.unit));
  finish_statement();
  return 0;
}

}  // namespace textio
