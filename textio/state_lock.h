// The lock of the text layer's one state (io_context.h) for processes with several threads.
//
// The state serves one use at a time: a unit connected, its transfers, its closing. The program
// runs on one thread and never takes the lock; a companion tool or module that reads through the
// text layer from any thread holds it around each whole use, from the connection of its unit to
// the unit's closing, so that no two uses ever interleave. A fork (os.fork, a process pool's
// fork) waits for the lock too, so the child never inherits it held.
#pragma once

#include <mutex>

namespace textio {

// Holds the text layer for the caller until the returned lock is released. The units are
// initialised (console units connected) by the first holder. Within the lock, no transfer is
// under way when it is taken, nor when it is released (asserted in debug builds by the holder's
// checks, see assert_no_transfer).
[[nodiscard]] std::unique_lock<std::mutex> lock_state();

// Asserts, in debug builds, the invariant of the state word between two uses: no transfer under
// way.
void assert_no_transfer();

}  // namespace textio
