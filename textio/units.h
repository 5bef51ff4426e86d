// Units and files: the numbered connections all text passes through, the beginning and end of
// every transfer, opening, direction switches, closing with the cut, and the byte paths of reading
// and writing units.
//
// Every stream is a raw file descriptor: a record is handed to it whole with write(2), and input
// is read through the unit's own buffer, so nothing of an output record ever waits in a
// user-space buffer and the signal handlers can close every unit with async-signal-safe calls.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "textio/codes.h"
#include "textio/io_context.h"

namespace textio {

// Format text of every free-form transfer.
inline constexpr std::string_view kListIo = "list io";

// Connects the console units (0: error stream, 5: standard input, 6: standard output). Fails with
// code 131 "I/O recursion" while a transfer is in progress. Sets the state word to 1.
void init_units();

// The first step of every open, close and transfer start: when the state word is not exactly 1,
// init_units runs (and so refuses to start inside another transfer).
void enter_io();

// Connects unit `number` (0 ... 99, not connected) to the open descriptor `fd`, which it owns from
// then on. `name` (nullptr for none) is the name a report shows and a reopen uses; `access` the
// directions the descriptor allows (Access::none for a console stream, whose direction is fixed);
// `writing`: the unit starts in writing state. The read-ahead is empty, the end-of-file flag clear.
void connect_unit(int number, int fd, const char* name, Access access, bool writing);

// Detaches unit `number` from its descriptor without closing it (whoever connected it owns it
// again) and marks it not connected. Returns the descriptor, or -1 when none was connected.
int disconnect_unit(int number);

// What a transfer is, and the context words and codes of the checks its begin makes.
struct TransferSpec {
  std::string_view format;          // shown by a report while the transfer runs
  bool reading = false;             // else writing
  bool fixed_field = false;         // sets the sequential flag
  const char* unit_context = "";    // a unit number outside 0 ... 99: code 101 with this word
  int unconnected_code = 0;         // an unconnected unit: this code ...
  const char* unconnected_context = "";  // ... with this word
  const char* switch_context = "";  // a failed switch of direction: 126 / 127 with this word
  bool end_handled = false;         // the caller handles the end of a file (status -1)
  bool error_handled = false;       // the caller handles every other failure (status = code)
};

// Begins a transfer on `number` as `spec` says: records its format text, checks the unit number
// (101), marks the transfer as under way on that unit, checks its connection, sets the direction,
// formatted and external flags, switches a unit whose direction differs (126 / 127), and for a
// read refuses a unit whose end-of-file flag is set (-1, "read start"). Returns 0, or a failure's
// status when the caller handles it (the transfer then is over); an unhandled failure ends the
// run with the fatal report.
int begin_transfer(int number, const TransferSpec& spec);

// The unit of the transfer under way.
inline Unit& transfer_unit() { return unit(io_state().current_unit); }

// Ends the transfer under way normally.
void end_transfer();

// Ends the transfer under way (if any) on a failure that is handed back or reported.
void abandon_transfer();

// Opens `number` on the file named by the first `length` characters of `name`, trailing blanks
// dropped (a NUL ends the name early). Modes are tried read-write, read-only, then create; an
// existing file is never emptied and a folder is refused. Returns 0, or the failure code when
// `error_handled`; otherwise a failure ends the run with the fatal report.
int open_unit(int number, const char* name, std::size_t length, bool error_handled);

// Direction switches asked for by the transfers; false on failure (the caller reports 126 / 127
// with its own context word). The unit may be left without a stream after a failed reopen.
bool switch_to_reading(Unit& u);
bool switch_to_writing(Unit& u);

// Closes `number`, first cutting a file whose last transfer was a write at its current position.
// Returns 0; a failure (131, 111 "endfile", errno "close") ends the run unless `error_handled`.
int close_unit(int number, bool error_handled);

// Closes every unit with errors handled, at most once per process; async-signal-safe.
void close_all_units();

// ---- character source of a reading unit ----

// The next character of the unit's stream: a byte 0 ... 255, a CR LF pair folded into one LF,
// or kEndOfFile. The end of the stream sets the unit's end-of-file flag, after which every take
// yields kEndOfFile without touching the stream. A failed read yields kEndOfFile and records
// its errno (see stream_read_error) without setting the flag.
int take_char(Unit& u);

// Pushes `c` back so that the next take yields it again; pushing back kEndOfFile does nothing.
void push_back_char(Unit& u, int c);

// Takes characters up to and including the next line feed. Returns 0, or kEndOfFile when the
// stream ends or a read fails first; the unit's end-of-file flag is left as take_char sets it
// (set only at the real end of the stream). With fast reading on, the part of the line already
// read ahead is searched at once.
int skip_rest_of_line(Unit& u);

// Byte offset in the unit's stream of the next character a reader would take: the descriptor's
// offset less what is read ahead, held back by the CR LF folding or pushed back. Negative when
// the stream has no offset (a pipe, a terminal).
off_t logical_position(const Unit& u);

// The line of the next character a reader would take on the unit: 1 + the line feeds taken since
// it was connected or opened (a CR LF pair is one line feed), a pushed-back line feed not counted.
inline long line_number(const Unit& u) { return 1 + u.line_feeds; }

// ---- the read-ahead, for scanners that take many characters at once ----
//
// Such a scanner looks at the bytes read ahead and takes a prefix of them in one step, which
// leaves the unit exactly as taking those characters one by one would. The bytes are raw: a
// CR LF pair in them is the one line feed take_char would yield, and a scanner stops before a CR
// whose next byte is not read ahead yet (take_char would read the stream for it).

struct ReadAhead {
  const char* next = nullptr;  // the byte the next take_char would look at first
  const char* end = nullptr;   // one past the last byte read ahead
};

// The bytes that the next takes would yield, as they stand in the read-ahead; empty when a take
// would not start from them (a character pushed back, a byte held by the CR LF folding, the end
// of the stream met, no stream) and whenever fast reading is off.
inline ReadAhead read_ahead(const Unit& u) {
  const InputBuffer& in = u.input;
  if (!io_context().fast_reading || in.pushed != InputBuffer::kNone ||
      in.held_raw != InputBuffer::kNone || u.end_of_file || in.bytes == nullptr) {
    return {};
  }
  const char* bytes = reinterpret_cast<const char*>(in.bytes);
  return {bytes + in.next, bytes + in.end};
}

// Reads the stream ahead when nothing of it is read ahead and a take would read it now (fast
// reading on, nothing pushed back or held, the end of the stream not met): the bytes read stay
// untaken, and the end of the stream or a failed read stays held for the next take to meet, as
// if that take had read it.
void read_stream_ahead(Unit& u);

// read_ahead(u), the stream read ahead first when nothing of it is: to be called only where a
// take would come next anyway.
inline ReadAhead fill_read_ahead(Unit& u) {
  if (u.input.next == u.input.end) read_stream_ahead(u);
  return read_ahead(u);
}

// Takes the bytes from the start of read_ahead(u) up to `to`, of which `line_feeds` are line
// feeds (CR LF pairs counted once), as that many takes would. `to` never splits a CR LF pair.
inline void take_read_ahead(Unit& u, const char* to, long line_feeds) {
  InputBuffer& in = u.input;
  const char* from = reinterpret_cast<const char*>(in.bytes) + in.next;
  if (to == from) return;
  in.last_length = to - from >= 2 && to[-1] == '\n' && to[-2] == '\r' ? 2 : 1;
  in.next = static_cast<std::size_t>(to - reinterpret_cast<const char*>(in.bytes));
  u.line_feeds += line_feeds;
}

// errno of a failed read of the unit's stream, 0 when it has not failed; and its clearing.
inline int stream_read_error(const Unit& u) { return u.input.error; }
void clear_stream_read_error(Unit& u);

// ---- the record being built by a write ----

inline RecordBuffer& record_buffer() { return io_context().record; }

// Ends the record being built: places CR LF after its characters and hands the whole record to
// the unit's stream with one write, then clears it. A failed hand-over to a named file ends the
// run with the fatal report (errno, "write"); a failure on a console unit goes unnoticed.
void end_record(Unit& u);

}  // namespace textio
