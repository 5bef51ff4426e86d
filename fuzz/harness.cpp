#include "fuzz/harness.h"

#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <string_view>

#include "textio/units.h"

namespace fuzz {
namespace {

int g_real_stderr = -1;  // a copy of the error stream as the fuzzer found it
int g_capture = -1;      // where the error stream goes during a run: an in-memory file
char g_captured[8192];   // its first bytes after the run
std::size_t g_captured_size = 0;

sigjmp_buf g_jump;
volatile std::sig_atomic_t g_armed = 0;     // a guarded run is under way
volatile std::sig_atomic_t g_silenced = 0;  // the error stream is silenced for a run
int g_exit_status = 0;

constexpr int kJumpAborted = 1;
constexpr int kJumpExited = 2;

// The descriptors handed to units, for the read wrapper, and whether each went to a console unit
// (no name): closing such a unit, as the end of a run does, never closes its descriptor.
constexpr int kMaxFed = 4;
int g_fed[kMaxFed] = {-1, -1, -1, -1};
bool g_fed_console[kMaxFed] = {};
std::size_t g_chunk = 0;
long g_fail_at = -1;

struct sigaction g_fuzzer_alarm;  // the fuzzer's own timeout handler
bool g_alarm_chained = false;

void write_all(int fd, const char* bytes, std::size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, bytes, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

void silence_stderr() { dup2(g_capture, STDERR_FILENO); }
void restore_stderr() {
  if (g_real_stderr >= 0) dup2(g_real_stderr, STDERR_FILENO);
}

bool is_fed(int fd) {
  for (int f : g_fed) {
    if (f == fd) return true;
  }
  return false;
}

// The fuzzer's timer ticks periodically; its handler reports a run that has gone on too long
// and ends the process, or returns. The report must reach the real error stream, and a run that
// goes on must stay silent.
void on_alarm(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  restore_stderr();
  if (g_fuzzer_alarm.sa_flags & SA_SIGINFO) {
    if (g_fuzzer_alarm.sa_sigaction != nullptr)
      g_fuzzer_alarm.sa_sigaction(signal_number, info, context);
  } else if (g_fuzzer_alarm.sa_handler != SIG_DFL && g_fuzzer_alarm.sa_handler != SIG_IGN) {
    g_fuzzer_alarm.sa_handler(signal_number);
  }
  if (g_silenced) silence_stderr();
  errno = saved_errno;
}

void chain_alarm_handler() {
  if (g_alarm_chained) return;
  g_alarm_chained = true;
  sigaction(SIGALRM, nullptr, &g_fuzzer_alarm);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_alarm;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
}

}  // namespace

void initialise() {
  g_real_stderr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  g_capture = memfd_create("fuzz-error-stream", MFD_CLOEXEC);
  // Sanitizer reports go to the real error stream even while a run has silenced it.
  if (g_real_stderr >= 0)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<long>(g_real_stderr)));
}

void reset_units() {
  textio::reset_io();
  textio::init_units();
}

int feed_unit(int number, const std::uint8_t* data, std::size_t size, const char* name) {
  int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  write_all(fd, reinterpret_cast<const char*>(data), size);
  lseek(fd, 0, SEEK_SET);
  for (int k = 0; k < kMaxFed; ++k) {
    if (g_fed[k] < 0) {
      g_fed[k] = fd;
      g_fed_console[k] = name == nullptr;
      break;
    }
  }

  // A file opened by name for reading and writing; a console unit has no access bits.
  textio::connect_unit(number, fd, name,
                       name != nullptr ? textio::Access::read_write : textio::Access::none,
                       /*writing=*/false);
  return fd;
}

void release_unit(int number, int fd) {
  const bool still_connected = textio::unit(number).fd == fd;
  if (still_connected) close(textio::disconnect_unit(number));
  for (int k = 0; k < kMaxFed; ++k) {
    if (g_fed[k] != fd) continue;
    // A console unit closed by the run (a fatal report closes all units) left its descriptor
    // open: it is still the harness's to close.
    if (!still_connected && g_fed_console[k]) close(fd);
    g_fed[k] = -1;
  }
}

