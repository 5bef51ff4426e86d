// Fuzz target: the record file read with its failures handed back, as the batch tool reads
// records, against the program's way of reading the same bytes.
//
// Input: the bytes of the record file. Each is read three times: the program's way into arrays of
// kSamples samples (a failure ends the run: the report's abort, or exit status 1 past the
// capacity), then with failures handed back into the same arrays, and into storage that grows.
// Read with failures handed back, the reader never ends the process, leaves the unit closed and
// no transfer under way, and agrees with the program's way:
//   - the program's read returned: the same count, interval, header and samples (except for a
//     file that ends inside a quoted fourth title, which the program takes for a header without
//     samples and which is handed back as the end of the file in the header);
//   - the program's read ended with the report: a failure of the text layer, at a line of the file;
//   - it ended past the capacity: the failure of a complete sample beyond it, at its line.
// The growing storage takes every sample the file holds: the same samples wherever the arrays
// hold them, their lines in order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "run/program.h"
#include "run/record_file.h"
#include "textio/codes.h"
#include "textio/units.h"

namespace {

constexpr std::size_t kSamples = 24;

struct Arrays {
  std::unique_ptr<float[]> columns[4];
  Arrays() {
    for (auto& c : columns) c.reset(new float[kSamples]());
  }
  run::ArraySamples storage() {
    auto span = [&](int a) { return std::span(columns[a].get(), kSamples); };
    return run::ArraySamples(span(0), span(1), span(2), span(3));
  }
};

struct Read {
  Read(run::SampleStorage& s, run::RecordFailure* f) : storage(&s), failure(f) {}
  run::SampleStorage* storage;
  run::RecordFailure* failure;  // nullptr: the program's way
  run::RecordRead result{};
  bool whole = false;
};

void read_record(void* context) {
  Read& r = *static_cast<Read*>(context);
  r.whole = run::read_record_file(run::kFileUnit, *r.storage, r.result, r.failure);
}

fuzz::Ending read_fed(const std::uint8_t* data, std::size_t size, Read& r) {
  fuzz::reset_units();
  const int fd = fuzz::feed_unit(run::kFileUnit, data, size, "quake.txt");
  const fuzz::Ending ending = fuzz::run_guarded(read_record, &r);
  if (r.failure != nullptr) {
    fuzz::check(ending == fuzz::Ending::returned, "a reader that hands failures back returns");
    fuzz::check(!textio::unit(run::kFileUnit).connected(), "the unit is closed after reading");
    fuzz::check(textio::io_state().state_word == textio::kUnitsInitialised,
                "no transfer is left under way");
  }
  fuzz::release_unit(run::kFileUnit, fd);
  return ending;
}

bool same_bytes(const void* a, const void* b, std::size_t n) {
  return n == 0 || std::memcmp(a, b, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  long lines_in_file = 1;
  for (std::size_t k = 0; k < size; ++k) lines_in_file += data[k] == '\n';

  Arrays program_arrays;
  run::ArraySamples program_storage = program_arrays.storage();
  Read program(program_storage, nullptr);
  const fuzz::Ending ending = read_fed(data, size, program);
  const int exit_status = fuzz::exit_status();

  Arrays arrays;
  run::ArraySamples storage = arrays.storage();
  run::RecordFailure failure;
  Read handed(storage, &failure);
  read_fed(data, size, handed);
  if (!handed.whole) {
    fuzz::check(failure.line >= 1 && failure.line <= lines_in_file, "a failure at a line");
  }
  switch (ending) {
    case fuzz::Ending::returned:
      if (!handed.whole) {
        fuzz::check(failure.code == textio::kEndOfFile && program.result.nn == 0,
                    "only a file ending in a quoted title fails where the program read it");
        break;
      }
      fuzz::check(handed.result.nn == program.result.nn, "the same sample count");
      fuzz::check(same_bytes(&handed.result.dt, &program.result.dt, sizeof(float)),
                  "the same interval");
      fuzz::check(same_bytes(handed.result.head, program.result.head, sizeof handed.result.head),
                  "the same header");
      for (int a = 0; a < 4; ++a) {
        fuzz::check(same_bytes(arrays.columns[a].get(), program_arrays.columns[a].get(),
                               kSamples * sizeof(float)),
                    "the same samples");
      }
      break;
    case fuzz::Ending::aborted:
      fuzz::check(!handed.whole && failure.code != 0, "the report's failure is handed back");
      break;
    case fuzz::Ending::exited:
      fuzz::check(exit_status == 1 && !handed.whole && failure.code == 0 &&
                      handed.result.nn == static_cast<std::int32_t>(kSamples),
                  "a sample past the capacity is handed back");
      break;
  }

  run::GrowingSamples growing;
  run::RecordFailure growing_failure;
  Read grown(growing, &growing_failure);
  read_fed(data, size, grown);
  // Past the arrays' capacity, storage that grows reads on, and may meet a failure there.
  if (ending != fuzz::Ending::exited) {
    fuzz::check(grown.whole == handed.whole, "storage that grows fails where the arrays fail");
  }
  const std::size_t held = std::min<std::size_t>(kSamples, static_cast<std::size_t>(grown.result.nn));
  for (int a = 0; a < 4; ++a) {
    fuzz::check(growing.columns[a].size() >= held &&
                    same_bytes(growing.columns[a].data(), arrays.columns[a].get(),
                               held * sizeof(float)),
                "the same samples where the arrays hold them");
  }
  fuzz::check(growing.lines.size() == static_cast<std::size_t>(grown.result.nn),
              "a line for every sample");
  for (std::size_t k = 0; k < growing.lines.size(); ++k) {
    fuzz::check(growing.lines[k] >= 1 && growing.lines[k] <= lines_in_file &&
                    (k == 0 || growing.lines[k] >= growing.lines[k - 1]),
                "sample lines in the file, in order");
  }
  return 0;
}
