/*
 * Ends a run on an unhandled failure or a signal, and hands handled failures back as status codes.
 * Both fatal paths meet in end_run_with_message, which writes the last words, closes the units and
 * stops the process. Output goes through write on the descriptor, with no stdio buffer to be lost
 * at the abort.
 */
#include "textio/failure_report.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "textio/io_context.h"
#include "textio/units.h"

namespace textio {
namespace {

constexpr char kLineEnd[] = "\r\n";

// A write may take fewer bytes than asked, so the loop goes on from where it stopped: 4 of 10
// taken leaves 6.
void put(const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t written = write(STDERR_FILENO, bytes, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the error stream itself failing leaves nothing to tell
    }
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

void put(const char* text) { put(text, std::strlen(text)); }

void put_int(long value) {
  // A 64-bit long needs at most 20 characters with its sign; no terminator is added, so the length
  // is passed on.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  put(digits, static_cast<std::size_t>(result.ptr - digits));
}

// The first line of a report: what failed and where.
void put_first_line(Failure failure, const char* context) {
  put(context);
  put(": ");
  if (failure.kind == Failure::Kind::end_of_file) {
    put("end of file");
  } else if (failure.kind == Failure::Kind::system_error) {
    // The system's own description, whatever the number: EDQUOT (122) is "Disk quota exceeded",
    // never the message of the own code 122.
    put(std::strerror(failure.code));
  } else if (const char* own_message = own_code_message(failure.code)) {
    put(own_message);
  } else {
    // Reached by own codes outside 100 ... 132, such as 250.
    put("illegal error number ");
    put_int(failure.code);
  }
  put(kLineEnd);
}

// The state lines: the unit, the format text and the direction of the latest transfer.
void put_state_lines() {
  const IoState& state = io_state();
  if (state.current_unit >= 0) {
    const Unit& u = unit(state.current_unit);
    put("apparent state: unit ");
    put_int(state.current_unit);
    put(" ");
    if (u.has_name) {
      put("named ");
      put(u.name);
    } else {
      put("(unnamed)");
    }
    put(kLineEnd);
  } else {
    put("apparent state: internal I/O");
    put(kLineEnd);
  }
  // The format is written by its length, not up to a terminator. A finished fixed-field statement
  // leaves it null, and the line is then left out.
  if (state.format != nullptr) {
    put("last format: ");
    put(state.format, state.format_length);
    put(kLineEnd);
  }
  // This line is left open: report_fatal's " IO" completes it, as in "lately reading sequential
  // formatted external IO".
  put("lately ");
  put(state.reading ? "reading" : "writing");
  put(state.sequential ? " sequential" : " direct");
  put(state.formatted ? " formatted" : " unformatted");
  put(state.external ? " external" : " internal");
}

void on_floating_exception(int) { end_run_with_message("Floating Exception", true); }
void on_abort(int) { end_run_with_message("IOT Trap", true); }
void on_interrupt(int) { end_run_with_message("Interrupt", false); }
void on_termination(int) { end_run_with_message("Killed", false); }

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void report_fatal(Failure failure, const char* context) {
  put_first_line(failure, context != nullptr ? context : "");
  if (g_report_under_way) {
    // Only reachable through a fault of the program itself: no second report, no closing.
    put("(a failure report was already being written: the run is aborting)");
    std::abort();
  }
  // Set before the units are touched, so a failure raised while closing them takes the short
  // branch above instead of starting over.
  g_report_under_way = 1;
  if (io_state().state_word & kUnitsInitialised) put_state_lines();
  abandon_transfer();
  end_run_with_message(" IO", true);
}

int raise_failure(bool error_handled, Failure failure, const char* context) {
  if (!error_handled) report_fatal(failure, context);
  abandon_transfer();
  return failure.code;
}

int raise_end_of_file(bool end_handled, const char* context) {
  if (!end_handled) report_fatal(Failure::end_of_file(), context);
  abandon_transfer();
  return kEndOfFile;
}

void end_run_with_message(const char* message, bool abnormal) {
  put(message);
  put(kLineEnd);
  close_all_units();
  if (!abnormal) _exit(1);
  // Without this reset the abort would enter on_abort, which calls this function again.
  install(SIGABRT, SIG_DFL);
  std::abort();
}

void install_signal_handlers() {
  install(SIGFPE, on_floating_exception);
  install(SIGABRT, on_abort);
  struct sigaction current;
  // A null new action only queries, so an interrupt ignored at start stays ignored.
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    install(SIGINT, on_interrupt);
  }
  install(SIGTERM, on_termination);
}

}  // namespace textio
