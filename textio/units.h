// Units and files: the table of numbered units, the one shared transfer state, and the
// low-level byte paths every transfer uses (the character source of a reading unit and the
// hand-over of a finished record to a writing unit).
//
// All text passes through units 0 ... 99. Units 0 (error stream), 5 (console input) and
// 6 (console output) are connected when the table is initialised; unit 11 is opened by name.
// Every stream is a raw file descriptor: a record is handed to it whole with write(2), and input
// is read through the unit's own buffer, so nothing of an output record ever waits in a
// user-space buffer and the signal handlers can close every unit with async-signal-safe calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace textio {

inline constexpr int kUnitCount = 100;
inline constexpr int kErrorUnit = 0;
inline constexpr int kInputUnit = 5;
inline constexpr int kOutputUnit = 6;
inline constexpr int kFileUnit = 11;

// Status and character value for the end of a stream.
inline constexpr int kEndOfFile = -1;

// Longest file name a unit stores (the run driver's names have at most 30 characters).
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
struct InputBuffer {
  static constexpr std::size_t kSize = 16384;
  static constexpr int kNone = -2;
  unsigned char bytes[kSize];
  std::size_t next = 0;   // index of the next unread byte
  std::size_t end = 0;    // one past the last byte read ahead
  int held_raw = kNone;   // raw value (byte or kEndOfFile) looked at after a CR and not yet taken
  int pushed = kNone;     // character pushed back by a reader
  int last_length = 1;    // bytes of the stream behind the last character taken (2 for CR LF)
  int pushed_length = 1;  // the same for the pushed-back character
  int error = 0;          // errno of a failed read, 0 when the stream has not failed
};

struct Unit {
  int fd = -1;                       // -1: not connected
  bool has_name = false;             // console units have no name
  std::size_t name_length = 0;
  char name[kMaxNameLength + 1] = {};  // as opened: trailing blanks dropped, NUL-terminated
  bool seekable = false;             // the stream is not an interactive terminal
  Access access = Access::none;
  bool end_of_file = false;          // a read met the end of the stream; cleared by open and close
  bool last_was_write = false;       // decides direction switches and the cut at close
  InputBuffer input;

  bool connected() const { return fd >= 0; }
};

// The I/O state shared by all transfers, read by the fatal report.
// Invariant: kTransferInProgress is set in state_word exactly while a transfer runs, from its
// begin call to its end call or to the failure that abandons it.
struct IoState {
  unsigned state_word = 0;
  int current_unit = -1;             // unit of the latest transfer or open; -1 before the first
  const char* format = nullptr;      // format text of the current transfer; nullptr: none
  std::size_t format_length = 0;
  bool reading = false;              // set at every read's start, cleared at every write's start
  bool sequential = false;           // set by every fixed-field transfer, never cleared
  bool formatted = false;            // set at the start of every transfer
  bool external = false;             // set at the start of every transfer and by every open
};

IoState& io_state();

// The unit table entry for `number`, which must be 0 ... 99.
Unit& unit(int number);

// Format text of every free-form transfer.
inline constexpr char kListIo[] = "list io";

// Connects the console units. Fails with code 131 "I/O recursion" while a transfer is in
// progress. Sets the state word to 1.
void init_units();

// The first step of every open, close and transfer start: when the state word is not exactly 1,
// init_units runs (and so refuses to start inside another transfer).
void enter_io();

// Marks a transfer on `number` as under way (state word 3, current unit) and its end (state word 1).
void mark_transfer_started(int number);
void mark_transfer_ended();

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

// The run driver's stop: status 0, nothing printed.
[[noreturn]] void stop_run();

// The program's entry: installs the signal handlers, initialises the units, registers
// close_all_units as an exit hook and runs `driver`. Returns the exit status (0) if it returns.
int run_program(int argc, char** argv, void (*driver)());

// ---- character source of a reading unit ----

// The next character of the unit's stream: a byte 0 ... 255, a CR LF pair folded into one LF,
// or kEndOfFile. The end of the stream sets the unit's end-of-file flag, after which every take
// yields kEndOfFile without touching the stream. A failed read yields kEndOfFile and records
// its errno (see stream_read_error) without setting the flag.
int take_char(Unit& u);

// Pushes `c` back so that the next take yields it again; pushing back kEndOfFile does nothing.
void push_back_char(Unit& u, int c);

// errno of a failed read of the unit's stream, 0 when it has not failed; and its clearing.
int stream_read_error(const Unit& u);
void clear_stream_read_error(Unit& u);

// ---- the record being built, shared by free-form and fixed-field writing ----

// A growable byte buffer: a static area of 400 bytes, then 1024 bytes doubled as needed.
// Running out of memory ends the run (113, "malloc failure").
class RecordBuffer {
 public:
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  const char* data() const { return data_; }
  void append(const char* bytes, std::size_t n);
  void append(char c) { append(&c, 1); }

 private:
  void reserve(std::size_t needed);
  char initial_[400];
  char* data_ = initial_;
  std::size_t capacity_ = sizeof initial_;
  std::size_t size_ = 0;
};

RecordBuffer& record_buffer();

// Ends the record being built: places CR LF after its characters and hands the whole record to
// the unit's stream with one write, then clears it. A failed hand-over to a file ends the run
// with the fatal report (errno, "write"); a failure on a console unit goes unnoticed.
void end_record(Unit& u);

}  // namespace textio
