// What an interrupted batch must undo before it ends: its temporary files (so that no partial
// table, long form or manifest is ever left) and its progress line on the terminal.
//
// A temporary file (companion/output_files.h) has a name only where the file system cannot make
// unnamed files (O_TMPFILE) and, elsewhere, for the instant between its linking and its renaming
// into place. Every making, linking and renaming of a temporary file happens in a guarded stretch
// of the hook the batch hands the companion's files (cleanup_in): the ending signals are blocked
// on its thread, no stretch begins once an ending signal arrived, and a handler running on another thread waits for a stretch under way to end before it removes the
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

#include <cstddef>

#include "companion/output_files.h"

namespace batch {

// Makes `count` slots and installs the handlers (a signal ignored at the start stays ignored).
// Called once, before any temporary file is made.
void install_cleanup(std::size_t count);

// Where the files of slot `slot` register their temporaries: the batch's hook, whose guarded
// stretches block the ending signals on their thread and make the handlers wait for them to end,
// and whose stretches do not open once an ending signal arrived. `slot` is one install_cleanup
// made, used by one thread at a time.
companion::Cleanup cleanup_in(std::size_t slot);

// Removes, in the folder open as `dir_fd`, the batch's named temporary files
// (".spectra-batch-PID-N.tmp") of processes that are gone: what a batch ended by SIGKILL left.
// Those of running processes stay.
void remove_stale_temporaries(int dir_fd);

// The width of the progress line now on the terminal (0: none), for the handlers to clear.
void note_progress_line(int width);

}  // namespace batch
