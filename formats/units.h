// The units of acceleration as the agencies' files write them, read into the names the readers
// give their channels (channels.h: "g", "m/s2", "cm/s2", "mm/s2").
#pragma once

#include <string_view>

namespace formats {

// The unit a file writes as `written`, whatever its case and blanks around it: "g"; "m/s2" for
// m/s^2, m/s**2, m/s/s, m/sec2, m/sec^2, m/sec/sec, m/sec**2, m/s2 (and alike for cm and mm);
// "cm/s2" also for gal. An empty view for anything else (counts, a velocity's cm/s, in/s/s).
std::string_view acceleration_unit(std::string_view written);

}  // namespace formats
