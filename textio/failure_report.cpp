// Failure reports and the endings by signal.
//
// Everything here writes straight to the error stream's descriptor with write(2): the report
// needs no buffer that a signal could find half full, and end_run_with_message and the signal
// handlers call only async-signal-safe functions.
#include "textio/failure_report.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "textio/units.h"

namespace textio {
namespace {

constexpr const char* kMessages[kLastOwnCode - kFirstOwnCode + 1] = {
    "error in format",                         // 100
    "illegal unit number",                     // 101
    "formatted io not allowed",                // 102
    "unformatted io not allowed",              // 103
    "direct io not allowed",                   // 104
    "sequential io not allowed",               // 105
    "can't backspace file",                    // 106
    "null file name",                          // 107
    "can't stat file",                         // 108
    "unit not connected",                      // 109
    "off end of record",                       // 110
    "truncation failed in endfile",            // 111
    "incomprehensible list input",             // 112
    "out of free space",                       // 113
    "unit not connected",                      // 114
    "read unexpected character",               // 115
    "bad logical input field",                 // 116
    "bad variable type",                       // 117
    "bad namelist name",                       // 118
    "variable not in namelist",                // 119
    "no end record",                           // 120
    "variable count incorrect",                // 121
    "subscript for scalar variable",           // 122
    "invalid array section",                   // 123
    "substring out of bounds",                 // 124
    "subscript out of bounds",                 // 125
    "can't read file",                         // 126
    "can't write file",                        // 127
    "'new' file exists",                       // 128
    "can't append to file",                    // 129
    "non-positive record number",              // 130
    "I/O started while already doing I/O",     // 131
    "Temporary file name (TMPDIR?) too long",  // 132
};

constexpr char kLineEnd[] = "\r\n";

// Set by the first fatal report of the run and never cleared.
volatile std::sig_atomic_t g_report_under_way = 0;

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
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  put(digits, static_cast<std::size_t>(result.ptr - digits));
}

// The first line of a report: what failed and where.
void put_first_line(int code, const char* context) {
  put(context);
  put(": ");
  if (code == kEndOfFile) {
    put("end of file");
  } else if (code >= 0 && code < kFirstOwnCode) {
    put(std::strerror(code));
  } else if (const char* message = failure_message(code)) {
    put(message);
  } else {
    put("illegal error number ");
    put_int(code);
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
      put(kLineEnd);
    } else {
      put("(unnamed)");
      put(kLineEnd);
    }
  } else {
    put("apparent state: internal I/O");
    put(kLineEnd);
  }
  if (state.format != nullptr) {
    put("last format: ");
    put(state.format, state.format_length);
    put(kLineEnd);
  }
  put("lately ");
  put(state.reading ? "reading" : "writing");
  put(state.sequential ? " sequential" : " direct");
  put(state.formatted ? " formatted" : " unformatted");
  put(state.external ? " external" : " internal");
}

void set_default_action(int signal_number) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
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

const char* failure_message(int code) {
  if (code < kFirstOwnCode || code > kLastOwnCode) return nullptr;
  return kMessages[code - kFirstOwnCode];
}

void report_fatal(int code, const char* context) {
  put_first_line(code, context != nullptr ? context : "");
  if (g_report_under_way) {
    // Only reachable through a fault of the system itself: no second report, no closing.
    put("(a failure report was already being written: the run is aborting)");
    std::abort();
  }
  g_report_under_way = 1;
  IoState& state = io_state();
  if (state.state_word & kUnitsInitialised) put_state_lines();
  state.state_word &= ~kTransferInProgress;
  end_run_with_message(" IO", true);
}

int raise_failure(bool error_handled, int code, const char* context) {
  if (!error_handled) report_fatal(code, context);
  io_state().state_word &= ~kTransferInProgress;
  return code;
}

int raise_end_of_file(bool end_handled, const char* context) {
  if (!end_handled) report_fatal(kEndOfFile, context);
  io_state().state_word &= ~kTransferInProgress;
  return kEndOfFile;
}

void end_run_with_message(const char* message, bool abnormal) {
  put(message);
  put(kLineEnd);
  close_all_units();
  if (!abnormal) _exit(1);
  set_default_action(SIGABRT);
  std::abort();
}

void install_signal_handlers() {
  install(SIGFPE, on_floating_exception);
  install(SIGABRT, on_abort);
  struct sigaction current;
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    install(SIGINT, on_interrupt);
  }
  install(SIGTERM, on_termination);
}

}  // namespace textio