void set_read_chunk(std::size_t chunk, long fail_at) {
  g_chunk = chunk;
  g_fail_at = fail_at;
}

Ending run_guarded(void (*body)(void*), void* context) {
  chain_alarm_handler();
  struct sigaction abort_action;
  sigaction(SIGABRT, nullptr, &abort_action);
  g_silenced = 1;
  // The error stream and the capture share one file offset: both start again at 0.
  if (ftruncate(g_capture, 0) != 0 || lseek(g_capture, 0, SEEK_SET) != 0) __builtin_trap();
  silence_stderr();
  Ending ending = Ending::returned;
  int jumped = sigsetjmp(g_jump, 0);
  if (jumped == 0) {
    g_armed = 1;
    body(context);
  } else {
    ending = jumped == kJumpAborted ? Ending::aborted : Ending::exited;
  }
  g_armed = 0;
  g_silenced = 0;
  restore_stderr();
  const ssize_t captured = pread(g_capture, g_captured, sizeof g_captured, 0);
  g_captured_size = captured > 0 ? static_cast<std::size_t>(captured) : 0;
  // Every abort of the system comes after a whole fatal report: its first line, the state lines
  // and the closing " IO". Only a second report within one run would stop short, and every run
  // starts from a fresh state.
  if (ending == Ending::aborted) {
    const std::string_view report(g_captured, g_captured_size);
    check(report.find("\r\nlately ") != std::string_view::npos &&
              report.size() >= 5 && report.substr(report.size() - 5) == " IO\r\n",
          "an abort comes after a whole fatal report");
  }
  // The abnormal end sets the abort signal back to its default action; the fuzzer's own
  // handler must stay in place for real crashes.
  sigaction(SIGABRT, &abort_action, nullptr);
  return ending;
}

int exit_status() { return g_exit_status; }

std::string_view error_output() { return {g_captured, g_captured_size}; }

void check(bool holds, const char* what) {
  if (holds) return;
  restore_stderr();
  static const char kPrefix[] = "fuzz check failed: ";
  write_all(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  write_all(STDERR_FILENO, what, std::strlen(what));
  write_all(STDERR_FILENO, "\n", 1);
  __builtin_trap();
}

}  // namespace fuzz

// ---- the wrapped process endings and reads ----

extern "C" {

[[noreturn]] void __real_abort();
[[noreturn]] void __real__exit(int status);
ssize_t __real_read(int fd, void* buffer, std::size_t n);

[[noreturn]] void __wrap_abort() {
  if (fuzz::g_armed) {
    fuzz::g_armed = 0;
    siglongjmp(fuzz::g_jump, fuzz::kJumpAborted);
  }
  __real_abort();
}

[[noreturn]] void __wrap__exit(int status) {
  if (fuzz::g_armed) {
    fuzz::g_armed = 0;
    fuzz::g_exit_status = status;
    siglongjmp(fuzz::g_jump, fuzz::kJumpExited);
  }
  __real__exit(status);
}

ssize_t __wrap_read(int fd, void* buffer, std::size_t n) {
  if (fuzz::is_fed(fd)) {
    if (fuzz::g_chunk != 0 && n > fuzz::g_chunk) n = fuzz::g_chunk;
    if (fuzz::g_fail_at >= 0) {
      off_t position = lseek(fd, 0, SEEK_CUR);
      if (position >= 0 && position <= fuzz::g_fail_at) {
        std::size_t before = static_cast<std::size_t>(fuzz::g_fail_at - position);
        if (before == 0) {
          errno = EIO;
          return -1;
        }
        if (n > before) n = before;
      }
    }
  }
  return __real_read(fd, buffer, n);
}

// Every sanitizer report ends with its summary line, just before the process dies: the
// fuzzer's own lines that follow (the saved input) must reach the real error stream.
void __sanitizer_report_error_summary(const char* summary) {
  fuzz::restore_stderr();
  fuzz::write_all(STDERR_FILENO, summary, std::strlen(summary));
  fuzz::write_all(STDERR_FILENO, "\n", 1);
}

}  // extern "C"
