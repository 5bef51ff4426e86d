#include "run/record_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

#include "engine/spectrum_sweep.h"
#include "textio/failure_report.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace run {
namespace {

constexpr char kOverCapacity[] = "more than 33000 samples in the record file";

// The line of the file the unit's reader stands on.
long reading_line(int unit) { return textio::line_number(textio::unit(unit)); }

// The line a failure handed back by a read stands on. A failure of a value or of the stream has
// had the rest of its line discarded, so the reader stands on the next line, unless that line
// ended the file.
long failure_line(int unit, int code) {
  const long line = reading_line(unit);
  const bool line_discarded = code != textio::kEndOfFile;
  return line_discarded && !textio::unit(unit).end_of_file ? line - 1 : line;
}

// One record read of four reals into the given places: begin (end of file handled; other
// failures handled when `errors_handled`), four items, end. Returns 0 when every stage gave 0;
// otherwise the first nonzero status, at once. `time_line` gets the line the time stands on.
int read_sample(int unit, bool errors_handled, const SamplePlaces& places, long& time_line) {
  if (int status = textio::begin_free_form_read(unit, true, errors_handled); status != 0) {
    return status;
  }
  for (float* item : places.items) {
    if (int status = textio::read_real(*item); status != 0) return status;
    if (item == places.items[0]) time_line = reading_line(unit);
  }
  return textio::end_free_form_read();
}

// Header: four texts. The program examines no status (its failures end the run inside). With
// failures handed back, the first failure of an item is returned; the end of the file after the
// fourth item is no failure (the samples then find the file ended).
int read_header(int unit, bool failures_handled, RecordRead& read) {
  std::memset(read.head, ' ', sizeof read.head);
  if (!failures_handled) {
    textio::begin_free_form_read(unit, false, false);
    for (auto& head : read.head) textio::read_text(head);
    textio::end_free_form_read();
    return 0;
  }
  if (int status = textio::begin_free_form_read(unit, true, true); status != 0) return status;
  for (auto& head : read.head) {
    if (int status = textio::read_text(head); status != 0) return status;
  }
  const int status = textio::end_free_form_read();
  return status == textio::kEndOfFile ? 0 : status;
}

// Ends the read on a failure handed back: closes the unit and says where the failure stands.
bool hand_back(int unit, int code, long line, RecordFailure& failure) {
  failure.code = code;
  failure.line = line;
  textio::close_unit(unit, true);
  return false;
}

}  // namespace

ArraySamples::ArraySamples(std::span<float> time, std::span<float> ddy1, std::span<float> ddy2,
                           std::span<float> ddy3)
    : arrays_{time, ddy1, ddy2, ddy3},
      capacity_(std::min({time.size(), ddy1.size(), ddy2.size(), ddy3.size(),
                          static_cast<std::size_t>(engine::kCapacity)})) {}

bool ArraySamples::places(std::size_t index, SamplePlaces& places) {
  if (index >= capacity_) return false;
  for (int a = 0; a < 4; ++a) places.items[a] = &arrays_[a][index];
  return true;
}

float ArraySamples::stored_time(std::size_t index) const {
  return index < capacity_ ? arrays_[0][index] : 0.0f;
}

bool GrowingSamples::places(std::size_t index, SamplePlaces& places) {
  if (index >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
  for (int a = 0; a < 4; ++a) {
    if (columns[a].size() <= index) columns[a].resize(index + 1);
    places.items[a] = &columns[a][index];
  }
  return true;
}

float GrowingSamples::stored_time(std::size_t index) const {
  return index < columns[0].size() ? columns[0][index] : 0.0f;
}

bool read_record_file(int unit, SampleStorage& storage, RecordRead& read, RecordFailure* failure) {
  const bool failures_handled = failure != nullptr;
  read.nn = 0;
  if (int status = read_header(unit, failures_handled, read); status != 0) {
    return hand_back(unit, status, failure_line(unit, status), *failure);
  }

  std::size_t index = 0;
  for (;; ++index) {
    SamplePlaces places;
    float scratch[4] = {};
    // A sample past the capacity is read into scratch places only: when it is complete, the
    // record is too long for the storage.
    const bool stored = storage.places(index, places);
    if (!stored) places = {{&scratch[0], &scratch[1], &scratch[2], &scratch[3]}};
    long line = 0;
    const int status = read_sample(unit, failures_handled, places, line);
    if (status == textio::kEndOfFile) break;
    if (status != 0) return hand_back(unit, status, failure_line(unit, status), *failure);
    if (!stored) {
      if (!failures_handled) textio::end_run_with_message(kOverCapacity, false);
      return hand_back(unit, 0, line, *failure);
    }
    storage.completed(index, line);
    read.nn = static_cast<std::int32_t>(index + 1);
  }
  textio::close_unit(unit, failures_handled);

  read.dt = static_cast<float>(static_cast<double>(storage.stored_time(1)) -
                               static_cast<double>(storage.stored_time(0)));
  return true;
}

RecordRead read_record_file(std::span<float> time, std::span<float> ddy1, std::span<float> ddy2,
                            std::span<float> ddy3) {
  ArraySamples arrays(time, ddy1, ddy2, ddy3);
  RecordRead read;
  read_record_file(kFileUnit, arrays, read, nullptr);
  return read;
}

float read_damping_factor(float previous) {
  float h = previous;
  textio::begin_free_form_read(textio::kInputUnit, false, false);
  textio::read_real(h);
  textio::end_free_form_read();
  return h;
}

}  // namespace run
