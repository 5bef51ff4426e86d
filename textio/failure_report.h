// Failure reports: the one way a run ends on a failure nobody handles, and the endings by signal.
//
// A fatal report writes what failed and where on the error stream, then the state lines (the
// unit, the format text, the direction of the latest transfer), closes all units and ends the
// process abnormally. Everything is written straight to the error stream's descriptor, and the
// endings use only async-signal-safe calls, so the signal handlers can use them too.
#pragma once

#include "textio/codes.h"

namespace textio {

// Writes the fatal report for `failure` and `context` on the error stream (every line ends with
// CR LF), closes all units and ends the process abnormally (SIGABRT). A report requested while
// one is under way writes a short notice and aborts at once. Never returns.
[[noreturn]] void report_fatal(Failure failure, const char* context);

// A failure other than the end of a file: with `error_handled` the transfer under way is
// abandoned and the code returned as the caller's status; otherwise report_fatal.
int raise_failure(bool error_handled, Failure failure, const char* context);

// The end of a file met at `context`: with `end_handled` the transfer under way is abandoned and
// -1 returned; otherwise report_fatal.
int raise_end_of_file(bool end_handled, const char* context);

// Writes `message` and a line end on the error stream and ends the run: abnormally (all units
// closed, SIGABRT at its default action, abort) or with exit status 1 (all units closed).
// Async-signal-safe. Never returns.
[[noreturn]] void end_run_with_message(const char* message, bool abnormal);

// Installs the handlers for SIGFPE ("Floating Exception"), SIGABRT ("IOT Trap"), SIGINT
// ("Interrupt", only when not ignored at start) and SIGTERM ("Killed").
void install_signal_handlers();

}  // namespace textio
