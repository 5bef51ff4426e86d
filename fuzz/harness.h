// Shared harness of the fuzz targets: feeds the input bytes to a unit, runs one read with the
// process endings of the failure paths turned into returns, and captures the error stream while
// it runs.
//
// The failure paths end the process: the fatal report aborts, and a record over the capacity
// exits with status 1. The fuzz executables are linked with --wrap=abort,--wrap=_exit (and
// --wrap=read, see set_read_chunk); while a guarded run is under way the wrappers jump back into
// run_guarded instead of ending the process. Outside a guarded run they end it as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

// How a guarded run ended.
enum class Ending {
  returned,  // the body returned normally
  aborted,   // the system aborted the process (a fatal report)
  exited,    // the system exited the process; exit_status() gives the status
};

// Called once from LLVMFuzzerInitialize: keeps a copy of the real error stream, to which the
// sanitizers report and to which check failures are written, and opens /dev/null.
void initialise();

// Puts the text layer back to its state at the start of a run: its whole state and its
// signal-safe flags cleared (so that every report is a first report), the console units
// connected again. Every fuzz input starts from here.
void reset_units();

// Connects unit `number` to a fresh in-memory file holding `data`, positioned at its start, as
// a reading unit. `name` is the name the unit carries (nullptr: a
// console unit without a name). Returns the descriptor.
int feed_unit(int number, const std::uint8_t* data, std::size_t size, const char* name);

// Disconnects unit `number` if the descriptor `fd` is still its stream, closing `fd`; a
// descriptor the system already closed is left alone (a named unit's, closed with its unit), and
// one the system left open when it closed a console unit is closed.
void release_unit(int number, int fd);

// Limits every read(2) of the fed descriptors to `chunk` bytes (0: no limit), so that the unit's
// read-ahead buffer refills in the middle of the input; and, when `fail_at` is not negative,
// makes the read that would deliver byte `fail_at` fail with EIO instead.
void set_read_chunk(std::size_t chunk, long fail_at = -1);

// Runs body(context) with the error stream captured (see error_output) and the process endings
// of the system turned into returns. Restores the error stream and the abort signal's action
// afterwards.
Ending run_guarded(void (*body)(void*), void* context);

// Exit status of the last run that ended with Ending::exited.
int exit_status();

// What the system wrote on the error stream during the last guarded run (its first 8 KiB). A run
// that aborted is checked to have written a whole fatal report.
std::string_view error_output();

// A property of the system that must hold: when it does not, writes `what` to the real error
// stream and traps, which the fuzzer records as a crash.
void check(bool holds, const char* what);

}  // namespace fuzz
