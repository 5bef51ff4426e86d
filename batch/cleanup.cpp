#include "batch/cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>

namespace batch {
namespace {

// A slot is read by a handler on whichever thread the signal arrives: its flag is a lock-free
// atomic, which a handler may read.
struct Slot {
  std::atomic<int> in_use{0};
  int dir_fd = -1;
  char name[kTempNameSize] = {};
};

Slot* g_slots = nullptr;
std::size_t g_slot_count = 0;
volatile std::sig_atomic_t g_progress_width = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void undo_and_end(int signal_number) {
  for (std::size_t k = 0; k < g_slot_count; ++k) {
    if (g_slots[k].in_use.load(std::memory_order_acquire) != 0) unlinkat(g_slots[k].dir_fd, g_slots[k].name, 0);
  }
  if (const int width = g_progress_width; width > 0) {
    char blanks[256];
    const int n = width < static_cast<int>(sizeof blanks) - 2 ? width : sizeof blanks - 2;
    blanks[0] = '\r';
    for (int k = 1; k <= n; ++k) blanks[k] = ' ';
    blanks[n + 1] = '\r';
    ssize_t ignored = write(STDERR_FILENO, blanks, static_cast<std::size_t>(n) + 2);
    (void)ignored;
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void install_cleanup(std::size_t count) {
  // Kept for the whole process: a handler may read the slots until the very end.
  g_slots = new Slot[count];
  g_slot_count = count;
  for (int signal_number : kSignals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = undo_and_end;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
}

void hold_temporary(std::size_t slot, int dir_fd, const char* name) {
  Slot& s = g_slots[slot];
  s.dir_fd = dir_fd;
  std::strncpy(s.name, name, kTempNameSize - 1);
  s.in_use.store(1, std::memory_order_release);
}

void release_temporary(std::size_t slot) { g_slots[slot].in_use.store(0, std::memory_order_release); }

void note_progress_line(int width) { g_progress_width = width; }

}  // namespace batch
