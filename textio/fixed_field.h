// Fixed-field editing: values move between text records and variables through a layout, a
// constant list of fields each of its own width, walked left to right as the items of one
// statement are transferred. Every field occupies exactly its width, whatever the value.
//
// A layout is held as data, a list of entries built with the constexpr helpers below, together
// with its stored text, which the fatal report shows as the format text while a statement runs.
// Three kinds of field exist: text fields (read), fixed-point and exponent fields (written);
// literal texts are placed as the walk passes them; groups repeat their entries.
//
// Every failure of a statement ends the run with the fatal report: only the end of a read hands
// a status back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/io_context.h"

namespace textio {

enum class EntryKind : std::uint8_t {
  text_field,         // A<width>: text read into an item
  fixed_point_field,  // F<width>.<digits>: a real written with `digits` decimals
  exponent_field,     // E<width>.<digits>: a real written as 0.<digits>E+xx
  literal,            // text placed in a written record as the walk passes it
  group_begin,        // `count` repetitions of the entries up to its group_end
  group_end,          // `count` is the index of its group_begin
};

struct LayoutEntry {
  EntryKind kind;
  int width = 0;
  int digits = 0;
  int count = 0;
  std::string_view text;  // of a literal
};

constexpr LayoutEntry text_field(int width) { return {EntryKind::text_field, width, 0, 0, {}}; }
constexpr LayoutEntry fixed_point_field(int width, int decimals) {
  return {EntryKind::fixed_point_field, width, decimals, 0, {}};
}
constexpr LayoutEntry exponent_field(int width, int digits) {
  return {EntryKind::exponent_field, width, digits, 0, {}};
}
constexpr LayoutEntry literal(std::string_view text) { return {EntryKind::literal, 0, 0, 0, text}; }
constexpr LayoutEntry group_begin(int repeat) { return {EntryKind::group_begin, 0, 0, repeat, {}}; }
constexpr LayoutEntry group_end(int begin_index) {
  return {EntryKind::group_end, 0, 0, begin_index, {}};
}

struct Layout {
  std::string_view text;  // stored text, byte for byte
  std::span<const LayoutEntry> entries;
};

// Widest numeric field and most digits a layout may give one.
inline constexpr int kMaxFieldWidth = 64;

// The fixed-point field of `width` with `decimals` digits after the point for `value` (exact
// stored value, rounded to nearest, ties to even): right-justified, "-" only for a value that
// stays nonzero, a leading "0" dropped when it alone does not fit, `width` asterisks when the
// text does not fit. Non-finite values are "INF", "-INF", "NAN", right-justified.
// `width` and `decimals` at most kMaxFieldWidth; writes `width` bytes to `out`.
std::string_view render_fixed_point(float value, int width, int decimals, char* out);

// The exponent field of `width` with `digits` significant digits for `value`: blanks, "-" for a
// negative value, "0.", the digits, "E", the exponent's sign and two digits (a value that
// rounds up to a power of ten carries into the exponent). Zero of either sign has exponent +00.
// Non-finite values are "INF", "-INF", "NAN", right-justified; `width` asterisks when the field
// cannot hold the value. `width` and `digits` at most kMaxFieldWidth; writes `width` bytes.
std::string_view render_exponent(float value, int width, int digits, char* out);

// The numeric field `entry` for `value`: render_fixed_point or render_exponent by its kind, into
// `out` (kMaxFieldWidth bytes). Empty when `entry` is no numeric field.
std::string_view render_numeric_field(const LayoutEntry& entry, float value, char* out);

// The record a write statement makes of `values` through `layout`, appended to `out` without its
// line end: each value through the next numeric field, the literals the walk passes placed on the
// way, then the literals up to the next data field or the layout's end; values beyond the last
// field are not transferred. Uses no unit and none of the text layer's state: safe on any thread.
// False (`out` holding the record up to there) when the walk gives a value a text field.
bool append_fixed_field_record(const Layout& layout, std::span<const float> values,
                               std::string& out);

// Begins a read of one record of `unit` through `layout`. Ends the run with the fatal report on
// a unit number outside 0 ... 99 (101 "startio"), an unconnected unit (114 "sfe"), a failed
// switch to reading (126 "read start") or a unit whose end-of-file flag is already set (-1
// "read start"); 131 "I/O recursion" inside a transfer.
void begin_fixed_field_read(int unit, const Layout& layout);

// Reads `count` consecutive items of `length` bytes into `destination`, each through the next
// text field of the layout. A text field of width w takes characters of the current line up to
// w or the line end (which stays unread), blank-filling the rest; an item longer than w gets the
// field and blanks after it, a shorter one the field's last `length` characters. Input that ends
// (or fails) before the field is complete ends the run (-1 "fmt"); so does a field that is not a
// text field (100 "fmt").
void read_fixed_field_items(int count, void* destination, std::size_t length);
// One text item through the next text field.
void read_fixed_field_text(std::span<char> item);

// Ends the read: skips the rest of the current line, its line end included. Returns 0, or -1
// when the input ends first; then the unit's end-of-file flag is set and nothing is reported.
int end_fixed_field_read();

// Begins a write of one record to `unit` through `layout`. Ends the run with the fatal report on
// a unit number outside 0 ... 99 (101 "startio"), an unconnected unit (114 "sfe") or a failed
// switch to writing (127 "write start"); 131 inside a transfer.
void begin_fixed_field_write(int unit, const Layout& layout);

// Renders `count` consecutive float items (`length` 4) from `source`, each through the next
// numeric field, placing the literals the walk passes on the way; an item of another length or
// a field that is not numeric ends the run (100 "fmt").
void write_fixed_field_items(int count, const void* source, std::size_t length);
// Each value through the next numeric field.
void write_fixed_field_reals(std::span<const float> values);

// Ends the write: places the literals up to the next data field or the layout's end, then CR LF,
// and hands the whole record to the unit's stream. A failed hand-over to a named file ends the
// run with the fatal report (errno, "write").
void end_fixed_field_write();

}  // namespace textio
