// The text layer's one mutable state: the unit table, the transfer in progress and what it has
// built or read so far. Everything a transfer, an open, a close or a report reads or writes
// between calls lives here, in one object, so that it can be seen whole and put back to the
// start of a run at once (reset_io).
//
// Invariant: bit kTransferInProgress of the state word is set exactly while a transfer runs,
// from its begin call to its end call or to the failure that abandons it (a handled failure's
// statement still makes its end call, which then finds the bit clear). Only begin_transfer,
// end_transfer and abandon_transfer (units.h) write it. While it is set, `state.current_unit` is
// the transfer's unit, the handling flags are the transfer's, and the list-read state (a
// free-form read) or the field walk (a fixed-field statement) belongs to it; between transfers
// they hold nothing of value.
//
// Two flags live beside the object, because signal handlers read and write them: the report
// under way (a fatal report has begun; a second one only aborts) and all units closed (the
// closing at the end of a run has run). Both are volatile sig_atomic_t, set once per run.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "textio/codes.h"

namespace textio {

inline constexpr int kUnitCount = 100;
// The console units, connected when the unit table is initialised.
inline constexpr int kErrorUnit = 0;
inline constexpr int kInputUnit = 5;
inline constexpr int kOutputUnit = 6;

// Longest file name a unit stores.
inline constexpr std::size_t kMaxNameLength = 255;

// Kinds of item a transfer carries.
enum class ItemKind : std::uint8_t { text, integer, real };

// Bits of the state word.
inline constexpr unsigned kUnitsInitialised = 1;
inline constexpr unsigned kTransferInProgress = 2;

// Which directions a unit's stream may take. Console units have none: their direction is fixed.
enum class Access : std::uint8_t { none = 0, read = 1, write = 2, read_write = 3 };

inline bool may_read(Access a) { return (static_cast<unsigned>(a) & 1u) != 0; }
inline bool may_write(Access a) { return (static_cast<unsigned>(a) & 2u) != 0; }

// Read side of a unit: bytes read ahead from the descriptor, a raw byte held back by the CR LF
// folding, and the one character a reader may push back.
//
// The read-ahead area is allocated by the unit's first read and then stays with the unit for the
// rest of the process, reused by every later stream the unit is connected to; nothing ever frees
// it, so that closing units (from a signal handler too) never touches the heap. A unit never read
// costs no more than its table entry.
struct InputBuffer {
  static constexpr std::size_t kSize = 16384;
  static constexpr int kNone = -2;
  unsigned char* bytes = nullptr;  // kSize bytes once the unit has been read
  std::size_t next = 0;   // index of the next unread byte
  std::size_t end = 0;    // one past the last byte read ahead
  int held_raw = kNone;   // raw value (byte or kEndOfFile) looked at after a CR and not yet taken
  int pushed = kNone;     // character pushed back by a reader
  int last_length = 1;    // bytes of the stream behind the last character taken (2 for CR LF)
  int pushed_length = 1;  // the same for the pushed-back character
  int error = 0;          // errno of a failed read, 0 when the stream has not failed
};

struct Unit {
  int fd = -1;                         // -1: not connected
  bool has_name = false;               // console units have no name
  std::size_t name_length = 0;
  char name[kMaxNameLength + 1] = {};  // as opened: trailing blanks dropped, NUL-terminated
  bool seekable = false;               // the stream is not an interactive terminal
  Access access = Access::none;
  bool end_of_file = false;            // a read met the end of the stream; cleared by open, close
  bool last_was_write = false;         // decides direction switches and the cut at close
  bool pipe = false;                   // a FIFO or pipe opened by name: reopened per direction
  bool await_writer = false;           // its first read waits for a writer (or data) first
  bool cut_pending = false;            // a named file whose older tail the first record cuts
  long line_feeds = 0;                 // line feeds taken by readers since connected or opened,
                                       // less one pushed back (a CR LF pair is one line feed)
  InputBuffer input;

  bool connected() const { return fd >= 0; }
};

// What the fatal report shows of the I/O under way or last done.
struct IoState {
  unsigned state_word = 0;         // see the invariant above
  int current_unit = -1;           // unit of the latest transfer or open; -1 before the first
  const char* format = nullptr;    // format text of the current transfer; nullptr: none
  std::size_t format_length = 0;
  bool reading = false;            // set at every read's start, cleared at every write's start
  bool sequential = false;         // set by every fixed-field transfer, never cleared
  bool formatted = false;          // set at the start of every transfer
  bool external = false;           // set at the start of every transfer and by every open
};

// The record being built by a write: a growable byte buffer, a static area of 400 bytes first,
// then 1024 bytes doubled as needed. Running out of memory ends the run (113, "malloc failure").
class RecordBuffer {
 public:
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  const char* data() const { return data_; }
  void append(const char* bytes, std::size_t n);
  void append(char c) { append(&c, 1); }
  // Back to the static area, releasing a grown buffer.
  void release();

 private:
  void reserve(std::size_t needed);
  char initial_[400] = {};
  char* data_ = initial_;
  std::size_t capacity_ = sizeof initial_;
  std::size_t size_ = 0;
};

// A free-form read between its begin and its end.
enum class ValueKind : std::uint8_t { null, number, text };
struct ListRead {
  std::int64_t repeat_count = 0;  // items, the current one included, still to get the value
  ValueKind kind = ValueKind::null;
  double number = 0;
  char* text = nullptr;  // the current text value, kept so that a repeat count can deliver it again
  std::size_t text_length = 0;
  std::size_t text_capacity = 0;
  std::size_t text_limit = 0;  // characters of a text value kept: its receiving item's length
  bool last_kept = false;      // the text's last character scanned was kept
  bool stopped = false;  // a slash has ended the read
  bool end_met = false;  // this read has met the end of the file
};

// Where a fixed-field statement stands in its layout.
struct Layout;
inline constexpr int kMaxGroupDepth = 4;
struct FieldWalk {
  const Layout* layout = nullptr;
  std::size_t position = 0;        // next entry to walk
  int counters[kMaxGroupDepth]{};  // repetitions left in each group entered
  int depth = 0;
};

struct IoContext {
  IoState state;
  Unit units[kUnitCount];
  bool end_handled = false;    // the transfer's caller handles the end of a file itself
  bool error_handled = false;  // ... and every other failure
  RecordBuffer record;
  ListRead list;
  FieldWalk walk;
  bool fast_reading = true;  // free-form reading scans the read-ahead directly where it can
};

// The one context, constant-initialised: the program's start runs no code for it and touches
// only the pages of it that are used.
extern constinit IoContext g_io_context;
inline IoContext& io_context() { return g_io_context; }
inline IoState& io_state() { return io_context().state; }
// The unit table entry for `number`, which must be 0 ... 99.
inline Unit& unit(int number) { return io_context().units[number]; }

// The signal-safe flags named in the invariant above.
extern volatile std::sig_atomic_t g_report_under_way;
extern volatile std::sig_atomic_t g_all_units_closed;

// Puts everything back to its state before the start of a run: the state word 0, no unit
// connected, no transfer, both signal-safe flags clear, grown buffers released, fast reading on.
// Descriptors that units still hold are not closed: whoever connected them keeps them; read-ahead
// areas stay with their units for reuse.
void reset_io();

}  // namespace textio
