#include "run/program.h"

#include <fenv.h>

#include <cstdlib>

#include "textio/failure_report.h"
#include "textio/units.h"

namespace run {
namespace {

void exit_hook() { textio::close_all_units(); }

}  // namespace

int run_program(int argc, char** argv, void (*driver)()) {
  (void)argc;  // the program takes no arguments and ignores any given
  (void)argv;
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
