// What an interrupted batch must undo before it ends: its temporary files (so that no partial
// table, long form or manifest is ever left) and its progress line on the terminal.
//
// A temporary file has a name only where the file system cannot make unnamed files (O_TMPFILE)
// and, elsewhere, for the instant between its linking and its renaming into place. Every making,
// linking and renaming of a temporary file happens in a guarded stretch (TemporarySection): the
// ending signals are blocked on its thread, no stretch begins once an ending signal arrived, and
// a handler running on another thread waits for a stretch under way to end before it removes the
// temporaries named in the slots. So no temporary is made after the handler looked, nor removed
// before it was made.
//
// The handlers of the ending signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1,
// SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF) remove every temporary file registered in a slot, clear
// the progress line, and end the process by the same signal at its default action. They use
// only async-signal-safe calls (unlinkat, write, nanosleep, sigaction, raise) and lock-free
// atomics. What a SIGKILL leaves (a named temporary of a process that is gone) the next batch
// writing into that folder removes (remove_stale_temporaries).
#pragma once

#include <signal.h>

#include <cstddef>

namespace batch {

// Longest name of a temporary file, its end included.
inline constexpr std::size_t kTempNameSize = 64;

// Makes `count` slots and installs the handlers (a signal ignored at the start stays ignored).
// Called once, before any temporary file is made.
void install_cleanup(std::size_t count);

// A guarded stretch on slot `slot` (used by one thread at a time): while it lasts the ending
// signals are blocked on this thread and the handlers wait for it to end. `open()` is false
// when an ending signal arrived already: then nothing may be made.
class TemporarySection {
 public:
  explicit TemporarySection(std::size_t slot);
  ~TemporarySection();
  TemporarySection(const TemporarySection&) = delete;
  TemporarySection& operator=(const TemporarySection&) = delete;
  bool open() const { return open_; }

 private:
  std::size_t slot_;
  sigset_t saved_;
  bool open_ = false;
};

// Registers the temporary file `name` in the folder open as `dir_fd` in `slot`; releases the slot
// once the file is renamed or removed. Called within a TemporarySection of that slot.
void hold_temporary(std::size_t slot, int dir_fd, const char* name);
void release_temporary(std::size_t slot);

// The name of this process's `count`-th named temporary file: ".spectra-batch-PID-COUNT.tmp".
void temporary_name(char (&name)[kTempNameSize], unsigned long count);

// Removes, in the folder open as `dir_fd`, the named temporary files (temporary_name) of
// processes that are gone: what a batch ended by SIGKILL left. Those of running processes stay.
void remove_stale_temporaries(int dir_fd);

// The width of the progress line now on the terminal (0: none), for the handlers to clear.
void note_progress_line(int width);

}  // namespace batch
