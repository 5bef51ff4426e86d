// Free-form reading: values taken from text records that have no fixed columns.
//
// Values stand one after another, separated by blanks (space, tab), commas or line ends; each
// value's own characters tell where it ends. A comma where a value should begin is a null value
// (the item keeps its previous content), "n*value" repeats a value n times, "n*" alone repeats a
// null, and a slash ends the read, leaving every later item unchanged. When the read ends, the
// rest of its last line is discarded.
//
// A read is three calls on one unit, in this order: begin_free_form_read, any number of
// read_free_form_items, end_free_form_read. The read state (repeat count, current value, stop
// flag, end-of-file mark) is one set for the whole text layer (io_context.h) and lives from the
// begin to the end.
//
// Statuses: 0 success; -1 end of file; a positive code only when the caller handles errors.
// A failure the caller does not handle ends the run with the fatal report and does not return.
#pragma once

#include <cstddef>
#include <span>

#include "textio/io_context.h"

namespace textio {

// Begins a free-form read of `unit` (0 ... 99, connected). `end_handled`: the caller handles the
// end of the file itself (status -1); `error_handled`: it handles every other failure (status =
// the code). Marks the transfer as the current one ("list io", reading, formatted, external),
// switches a unit whose last transfer was a write to reading, and returns:
//   0   the read may go on;
//   -1  the unit's end-of-file flag was already set (end handled; else fatal, "read start");
//   126 switching to reading failed (error handled; else fatal, "read start");
//   101 / 114 the unit number is outside 0 ... 99 / the unit is not connected ("startio").
// Only one transfer may be under way: a begin inside another ends the run (131 "I/O recursion").
int begin_free_form_read(int unit, bool end_handled, bool error_handled);

// Reads `count` items of `kind` (text or real) into consecutive elements of `destination`, each
// `length` bytes: a real item is a float (length 4); a text item is `length` characters, cut or
// filled out with blanks. A text value is scanned to its end but only its first `length`
// characters are kept, so that a repeat count delivers at most those to later items. A null
// value, or a slash met before the item, leaves the item as it was. Returns 0 when every item
// is done or a slash has stopped the read; -1 at the end of the file where a value should begin
// or once this read has met the end of the file (end handled; else fatal, "list in"), and
// always -1, unreported, when the file ends inside a quoted text;
// 112 for a malformed number ("invalid number", "exponent field", "bad repetition count"),
// 113 when a text cannot be held ("no space", "realloc failure"), the system error number
// ("list in") when the stream fails -- each only when errors are handled, otherwise fatal.
int read_free_form_items(ItemKind kind, int count, void* destination, std::size_t length);

// Ends the read: discards the rest of the current line, line feed included. Returns 0, or -1,
// unreported, when the file ends before that line feed (the unit's end-of-file flag is then
// set). Returns 0 at once when the unit's end-of-file flag is already set.
int end_free_form_read();

// Fast reading, on by default and again after reset_io: blanks, line ends, plain numbers and the
// rest of a read's last line are taken from the unit's read-ahead many characters at a time
// wherever the bytes read ahead decide them; everything else goes character by character. Off,
// every character goes one by one. Both give the same values, statuses, positions, line numbers
// and reports; the switch lets tests, benchmarks and the fuzzer compare them.
void set_fast_reading(bool on);
bool fast_reading();

// One item of a known kind, with the statuses of read_free_form_items: a real, or a text cut or
// filled out with blanks to the length of `item`.
int read_real(float& item);
int read_text(std::span<char> item);

}  // namespace textio
