#include "run/program.h"

#include <fcntl.h>
#include <fenv.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "textio/failure_report.h"
#include "textio/units.h"

namespace run {
namespace {

void exit_hook() { textio::close_all_units(); }

// Opens each closed standard descriptor on /dev/null, so that no file the run opens ever takes
// one of them: a report or a prompt meant for a closed stream must never land in the record or
// the table. Returns false when that cannot be done.
bool attach_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is taken: `fd` itself, the ones below it being open.
    if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

}  // namespace

int run_program(int argc, char** argv, void (*driver)()) {
  (void)argc;  // the program takes no arguments and ignores any given
  (void)argv;
  if (!attach_closed_standard_descriptors()) return 1;
  // A write to a pipe or a FIFO whose reader has gone fails like any other write (a console
  // write unnoticed, a file write with the report), and a write past a file size limit fails
  // with EFBIG: neither signal may end the run in the middle of a record.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Every floating-point exception stays masked: a division by zero or an overflow yields an
  // infinity or a not-a-number that is written like any other value.
  fedisableexcept(FE_ALL_EXCEPT);
  textio::install_signal_handlers();
  textio::init_units();
  std::atexit(exit_hook);
  driver();
  return 0;
}

void stop_run() { std::exit(0); }

}  // namespace run
