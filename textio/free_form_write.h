// Free-form writing: a write names a unit and a list of items; each item is rendered by the
// fixed rule of its kind (text, 32-bit integer, single-precision real), the renderings follow one
// another in the current record, and the end of the write ends the record with CR LF.
//
// Records are built whole in the shared record buffer and handed to the unit's stream with one
// write when they end; nothing of an unfinished record ever reaches the stream.
//
// Every failure of a write ends the run with the fatal report: no call here hands a status back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textio/io_context.h"

namespace textio {

// Records reach this width before the width rule ends them early. An item never splits.
inline constexpr std::size_t kLineWidth = 80;

// Room the renderers below need in their output buffer.
inline constexpr std::size_t kRenderingBufferSize = 32;

// The full rendering of a real item, its two leading characters included: a blank, "-" or a
// blank, then nine significant digits of the exact stored value in fixed notation (decimal
// exponents -4 ... 8) or scientific notation ("E", sign, at least two digits), trailing zeros
// dropped, the decimal point always kept. Zero of either sign is "  0."; non-finite values are
// "  INF", " -INF" and "  NAN". Writes into `buf` (kRenderingBufferSize bytes) and returns a
// view of it. Halfway cases round to even.
std::string_view render_real(float value, char* buf);

// The rendering of an integer item: a blank, "-" for a negative value, the digits of the
// magnitude (INT32_MIN exact). Writes into `buf` (kRenderingBufferSize bytes).
std::string_view render_integer(std::int32_t value, char* buf);

// Begins a write on `unit`: selects the unit, empties the current record and switches the unit
// to writing when its last transfer was not a write. Ends the run with the fatal report on a
// unit number outside 0 ... 99 (101 "stler"), an unconnected unit (102 "lio") or a failed switch
// to writing (127 "list output start"); 131 "I/O recursion" inside a transfer.
void begin_free_form_write(int unit);

// Places `count` consecutive items of `kind` from `source` in the current record, applying the
// width rule before each. `length` is the length of one item in bytes: the text length for
// text (any bytes, placed unchanged), 4 for integer (int32_t) and real (float) items.
// A record ended by the width rule is handed to the stream at once.
void write_free_form_items(ItemKind kind, int count, const void* source, std::size_t length);

// One item of a known kind.
void write_text(std::string_view text);
void write_integer(std::int32_t value);
void write_real(float value);

// Ends the write: places CR LF after the current record and hands it to the unit's stream in
// one piece (a write with no items gives the line end alone). A failed hand-over to a named
// file ends the run with the fatal report (errno, "write").
void end_free_form_write();

}  // namespace textio
