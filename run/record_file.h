// The ground-motion record file: a header of four values taken as text, then one sample per
// group of four reals (time, component 1, component 2, component 3) up to the end of the file.
// Also the damping factor answer, the run's other free-form read.
#pragma once

#include <cstdint>
#include <span>

namespace run {

inline constexpr int kHeaderItems = 4;
inline constexpr int kHeaderLength = 20;

struct RecordRead {
  std::int32_t nn = 0;  // complete samples read
  float dt = 0;         // time(2) - time(1)
  // The header items head1 ... head4 as read, blank-filled; never used by the run.
  char head[kHeaderItems][kHeaderLength];
};

// Reads the record file from unit 11, which the caller has opened, and closes unit 11.
// Sample k (1-based) goes to time[k-1], ddy1[k-1], ddy2[k-1], ddy3[k-1]; each span must hold
// the capacity of 33000 samples, and nothing is stored beyond it. The sample loop ends at the
// first nonzero status of a record read (the end of the file); the values a partial last sample
// assigned stay in the arrays but are not counted. Returns nn and dt, dt computed from the stored
// times even when fewer than two samples were read.
// Does not return when the header meets the end of the file or any value is malformed (fatal
// report), nor when the file holds a complete sample beyond the capacity: then the run ends with
// "more than 33000 samples in the record file" and exit status 1.
RecordRead read_record_file(std::span<float> time, std::span<float> ddy1, std::span<float> ddy2,
                            std::span<float> ddy3);

// Reads the damping factor from unit 5: one real value. A null answer ("," or "/") returns
// `previous`. Any failure, the end of console input included, ends the run with the fatal report.
float read_damping_factor(float previous);

}  // namespace run
