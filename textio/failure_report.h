// Failure reports: the one way a run ends on a failure, and the endings by signal.
//
// A failure is a code and a context word. Codes: -1 end of file; 0 ... 99 a system error number;
// 100 ... 132 the system's own failures, with the messages of failure_message; anything else is
// reported as an illegal error number.
#pragma once

namespace textio {

inline constexpr int kFirstOwnCode = 100;
inline constexpr int kLastOwnCode = 132;

// The codes this system raises itself.
inline constexpr int kBadUnitNumber = 101;
inline constexpr int kNullFileName = 107;
inline constexpr int kTruncationFailed = 111;
inline constexpr int kBadListInput = 112;
inline constexpr int kOutOfSpace = 113;
inline constexpr int kCantReadFile = 126;
inline constexpr int kCantWriteFile = 127;
inline constexpr int kRecursiveIo = 131;

// Message of an own code 100 ... 132; nullptr for any other code.
const char* failure_message(int code);

// Writes the fatal report for `code` and `context` on the error stream (every line ends with
// CR LF), closes all units and ends the process abnormally (SIGABRT). A report requested while
// one is under way writes a short notice and aborts at once. Never returns.
[[noreturn]] void report_fatal(int code, const char* context);

// A failure other than the end of file: with `error_handled` the in-progress bit is cleared and
// `code` returned as the caller's status; otherwise report_fatal.
int raise_failure(bool error_handled, int code, const char* context);

// The end of file met at `context`: with `end_handled` the in-progress bit is cleared and -1
// returned; otherwise report_fatal(-1, context).
int raise_end_of_file(bool end_handled, const char* context);

// Writes `message` and a line end on the error stream and ends the run: abnormally (all units
// closed, SIGABRT at its default action, abort) or with exit status 1 (all units closed).
// Async-signal-safe. Never returns.
[[noreturn]] void end_run_with_message(const char* message, bool abnormal);

// Installs the handlers for SIGFPE ("Floating Exception"), SIGABRT ("IOT Trap"), SIGINT
// ("Interrupt", only when not ignored at start) and SIGTERM ("Killed").
void install_signal_handlers();

}  // namespace textio
