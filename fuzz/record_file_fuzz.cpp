// Fuzz target: the ground-motion record file as the run reads it from unit 11 -- the header of
// four texts, the samples of four reals up to the end of the file, the close.
//
// Input: the bytes of the record file. The arrays hold only kSamples samples (the reader takes
// its capacity from them), so that a record longer than the capacity, and with it the ending
// with exit status 1, lies within reach of short inputs.
//
// Besides the sanitizers: after a normal end the count lies within the capacity, the file is
// closed and no transfer is left under way; and the file reads exactly as a twin of it, read
// in pieces of another size, in which
//   - every line end is written CR LF, when the file holds no carriage return: the line-end
//     folding and the refilling of the read-ahead buffer change nothing;
//   - spaces and tabs are swapped, when the file holds no quote: both are blanks alike.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "fuzz/harness.h"
#include "run/program.h"
#include "run/record_file.h"
#include "textio/units.h"

namespace {

constexpr std::size_t kSamples = 24;
// Reads of the file deliver at most this many bytes, so that its read-ahead buffer refills
// often: one size for the file as given, another for its twin.
constexpr std::size_t kReadChunk = 61;
constexpr std::size_t kTwinReadChunk = 16;

struct Outcome {
  fuzz::Ending ending = fuzz::Ending::returned;
  int exit_status = 0;
  run::RecordRead result;
  // time, ddy1, ddy2, ddy3: exactly sized and zero-filled like the run's arrays, so that a
  // store past the capacity is caught.
  std::unique_ptr<float[]> arrays[4];
};

void read_record(void* context) {
  Outcome& o = *static_cast<Outcome*>(context);
  auto array = [&](int a) { return std::span(o.arrays[a].get(), kSamples); };
  o.result = run::read_record_file(array(0), array(1), array(2), array(3));
}

void read_file(const std::uint8_t* data, std::size_t size, std::size_t chunk, Outcome& o) {
  for (auto& a : o.arrays) a.reset(new float[kSamples]());
  fuzz::reset_units();
  fuzz::set_read_chunk(chunk);
  int fd = fuzz::feed_unit(run::kFileUnit, data, size, "quake.txt");
  o.ending = fuzz::run_guarded(read_record, &o);
  o.exit_status = fuzz::exit_status();
  switch (o.ending) {
    case fuzz::Ending::returned:
      fuzz::check(o.result.nn >= 0 && o.result.nn <= static_cast<std::int32_t>(kSamples),
                  "sample count within the capacity");
      fuzz::check(!textio::unit(run::kFileUnit).connected(), "record file closed after reading");
      fuzz::check(textio::io_state().state_word == textio::kUnitsInitialised,
                  "no transfer left under way after the record file");
      break;
    case fuzz::Ending::exited:
      fuzz::check(o.exit_status == 1, "a record over the capacity ends with status 1");
      break;
    case fuzz::Ending::aborted:
      break;
  }
  fuzz::release_unit(run::kFileUnit, fd);
}

bool same_bytes(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Outcome plain;
  read_file(data, size, kReadChunk, plain);

  auto holds = [&](char c) { return std::memchr(data, c, size) != nullptr; };
  const bool fold_line_ends = !holds('\r') && holds('\n');
  const bool swap_blanks = !holds('\'') && !holds('"') && (holds(' ') || holds('\t'));
  if (!fold_line_ends && !swap_blanks) return 0;
  std::string twin;
  twin.reserve(2 * size);
  for (std::size_t k = 0; k < size; ++k) {
    char c = static_cast<char>(data[k]);
    if (fold_line_ends && c == '\n') twin += '\r';
    if (swap_blanks && (c == ' ' || c == '\t')) c = c == ' ' ? '\t' : ' ';
    twin += c;
  }
  Outcome twin_read;
  read_file(reinterpret_cast<const std::uint8_t*>(twin.data()), twin.size(), kTwinReadChunk,
            twin_read);

  fuzz::check(plain.ending == twin_read.ending, "the twin ends the same way");
  if (plain.ending == fuzz::Ending::returned) {
    fuzz::check(plain.result.nn == twin_read.result.nn, "the twin gives the same sample count");
    fuzz::check(same_bytes(&plain.result.dt, &twin_read.result.dt, sizeof(float)),
                "the twin gives the same interval");
    fuzz::check(same_bytes(plain.result.head, twin_read.result.head, sizeof plain.result.head),
                "the twin gives the same header");
  }
  for (int a = 0; a < 4; ++a) {
    fuzz::check(
        same_bytes(plain.arrays[a].get(), twin_read.arrays[a].get(), kSamples * sizeof(float)),
        "the twin gives the same samples");
  }
  return 0;
}
