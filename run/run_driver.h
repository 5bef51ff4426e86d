// The run driver: the program's main routine. It holds all of the run's data, leads the user
// through the console dialogue, reads the record, has the spectra computed and written, and
// stops.
#pragma once

#include <cstdint>

#include "engine/spectrum_sweep.h"

namespace run {

inline constexpr int kFileNameLength = 30;

// Everything one run owns, for the whole run. The arrays start zero-filled.
struct RunData {
  char infile[kFileNameLength];  // name of the ground-motion record file, blank-filled
  char otfile[kFileNameLength];  // name of the spectrum table file, blank-filled
  float time[engine::kCapacity];
  float ddy1[engine::kCapacity];
  float ddy2[engine::kCapacity];
  float ddy3[engine::kCapacity];
  std::int32_t nn;
  float dt;
  float h;
};

// Reads one line of console input through the name layout "(A20)": its first 20 characters,
// blanks after them. Input that ends before 20 characters or a line end ends the run. Returns
// the status of the read's end: 0, or -1 when the input ended before the line's end (later
// reads of console input then end the run at their start); the run ignores it.
int read_file_name(char (&name)[kFileNameLength]);

// The whole run, from the first prompt to the silent stop with status 0. Any failure ends the
// process inside (fatal report, exit status 1 for a record over the capacity).
[[noreturn]] void run_driver();

}  // namespace run
