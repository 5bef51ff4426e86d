#include "batch/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace batch {
namespace {

// A slot is read by a handler on whichever thread the signal arrives: its flags are lock-free
// atomics, which a handler may read. `busy` marks a TemporarySection under way.
struct Slot {
  std::atomic<int> busy{0};
  std::atomic<int> in_use{0};
  int dir_fd = -1;
  char name[kTempNameSize] = {};
};

Slot* g_slots = nullptr;
std::size_t g_slot_count = 0;
std::atomic<int> g_ending{0};
volatile std::sig_atomic_t g_progress_width = 0;

constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGALRM,
                            SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
constexpr std::string_view kTempPrefix = ".spectra-batch-";
constexpr std::string_view kTempSuffix = ".tmp";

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

// The process id of a temporary file's name, or 0 when the name is not one.
pid_t temporary_owner(std::string_view name) {
  if (!name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) return 0;
  name.remove_prefix(kTempPrefix.size());
  long pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-') {
    return 0;
  }
  return static_cast<pid_t>(pid);
}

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

TemporarySection::TemporarySection(std::size_t slot) : slot_(slot) {
  assert(slot_ < g_slot_count);  // a slot install_cleanup made
  const sigset_t ending = ending_signals();
  pthread_sigmask(SIG_BLOCK, &ending, &saved_);
  [[maybe_unused]] const int was_busy = g_slots[slot_].busy.exchange(1);
  assert(was_busy == 0);  // one thread at a time on a slot, stretches never nested
  open_ = g_ending.load() == 0;
}

TemporarySection::~TemporarySection() {
  g_slots[slot_].busy.store(0);
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

void hold_temporary(std::size_t slot, int dir_fd, const char* name) {
  // A slot that was made, within its guarded stretch, free (one file at a time), and a name
  // that fits it whole.
  assert(slot < g_slot_count);
  assert(g_slots[slot].busy.load() == 1);
  assert(g_slots[slot].in_use.load(std::memory_order_relaxed) == 0);
  assert(std::strlen(name) < kTempNameSize);
  Slot& s = g_slots[slot];
  s.dir_fd = dir_fd;
  std::strncpy(s.name, name, kTempNameSize - 1);
  s.in_use.store(1);
}

void release_temporary(std::size_t slot) {
  assert(slot < g_slot_count);
  assert(g_slots[slot].busy.load() == 1);  // within its guarded stretch
  g_slots[slot].in_use.store(0);
}

void temporary_name(char (&name)[kTempNameSize], unsigned long count) {
  std::snprintf(name, sizeof name, "%.*s%ld-%lu%.*s", static_cast<int>(kTempPrefix.size()),
                kTempPrefix.data(), static_cast<long>(getpid()), count,
                static_cast<int>(kTempSuffix.size()), kTempSuffix.data());
}

void remove_stale_temporaries(int dir_fd) {
  const int listing = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return;
  }
  while (const dirent* entry = readdir(dir)) {
    const pid_t owner = temporary_owner(entry->d_name);
    if (owner == 0 || owner == getpid()) continue;
    if (kill(owner, 0) != 0 && errno == ESRCH) unlinkat(dir_fd, entry->d_name, 0);
  }
  closedir(dir);
}

void note_progress_line(int width) { g_progress_width = width; }

}  // namespace batch
