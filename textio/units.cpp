// Units and files: the unit table, the beginning and end of transfers, opening, direction
// switches, closing with the cut, and the byte paths of reading and writing units.
#include "textio/units.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "textio/failure_report.h"

namespace textio {
namespace {

// Internal raw value of a failed read; never leaves this file.
constexpr int kReadFailed = -3;

void reset_input(Unit& u) {
  InputBuffer& in = u.input;
  in.next = in.end = 0;
  in.held_raw = InputBuffer::kNone;
  in.pushed = InputBuffer::kNone;
  in.error = 0;
}

void set_name(Unit& u, const char* name, std::size_t length) {
  u.has_name = name != nullptr;
  u.name_length = name != nullptr ? length : 0;
  if (u.name_length > 0) std::memcpy(u.name, name, u.name_length);
  u.name[u.name_length] = '\0';
}

// Detaches the unit's descriptor before closing it, so that a signal arriving meanwhile never
// closes the same descriptor twice. Returns 0 or the errno of a failed close.
int close_descriptor(Unit& u) {
  int fd = u.fd;
  u.fd = -1;
  if (fd < 0 || close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

// Opens `path` with `flags`, refusing a folder (which Linux opens for reading).
int open_file(const char* path, int flags) {
  int fd = open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return -1;
  }
  return fd;
}

// Opens the FIFO at `path` for reading without waiting for a writer: opened for reading and
// writing, the program would be a writer on its own input, whose end would then never come.
// Its first read waits for the writer instead (take_raw); a table written to it reopens it for
// writing.
int open_pipe_for_reading(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  // Reads wait for data from here on; waiting for the writer is the first read's business.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool is_pipe(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Reopens the unit's named file on a new descriptor at the old position.
bool reopen_at_same_position(Unit& u, int flags) {
  off_t pos = logical_position(u);
  int fd = open_file(u.name, flags);
  if (fd < 0) return false;
  close_descriptor(u);
  u.fd = fd;
  reset_input(u);
  if (pos > 0) lseek(fd, pos, SEEK_SET);
  return true;
}

// Reopens the unit's pipe in the other direction. The descriptor of the former direction goes
// first: kept open while the new one is opened, it would stand in for the other end the open
// waits for (a writer for a reader, a reader for a writer), and the other end could then be
// missing when the first transfer comes.
bool reopen_pipe(Unit& u, int flags) {
  close_descriptor(u);
  reset_input(u);
  const int fd = open_file(u.name, flags);
  if (fd < 0) return false;
  u.fd = fd;
  return true;
}

// Cuts a written file at its current position; false when the cut could not be made.
bool cut_at_position(Unit& u) {
  if (!u.seekable || !u.has_name) return true;
  off_t pos = lseek(u.fd, 0, SEEK_CUR);
  struct stat st;
  if (pos < 0 || fstat(u.fd, &st) != 0) return true;
  if (pos >= st.st_size) return true;
  return ftruncate(u.fd, pos) == 0;
}

// Next raw byte of the stream, kEndOfFile at its end, kReadFailed on a read error.
int take_raw(Unit& u) {
  InputBuffer& in = u.input;
  if (in.held_raw != InputBuffer::kNone) {
    int c = in.held_raw;
    in.held_raw = InputBuffer::kNone;
    return c;
  }
  if (in.next == in.end) {
    if (in.bytes == nullptr) {
      // The unit's first read: its read-ahead area, kept from now on. No memory for it fails
      // the read like any failure of the stream.
      in.bytes = static_cast<unsigned char*>(std::malloc(InputBuffer::kSize));
      if (in.bytes == nullptr) {
        in.error = ENOMEM;
        return kReadFailed;
      }
    }
    if (u.await_writer) {
      // A FIFO opened before its writer: wait until the writer has written or gone.
      pollfd waiting{u.fd, POLLIN, 0};
      while (poll(&waiting, 1, -1) < 0 && errno == EINTR) {
      }
      u.await_writer = false;
    }
    ssize_t n;
    do {
      n = read(u.fd, in.bytes, InputBuffer::kSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      in.error = errno;
      return kReadFailed;
    }
    if (n == 0) return kEndOfFile;
    in.next = 0;
    in.end = static_cast<std::size_t>(n);
  }
  return in.bytes[in.next++];
}

// Hands `n` bytes to `fd`, going on after interruptions and short writes. Returns the bytes
// written; `error` is the errno of a failed write, else left as it was.
std::size_t hand_over(int fd, const char* bytes, std::size_t n, int& error) {
  std::size_t written = 0;
  while (written < n) {
    const ssize_t w = write(fd, bytes + written, n - written);
    if (w < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(w);
  }
  return written;
}

// The bytes of a file that a record about to be written at its current position will overwrite,
// and the file's length, so that they can be put back if the record cannot be handed over.
struct Overwritten {
  off_t at = -1;
  off_t length = -1;     // of the file before the record
  char* bytes = nullptr;  // the older bytes from `at` on (fewer when the file ends first)
  std::size_t count = 0;
};

Overwritten keep_overwritten(int fd, std::size_t n) {
  Overwritten older;
  struct stat st;
  older.at = lseek(fd, 0, SEEK_CUR);
  if (older.at < 0 || fstat(fd, &st) != 0) return older;
  older.length = st.st_size;
  older.bytes = static_cast<char*>(std::malloc(n > 0 ? n : 1));
  if (older.bytes == nullptr) return older;
  const ssize_t r = pread(fd, older.bytes, n, older.at);
  older.count = r > 0 ? static_cast<std::size_t>(r) : 0;
  return older;
}

// Puts back what `written` bytes of a failed record overwrote, and the file's older length.
void put_back(int fd, const Overwritten& older, std::size_t written) {
  if (older.at < 0 || older.length < 0) return;
  const std::size_t restore = written < older.count ? written : older.count;
  if (restore > 0 && older.bytes != nullptr) {
    (void)!pwrite(fd, older.bytes, restore, older.at);
  }
  if (older.at + static_cast<off_t>(written) > older.length) (void)!ftruncate(fd, older.length);
  lseek(fd, older.at, SEEK_SET);
}

}  // namespace

off_t logical_position(const Unit& u) {
  off_t pos = lseek(u.fd, 0, SEEK_CUR);
  if (pos < 0) return pos;
  const InputBuffer& in = u.input;
  pos -= static_cast<off_t>(in.end - in.next);
  if (in.held_raw >= 0) pos -= 1;
  if (in.pushed != InputBuffer::kNone) pos -= in.pushed_length;
  return pos;
}

void init_units() {
  IoState& state = io_state();
  if (state.state_word & kTransferInProgress) {
    report_fatal(Failure::own(kRecursiveIo), "I/O recursion");
  }
  state.state_word = kUnitsInitialised;
  connect_unit(kErrorUnit, STDERR_FILENO, nullptr, Access::none, true);
  connect_unit(kInputUnit, STDIN_FILENO, nullptr, Access::none, false);
  connect_unit(kOutputUnit, STDOUT_FILENO, nullptr, Access::none, true);
}

void enter_io() {
  if (io_state().state_word != kUnitsInitialised) init_units();
}

void connect_unit(int number, int fd, const char* name, Access access, bool writing) {
  assert(number >= 0 && number < kUnitCount);
  // No transfer may see its unit change under it.
  assert((io_state().state_word & kTransferInProgress) == 0);
  Unit& u = unit(number);
  u.fd = fd;
  set_name(u, name, name != nullptr ? std::strlen(name) : 0);
  u.seekable = isatty(fd) == 0;
  u.access = access;
  u.end_of_file = false;
  u.last_was_write = writing;
  u.line_feeds = 0;
  reset_input(u);
}

int disconnect_unit(int number) {
  Unit& u = unit(number);
  const int fd = u.fd;
  u.fd = -1;
  u.has_name = false;
  u.end_of_file = false;
  return fd;
}

int begin_transfer(int number, const TransferSpec& spec) {
  enter_io();
  IoContext& io = io_context();
  IoState& state = io.state;
  state.format = spec.format.data();
  state.format_length = spec.format.size();
  if (spec.fixed_field) state.sequential = true;
  if (number < 0 || number >= kUnitCount) {
    return raise_failure(spec.error_handled, Failure::own(kBadUnitNumber), spec.unit_context);
  }
  state.state_word = kUnitsInitialised | kTransferInProgress;
  state.current_unit = number;
  io.end_handled = spec.end_handled;
  io.error_handled = spec.error_handled;
  Unit& u = io.units[number];
  // Connecting an unconnected unit by default is outside the text layer: it fails here.
  if (!u.connected()) {
    return raise_failure(spec.error_handled, Failure::own(spec.unconnected_code),
                         spec.unconnected_context);
  }
  state.reading = spec.reading;
  state.formatted = true;
  state.external = true;
  if (spec.reading) {
    if (u.last_was_write && !switch_to_reading(u)) {
      return raise_failure(spec.error_handled, Failure::own(kCantReadFile), spec.switch_context);
    }
    if (u.end_of_file) return raise_end_of_file(spec.end_handled, "read start");
  } else if (!u.last_was_write && !switch_to_writing(u)) {
    return raise_failure(spec.error_handled, Failure::own(kCantWriteFile), spec.switch_context);
  }
  return 0;
}

void end_transfer() {
  // Only a transfer ends, on the unit it began on: under way, or abandoned by a failure its
  // statement handled (an end of file met in a read), whose end call still comes.
  assert((io_state().state_word & ~kTransferInProgress) == kUnitsInitialised);
  assert(io_state().current_unit >= 0 && io_state().current_unit < kUnitCount);
  io_state().state_word = kUnitsInitialised;
}

void abandon_transfer() { io_state().state_word &= ~kTransferInProgress; }

int open_unit(int number, const char* name, std::size_t length, bool error_handled) {
  enter_io();
  IoState& state = io_state();
  state.external = true;
  if (number < 0 || number >= kUnitCount) {
    return raise_failure(error_handled, Failure::own(kBadUnitNumber), "open");
  }
  state.current_unit = number;
  Unit& u = unit(number);

  // A NUL ends the typed name; then only trailing blanks are dropped.
  if (const void* nul = std::memchr(name, '\0', length)) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - name);
  }
  if (u.connected()) {
    if (u.has_name && u.name_length == length && std::memcmp(u.name, name, length) == 0) return 0;
    int status = close_unit(number, error_handled);
    if (status != 0) return status;
  }
  std::size_t formed = length;
  while (formed > 0 && name[formed - 1] == ' ') --formed;

  u.end_of_file = false;
  u.last_was_write = false;
  u.pipe = false;
  u.await_writer = false;
  u.cut_pending = false;
  u.line_feeds = 0;
  u.fd = -1;
  u.access = Access::read_write;
  reset_input(u);
  set_name(u, name, formed <= kMaxNameLength ? formed : kMaxNameLength);
  if (formed == 0) return raise_failure(error_handled, Failure::own(kNullFileName), "open");
  if (formed > kMaxNameLength) {
    return raise_failure(error_handled, Failure::system_error(ENAMETOOLONG), "open");
  }

  Access access = Access::read_write;
  bool writing = false;
  if (is_pipe(u.name)) {
    const int fd = open_pipe_for_reading(u.name);
    if (fd < 0) return raise_failure(error_handled, Failure::system_error(errno), "open");
    u.fd = fd;
    u.seekable = false;
    u.access = Access::read;
    u.pipe = true;
    u.await_writer = true;
    return 0;
  }
  int fd = open_file(u.name, O_RDWR);
  if (fd < 0) {
    fd = open_file(u.name, O_RDONLY);
    access = Access::read;
  }
  if (fd < 0) {
    // Only a missing file is created: an existing one that could not be opened for reading is
    // left untouched and reported with the read-only attempt's error.
    int read_error = errno;
    fd = open_file(u.name, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
      int error = errno == EEXIST ? read_error : errno;
      return raise_failure(error_handled, Failure::system_error(error), "open");
    }
    access = Access::write;
    writing = true;
  }
  u.fd = fd;
  u.seekable = isatty(fd) == 0;
  u.access = access;
  u.last_was_write = writing;
  u.cut_pending = true;
  return 0;
}

bool switch_to_reading(Unit& u) {
  if (!may_read(u.access)) {
    if (!u.has_name) return false;
    if (u.pipe) {
      // A pipe reopened for reading waits for a writer at its other end.
      if (!reopen_pipe(u, O_RDONLY)) return false;
      u.access = Access::read;
    } else if (reopen_at_same_position(u, O_RDWR)) {
      u.access = Access::read_write;
    } else if (reopen_at_same_position(u, O_RDONLY)) {
      u.access = Access::read;
    } else {
      close_descriptor(u);
      return false;
    }
  }
  u.last_was_write = false;
  return true;
}

bool switch_to_writing(Unit& u) {
  if (may_write(u.access)) {
    // Writing goes on where reading stopped: drop what was read ahead.
    off_t pos = logical_position(u);
    if (pos >= 0) lseek(u.fd, pos, SEEK_SET);
    reset_input(u);
  } else {
    if (!u.has_name) return false;
    if (u.pipe) {
      // A pipe is reopened for writing only, and waits for a reader at its other end: were the
      // program a reader of it too, a reader that went away would leave its writes waiting
      // forever instead of failing.
      if (!reopen_pipe(u, O_WRONLY)) return false;
      u.access = Access::write;
      u.await_writer = false;
    } else if (reopen_at_same_position(u, O_RDWR)) {
      u.access = Access::read_write;
    } else {
      close_descriptor(u);
      return false;
    }
  }
  u.last_was_write = true;
  return true;
}

int close_unit(int number, bool error_handled) {
  enter_io();  // refuses (131) while a transfer is in progress
  if (number < 0 || number >= kUnitCount) return 0;
  Unit& u = unit(number);
  if (!u.connected()) {
    u.end_of_file = false;
    u.has_name = false;
    return 0;
  }
  io_state().current_unit = number;
  // A file that has not received a whole record yet keeps its older content.
  if (u.last_was_write && !u.cut_pending && !cut_at_position(u) && !error_handled) {
    report_fatal(Failure::own(kTruncationFailed), "endfile");
  }
  if (u.has_name) {
    int error = close_descriptor(u);
    if (error != 0 && !error_handled) report_fatal(Failure::system_error(error), "close");
  }
  u.fd = -1;
  u.end_of_file = false;
  u.has_name = false;
  return 0;
}

void close_all_units() {
  if (!(io_state().state_word & kUnitsInitialised)) return;
  abandon_transfer();
  if (g_all_units_closed) return;
  g_all_units_closed = 1;
  for (int number = 0; number < kUnitCount; ++number) close_unit(number, true);
}

int take_char(Unit& u) {
  InputBuffer& in = u.input;
  if (in.pushed != InputBuffer::kNone) {
    int c = in.pushed;
    in.pushed = InputBuffer::kNone;
    in.last_length = in.pushed_length;
    if (c == '\n') ++u.line_feeds;
    return c;
  }
  if (u.end_of_file || !u.connected()) return kEndOfFile;
  int c = take_raw(u);
  in.last_length = 1;
  if (c == kReadFailed) return kEndOfFile;
  if (c == kEndOfFile) {
    u.end_of_file = true;
    return kEndOfFile;
  }
  if (c == '\r') {
    int after = take_raw(u);
    if (after == '\n') {
      in.last_length = 2;
      ++u.line_feeds;
      return '\n';
    }
    in.held_raw = after;
  } else if (c == '\n') {
    ++u.line_feeds;
  }
  return c;
}

void push_back_char(Unit& u, int c) {
  if (c == kEndOfFile) return;
  if (c == '\n') --u.line_feeds;
  u.input.pushed = c;
  u.input.pushed_length = u.input.last_length;
}

void read_stream_ahead(Unit& u) {
  InputBuffer& in = u.input;
  if (!io_context().fast_reading || in.next != in.end || in.pushed != InputBuffer::kNone ||
      in.held_raw != InputBuffer::kNone || u.end_of_file || !u.connected()) {
    return;
  }
  const int c = take_raw(u);
  if (c >= 0) {
    --in.next;  // the byte stays for the next take
  } else {
    in.held_raw = c;
  }
}

int skip_rest_of_line(Unit& u) {
  for (ReadAhead ahead = fill_read_ahead(u); ahead.next != ahead.end;
       ahead = fill_read_ahead(u)) {
    const auto* line_feed =
        static_cast<const char*>(std::memchr(ahead.next, '\n', ahead.end - ahead.next));
    if (line_feed != nullptr) {
      take_read_ahead(u, line_feed + 1, 1);
      return 0;
    }
    if (ahead.end[-1] == '\r') {
      // A CR last: its line feed, if any, comes with the next read, which the take of the CR
      // makes.
      take_read_ahead(u, ahead.end - 1, 0);
      break;
    }
    take_read_ahead(u, ahead.end, 0);
  }
  int c;
  do {
    c = take_char(u);
  } while (c != '\n' && c != kEndOfFile);
  return c == kEndOfFile ? kEndOfFile : 0;
}

void clear_stream_read_error(Unit& u) { u.input.error = 0; }

void end_record(Unit& u) {
  RecordBuffer& record = record_buffer();
  record.append("\r\n", 2);
  const std::size_t size = record.size();
  int error = 0;
  // The console streams stay unchecked.
  if (!u.has_name) {
    hand_over(u.fd, record.data(), size, error);
    record.clear();
    return;
  }
  // The first record written to a file replaces its older content whole: once it is handed
  // over, the older tail is cut at once, so that the file never holds new records followed by
  // old ones, however the run ends; no signal handler may run in between. If it cannot be
  // handed over, the bytes it overwrote are put back and the older file stays as it was.
  if (u.cut_pending && u.seekable) {
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    Overwritten older = keep_overwritten(u.fd, size);
    const std::size_t written = hand_over(u.fd, record.data(), size, error);
    bool cut = true;
    if (error == 0) {
      cut = cut_at_position(u);
      u.cut_pending = false;
    } else {
      put_back(u.fd, older, written);
    }
    std::free(older.bytes);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    record.clear();
    if (error != 0) report_fatal(Failure::system_error(error), "write");
    if (!cut) report_fatal(Failure::own(kTruncationFailed), "endfile");
    return;
  }
  const std::size_t written = hand_over(u.fd, record.data(), size, error);
  record.clear();
  // A file that silently lost records would be worse than no file: a file's failed hand-over
  // ends the run. The file never holds part of a record: what a full disk or a size limit let
  // through of this one is taken back, so the file ends with the last whole record.
  if (error == 0) return;
  if (written > 0) {
    off_t pos = lseek(u.fd, 0, SEEK_CUR);
    if (pos >= static_cast<off_t>(written)) {
      pos -= static_cast<off_t>(written);
      if (ftruncate(u.fd, pos) == 0) lseek(u.fd, pos, SEEK_SET);
    }
  }
  report_fatal(Failure::system_error(error), "write");
}

}  // namespace textio
