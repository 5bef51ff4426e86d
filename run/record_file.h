// The ground-motion record file: a header of four values taken as text, then one sample per
// group of four reals (time, component 1, component 2, component 3) up to the end of the file.
// Also the damping factor answer, the run's other free-form read.
//
// The reader is the definition of the record format: the program reads its record through it,
// and so does every companion tool that reads a record in this format, so that both see the same
// samples. What differs between them is where the samples go (SampleStorage: the program's four
// arrays with their capacity, or storage that grows) and what a failure does (it ends the run, or
// it is handed back with its line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "run/program.h"

namespace run {

inline constexpr int kHeaderItems = 4;
inline constexpr int kHeaderLength = 20;

struct RecordRead {
  std::int32_t nn = 0;  // complete samples read
  float dt = 0;         // time(2) - time(1)
  // The header items head1 ... head4 as read, blank-filled; never used by the run.
  char head[kHeaderItems][kHeaderLength];
};

// The four places one sample is read into: the time, then components 1, 2 and 3.
struct SamplePlaces {
  float* items[4] = {};
};

// Where the samples of a record file go.
class SampleStorage {
 public:
  virtual ~SampleStorage() = default;
  // The places of sample `index` (0-based), before it is read; they keep whatever a partial
  // sample assigns to them. False when the storage holds no sample `index`: the record is then
  // longer than the storage's capacity if that sample turns out complete.
  virtual bool places(std::size_t index, SamplePlaces& places) = 0;
  // Sample `index` was read complete; `line` is the line of the file its time stands on.
  virtual void completed(std::size_t index, long line) = 0;
  // Time `index` as stored (complete or partial), 0 when the storage holds no sample `index`.
  virtual float stored_time(std::size_t index) const = 0;
};

// The program's storage: four spans, sample k (1-based) at element k-1 of each, holding the
// smallest of their lengths and the capacity of 33000 samples; nothing is stored beyond that.
class ArraySamples final : public SampleStorage {
 public:
  ArraySamples(std::span<float> time, std::span<float> ddy1, std::span<float> ddy2,
               std::span<float> ddy3);
  bool places(std::size_t index, SamplePlaces& places) override;
  void completed(std::size_t, long) override {}
  float stored_time(std::size_t index) const override;

 private:
  std::span<float> arrays_[4];
  std::size_t capacity_;
};

// Storage that grows with the file: any number of samples (up to the 32 bits of the count), each
// complete one with the line its time stands on. The values a partial last sample assigned stay
// at the ends of the columns, past the count.
class GrowingSamples final : public SampleStorage {
 public:
  bool places(std::size_t index, SamplePlaces& places) override;
  void completed(std::size_t, long line) override { lines.push_back(line); }
  float stored_time(std::size_t index) const override;

  std::vector<float> columns[4];  // the time, components 1, 2 and 3
  std::vector<long> lines;        // one per complete sample
};

// A failure handed back by the reader instead of ending the run.
struct RecordFailure {
  int code = 0;  // -1 the end of the file (in the header); 1 ... 99 a system error number; an own
                 // code of the text layer (textio/codes.h), 112 for a malformed value; 0 a
                 // complete sample beyond the storage's capacity
  long line = 0;  // the line of the file the failure stands on
};

// Reads the record file from `unit`, which the caller has connected or opened, into `storage`,
// and closes `unit`. The sample loop ends at the first end of the file met while reading a sample;
// the values a partial last sample assigned stay in the storage but are not counted. `read` gets
// nn, the header items and dt, computed from the stored times even when fewer than two samples
// were read.
//
// With `failure` nullptr, the program's way: failures end the run. The header meeting the end of
// the file and any malformed value end it with the fatal report; a complete sample beyond the
// storage's capacity ends it with "more than 33000 samples in the record file" and exit status 1.
// Returns true.
//
// With `failure`, every failure is handed back: false with the failure and its line (the unit is
// closed all the same, `read` holds what was read up to it). True when the whole file was read.
// The one difference from the program's way besides: a file that ends inside a quoted fourth
// title, which the program takes for a header without samples, is handed back as the end of the
// file in the header.
bool read_record_file(int unit, SampleStorage& storage, RecordRead& read, RecordFailure* failure);

// Reads the record file from unit 11, which the caller has opened, and closes unit 11, the
// program's way, into the spans as ArraySamples places them. Returns nn and dt.
// Does not return when the header meets the end of the file or any value is malformed (fatal
// report), nor when the file holds a complete sample beyond the capacity: then the run ends with
// "more than 33000 samples in the record file" and exit status 1.
RecordRead read_record_file(std::span<float> time, std::span<float> ddy1, std::span<float> ddy2,
                            std::span<float> ddy3);

// Reads the damping factor from unit 5: one real value. A null answer ("," or "/") returns
// `previous`. Any failure, the end of console input included, ends the run with the fatal report.
float read_damping_factor(float previous);

}  // namespace run
