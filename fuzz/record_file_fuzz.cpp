// Fuzz target: the ground-motion record file as the run reads it from unit 11 -- the header of
// four texts, the samples of four reals up to the end of the file, the close.
//
// Input: the bytes of the record file. The arrays hold only kSamples samples (the reader takes
// its capacity from them), so that a record longer than the capacity, and with it the ending
// with exit status 1, lies within reach of short inputs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fuzz/harness.h"
#include "run/record_file.h"
#include "textio/units.h"

namespace {

constexpr std::size_t kSamples = 24;
// Reads of the file deliver at most this many bytes, so its read-ahead buffer refills often.
constexpr std::size_t kReadChunk = 61;

struct Record {
  float* time;
  float* ddy1;
  float* ddy2;
  float* ddy3;
  run::RecordRead result;
};

void read_record(void* context) {
  Record& r = *static_cast<Record*>(context);
  r.result = run::read_record_file(std::span(r.time, kSamples), std::span(r.ddy1, kSamples),
                                   std::span(r.ddy2, kSamples), std::span(r.ddy3, kSamples));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  fuzz::set_read_chunk(kReadChunk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::reset_units();
  // Exactly sized and zero-filled, like the run's arrays: a store past the capacity is caught.
  std::unique_ptr<float[]> arrays[4];
  for (auto& a : arrays) a.reset(new float[kSamples]());
  Record record{arrays[0].get(), arrays[1].get(), arrays[2].get(), arrays[3].get(), {}};

  int fd = fuzz::feed_unit(textio::kFileUnit, data, size, "quake.txt");
  fuzz::Ending ending = fuzz::run_guarded(read_record, &record);
  switch (ending) {
    case fuzz::Ending::returned:
      fuzz::check(record.result.nn >= 0 && record.result.nn <= static_cast<std::int32_t>(kSamples),
                  "sample count within the capacity");
      fuzz::check(!textio::unit(textio::kFileUnit).connected(), "record file closed after reading");
      fuzz::check(textio::io_state().state_word == textio::kUnitsInitialised,
                  "no transfer left under way after the record file");
      break;
    case fuzz::Ending::exited:
      fuzz::check(fuzz::exit_status() == 1, "a record over the capacity ends with status 1");
      break;
    case fuzz::Ending::aborted:
      break;
  }
  fuzz::release_unit(textio::kFileUnit, fd);
  return 0;
}
