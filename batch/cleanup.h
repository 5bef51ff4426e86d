// What an interrupted batch must undo before it ends: its temporary files (so that no partial
// table, long form or manifest is ever left) and its progress line on the terminal.
//
// The handlers of SIGINT, SIGTERM and SIGHUP remove every temporary file registered in a slot,
// clear the progress line, and end the process by the same signal at its default action. They use
// only async-signal-safe calls (unlinkat, write, sigaction, raise) and read only the slots, which
// are set up before the handlers are installed and written with each field complete before the
// slot is marked in use.
#pragma once

#include <cstddef>

namespace batch {

// Longest name of a temporary file, its end included.
inline constexpr std::size_t kTempNameSize = 64;

// Makes `count` slots and installs the handlers (a signal ignored at the start stays ignored).
// Called once, before any temporary file is made.
void install_cleanup(std::size_t count);

// Registers the temporary file `name` in the folder open as `dir_fd` in `slot`, before it is
// created; releases the slot once the file is renamed or removed. Each slot is used by one
// thread at a time.
void hold_temporary(std::size_t slot, int dir_fd, const char* name);
void release_temporary(std::size_t slot);

// The width of the progress line now on the terminal (0: none), for the handlers to clear.
void note_progress_line(int width);

}  // namespace batch
