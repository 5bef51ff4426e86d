#include "textio/fixed_field.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/failure_report.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr char kFieldContext[] = "fmt";

// Enough for any real in fixed notation with kMaxFieldWidth decimals (39 integer digits at most).
constexpr std::size_t kScratchSize = 128;

// Where the statement under way stands in its layout.
FieldWalk& walk() { return io_context().walk; }

// Walks `s` from its position to the next data field and returns its entry, or nullptr at the
// end of the layout; `place` gets the text of every literal passed on the way. The position is
// left on the field returned.
template <class PlaceLiteral>
const LayoutEntry* walk_to_data_field(FieldWalk& s, PlaceLiteral place) {
  const std::span<const LayoutEntry> entries = s.layout->entries;
  while (s.position < entries.size()) {
    const LayoutEntry& entry = entries[s.position];
    switch (entry.kind) {
      case EntryKind::text_field:
      case EntryKind::fixed_point_field:
      case EntryKind::exponent_field:
        return &entry;
      case EntryKind::literal:
        place(entry.text);
        ++s.position;
        break;
      case EntryKind::group_begin:
        assert(s.depth < kMaxGroupDepth);
        s.counters[s.depth++] = entry.count;
        ++s.position;
        break;
      case EntryKind::group_end:
        assert(s.depth > 0);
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

// The walk of the statement under way to its next data field; literals passed on the way are
// placed in the record when `writing`.
const LayoutEntry* walk_to_data_field(bool writing) {
  return walk_to_data_field(walk(), [writing](std::string_view text) {
    if (writing) record_buffer().append(text.data(), text.size());
  });
}

// The data field that takes the next item, the walk moved past it; nullptr when the layout has
// no field left: a statement is one record, so an item beyond the last field is not
// transferred (the layout is never walked again from its start).
const LayoutEntry* take_data_field(bool writing) {
  const LayoutEntry* field = walk_to_data_field(writing);
  if (field != nullptr) ++walk().position;
  return field;
}

// Begins a statement on `number` through `layout`: the transfer, then a walk at the layout's
// first entry.
void start_statement(int number, const Layout& layout, bool reading) {
  TransferSpec spec;
  spec.format = layout.text;
  spec.reading = reading;
  spec.fixed_field = true;
  spec.unit_context = "startio";
  spec.unconnected_code = kUnitNotConnected;
  spec.unconnected_context = "sfe";
  spec.switch_context = reading ? "read start" : "write start";
  begin_transfer(number, spec);
  walk() = FieldWalk{};
  walk().layout = &layout;
}

// Ends the statement: a fixed-field transfer leaves no format text behind.
void finish_statement() {
  end_transfer();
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
    if (c == kEndOfFile) report_fatal(Failure::end_of_file(), kFieldContext);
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

std::string_view render_numeric_field(const LayoutEntry& entry, float value, char* out) {
  switch (entry.kind) {
    case EntryKind::fixed_point_field:
      return render_fixed_point(value, entry.width, entry.digits, out);
    case EntryKind::exponent_field:
      return render_exponent(value, entry.width, entry.digits, out);
    default:
      return {};
  }
}

bool append_fixed_field_record(const Layout& layout, std::span<const float> values,
                               std::string& out) {
  FieldWalk walk;
  walk.layout = &layout;
  const auto place = [&out](std::string_view text) { out.append(text); };
  char field[kMaxFieldWidth];
  for (const float value : values) {
    const LayoutEntry* entry = walk_to_data_field(walk, place);
    if (entry == nullptr) break;
    ++walk.position;
    const std::string_view text = render_numeric_field(*entry, value, field);
    if (text.empty()) return false;
    out.append(text);
  }
  walk_to_data_field(walk, place);
  return true;
}

void begin_fixed_field_read(int number, const Layout& layout) {
  start_statement(number, layout, /*reading=*/true);
}

void read_fixed_field_items(int count, void* destination, std::size_t length) {
  Unit& u = transfer_unit();
  char* item = static_cast<char*>(destination);
  for (int i = 0; i < count; ++i, item += length) {
    const LayoutEntry* field = take_data_field(/*writing=*/false);
    if (field == nullptr) break;
    if (field->kind != EntryKind::text_field) report_fatal(Failure::own(kBadFormat), kFieldContext);
    read_text_field(u, field->width, item, length);
  }
}

void read_fixed_field_text(std::span<char> item) { read_fixed_field_items(1, item.data(), item.size()); }

int end_fixed_field_read() {
  walk_to_data_field(/*writing=*/false);
  Unit& u = transfer_unit();
  int status = 0;
  if (!u.end_of_file && skip_rest_of_line(u) == kEndOfFile) {
    u.end_of_file = true;  // also after a failed read, so later reads stop at their start
    status = kEndOfFile;
  }
  finish_statement();
  return status;
}

void begin_fixed_field_write(int number, const Layout& layout) {
  start_statement(number, layout, /*reading=*/false);
  record_buffer().clear();
}

void write_fixed_field_items(int count, const void* source, std::size_t length) {
  const char* item = static_cast<const char*>(source);
  char field[kMaxFieldWidth];
  for (int i = 0; i < count; ++i, item += length) {
    const LayoutEntry* entry = take_data_field(/*writing=*/true);
    if (entry == nullptr) break;
    if (length != sizeof(float)) report_fatal(Failure::own(kBadFormat), kFieldContext);
    float value;
    std::memcpy(&value, item, sizeof value);
    const std::string_view text = render_numeric_field(*entry, value, field);
    if (text.empty()) report_fatal(Failure::own(kBadFormat), kFieldContext);
    record_buffer().append(text.data(), text.size());
  }
}

void write_fixed_field_reals(std::span<const float> values) {
  write_fixed_field_items(static_cast<int>(values.size()), values.data(), sizeof(float));
}

void end_fixed_field_write() {
  walk_to_data_field(/*writing=*/true);
  end_record(transfer_unit());
  finish_statement();
}

}  // namespace textio
