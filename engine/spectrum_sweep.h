// Spectrum sweep: the 500 oscillator periods 0.01 s ... 5.00 s, three components each, one row
// per period handed to a row sink as soon as its three integrations are done.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

inline constexpr int kPeriodCount = 500;
inline constexpr std::int32_t kCapacity = 33000;

// One row of the spectrum table: peaks per component (index 0, 1, 2 = components 1, 2, 3).
struct SpectrumRow {
  float period = 0;
  float sa[3] = {};  // peak absolute acceleration
  float sv[3] = {};  // peak relative velocity
  float sd[3] = {};  // peak relative displacement
};

// Receives the rows in increasing period order, each as soon as it is complete. A sink that
// cannot take a row ends the run itself; the sweep keeps no rows.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void write_row(const SpectrumRow& row) = 0;
};

}  // namespace engine
