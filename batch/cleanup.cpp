#include "batch/cleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>

namespace batch {
namespace {

// A slot is read by a handler on whichever thread the signal arrives: its flags are lock-free
// atomics, which a handler may read. `busy` marks a guarded stretch under way.
struct Slot {
  std::atomic<int> busy{0};
  std::atomic<int> in_use{0};
  int dir_fd = -1;
  char name[companion::kTempNameSize] = {};
  sigset_t saved;  // the signal mask before the section under way, for its thread alone
};

Slot* g_slots = nullptr;
std::size_t g_slot_count = 0;
std::atomic<int> g_ending{0};
volatile std::sig_atomic_t g_progress_width = 0;

constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                            SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr std::string_view kTempPrefix = ".spectra-batch-";

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kSignals) sigaddset(&set, signal_number);
  return set;
}

// Waits until no section is under way on slot `k` (a section lasts a few system calls).
void wait_for_section(const Slot& slot) {
  const timespec pause{0, 1'000'000};
  while (slot.busy.load() != 0) nanosleep(&pause, nullptr);
}

extern "C" void undo_and_end(int signal_number) {
  g_ending.store(1);
  for (std::size_t k = 0; k < g_slot_count; ++k) {
    wait_for_section(g_slots[k]);
    if (g_slots[k].in_use.load() != 0) unlinkat(g_slots[k].dir_fd, g_slots[k].name, 0);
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
  assert(g_slots == nullptr);  // once, before any temporary file
  // Kept for the whole process: a handler may read the slots until the very end.
  g_slots = new Slot[count];
  g_slot_count = count;
  for (int signal_number : kSignals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = undo_and_end;
    action.sa_mask = ending_signals();
    sigaction(signal_number, &action, nullptr);
  }
}

namespace {

// The hook of the batch's files: guarded stretches and registrations in the slots above.
class SlotHook final : public companion::CleanupHook {
 public:
  bool enter(std::size_t slot) override {
    assert(slot < g_slot_count);  // a slot install_cleanup made
    const sigset_t ending = ending_signals();
    pthread_sigmask(SIG_BLOCK, &ending, &g_slots[slot].saved);
    [[maybe_unused]] const int was_busy = g_slots[slot].busy.exchange(1);
    assert(was_busy == 0);  // one thread at a time on a slot, stretches never nested
    return g_ending.load() == 0;
  }

  void leave(std::size_t slot) override {
    g_slots[slot].busy.store(0);
    pthread_sigmask(SIG_SETMASK, &g_slots[slot].saved, nullptr);
  }

  void hold(std::size_t slot, int dir_fd, const char* name) override {
    // A slot that was made, within its guarded stretch, free (one file at a time), and a name
    // that fits it whole.
    assert(slot < g_slot_count);
    assert(g_slots[slot].busy.load() == 1);
    assert(g_slots[slot].in_use.load(std::memory_order_relaxed) == 0);
    assert(std::strlen(name) < companion::kTempNameSize);
    Slot& s = g_slots[slot];
    s.dir_fd = dir_fd;
    std::strncpy(s.name, name, companion::kTempNameSize - 1);
    s.in_use.store(1);
  }

  void release(std::size_t slot) override {
    assert(slot < g_slot_count);
    assert(g_slots[slot].busy.load() == 1);  // within its guarded stretch
    g_slots[slot].in_use.store(0);
  }

  std::string_view temporary_prefix() const override { return kTempPrefix; }
  std::string_view ending() const override { return "the batch is ending"; }
};

SlotHook g_hook;

}  // namespace

companion::Cleanup cleanup_in(std::size_t slot) { return {&g_hook, slot}; }

void remove_stale_temporaries(int dir_fd) {
  companion::remove_stale_temporaries(dir_fd, kTempPrefix);
}

void note_progress_line(int width) { g_progress_width = width; }

}  // namespace batch
