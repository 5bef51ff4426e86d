// The channels of acceleration an agency's file holds, as its reader hands them back before they
// join a record: one per component, in file order, each with its own step, unit and length.
#pragma once

#include <string>
#include <vector>

#include "formats/units.h"

namespace formats {

// One channel of acceleration samples at a constant step.
struct Channel {
  std::string name;            // the component as the file names it ("HNE", "360", "N00E", "Up")
  std::string unit;            // a name of units.h's table
  float dt = 0;                // the step in seconds, the float nearest the file's statement
  long dt_line = 0;            // the line of the file the step is read from (0: not from a line)
  std::vector<float> samples;  // each the float nearest the value the file writes
  std::vector<long> lines;     // the line of the file holding each sample (non-decreasing)
  double stated_dt = 0;        // the step as the file states it, to the nearest double; 0: none
  bool wants_wide = false;     // whether the reader fills `wide` (ReadRequest::wide)
  std::vector<double> wide;    // the nearest double of each sample's text, when asked; else empty
};

}  // namespace formats
