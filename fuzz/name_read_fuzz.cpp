// Fuzz target: the file-name answer, one record of console input (unit 5) read through the
// name layout into a 30-character item, as the run reads both of its file names.
//
// Input: the bytes of console input. Besides the sanitizers, the item is checked against the
// field rule: the first 20 characters of the first line (a CR LF pair or a lone LF ends it; any
// other CR is a character), blanks after them up to 30; an input that ends before 20 characters
// or a line end ends the run instead.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "run/run_driver.h"
#include "textio/units.h"

namespace {

constexpr std::size_t kReadChunk = 7;
constexpr std::size_t kItemLength = run::kFileNameLength;
constexpr std::size_t kFieldWidth = 20;

struct NameRead {
  char item[kItemLength];
  int end_status = 0;
};

void read_name(void* context) {
  NameRead& r = *static_cast<NameRead*>(context);
  r.end_status = run::read_file_name(r.item);
}

struct Expected {
  bool fails = false;       // the input ends before the field is complete
  bool line_ended = false;  // a line end follows the characters taken (the end call finds it)
  char item[kItemLength];
};

Expected expected_name(const std::uint8_t* data, std::size_t size) {
  Expected e;
  std::memset(e.item, ' ', kItemLength);
  std::size_t taken = 0;
  std::size_t k = 0;
  for (; taken < kFieldWidth; ++k) {
    if (k == size) {
      e.fails = true;
      return e;
    }
    if (data[k] == '\n' || (data[k] == '\r' && k + 1 < size && data[k + 1] == '\n')) break;
    e.item[taken++] = static_cast<char>(data[k]);
  }
  // The end call skips to the next line end; without one, the input ends there.
  for (; k < size; ++k) {
    if (data[k] == '\n') {
      e.line_ended = true;
      break;
    }
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  fuzz::set_read_chunk(kReadChunk);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::reset_units();
  int fd = fuzz::feed_unit(textio::kInputUnit, data, size, nullptr);
  NameRead read;
  std::memset(read.item, '#', kItemLength);
  fuzz::Ending ending = fuzz::run_guarded(read_name, &read);
  Expected expected = expected_name(data, size);

  fuzz::check(ending != fuzz::Ending::exited, "the name read never exits");
  if (expected.fails) {
    fuzz::check(ending == fuzz::Ending::aborted, "input ending inside the name ends the run");
  } else {
    fuzz::check(ending == fuzz::Ending::returned, "a complete name is read without a failure");
    fuzz::check(std::memcmp(read.item, expected.item, kItemLength) == 0,
                "the name is the first 20 characters of the line, blank-filled to 30");
    fuzz::check(
        read.end_status == (expected.line_ended ? 0 : textio::kEndOfFile),
        "the end of the name read reports the end of the input exactly when no line end follows");
    fuzz::check(textio::unit(textio::kInputUnit).end_of_file == !expected.line_ended,
                "console input is marked ended exactly when no line end follows the name");
    fuzz::check(textio::io_state().state_word == textio::kUnitsInitialised &&
                    textio::io_state().format == nullptr,
                "the name read leaves no transfer and no format behind");
  }
  fuzz::release_unit(textio::kInputUnit, fd);
  return 0;
}
