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

// The whole run, from the first prompt to the silent stop with status 0. Any failure ends the
// process inside (fatal report, exit status 1 for a record over the capacity).
[[noreturn]] void run_driver();

}  // namespace run
