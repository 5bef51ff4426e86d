// The program's lifecycle around the run driver: its start (floating-point environment, signal
// handlers, console units, the closing of all units as an exit hook), its unit numbers and its
// silent stop.
#pragma once

namespace run {

// The one file unit: the record file is read on it, then the table file written on it.
inline constexpr int kFileUnit = 11;

// The program's entry: opens closed standard descriptors on /dev/null (status 1 when it cannot),
// ignores SIGPIPE and SIGXFSZ (failed writes are reported as such), masks every floating-point
// exception, installs the signal handlers, initialises the units, registers the closing of all
// units as an exit hook and runs `driver`. Returns the exit status (0) if `driver` returns. The
// arguments are ignored.
int run_program(int argc, char** argv, void (*driver)());

// The run's normal end: status 0, nothing printed; the exit hook closes every unit.
[[noreturn]] void stop_run();

}  // namespace run
