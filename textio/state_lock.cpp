#include "textio/state_lock.h"

#include <pthread.h>

#include <cassert>

#include "textio/io_context.h"
#include "textio/units.h"

namespace textio {
namespace {

std::mutex g_state_mutex;

// A fork takes the lock before it copies the process and both sides release it after: so no fork
// happens while another thread is inside the text layer, which the child would inherit held (to
// hang at its first use) or half-way through a transfer.
extern "C" void take_before_fork() { g_state_mutex.lock(); }
extern "C" void release_after_fork() { g_state_mutex.unlock(); }

}  // namespace

std::unique_lock<std::mutex> lock_state() {
  // Registered by the first holder, before it takes the lock: whoever holds it later is covered.
  [[maybe_unused]] static const bool fork_guarded =
      pthread_atfork(take_before_fork, release_after_fork, release_after_fork) == 0;
  std::unique_lock lock(g_state_mutex);
  if ((io_state().state_word & kUnitsInitialised) == 0) init_units();
  assert_no_transfer();
  return lock;
}

void assert_no_transfer() {
  [[maybe_unused]] const IoContext& io = io_context();
  assert((io.state.state_word & kTransferInProgress) == 0);
}

}  // namespace textio
