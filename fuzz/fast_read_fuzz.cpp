// Fuzz target: free-form reading with fast reading on gives exactly what the character-wise
// path gives. Each input is read twice, from a fresh state each time, once with fast reading off
// and once with it on, and everything a caller or a report could see is compared after every
// call: statuses, every byte of the items (so every stored float bit for bit), the transfer
// state, the read state (repeat count, current value, stop flag, end-of-file mark), the unit's
// position, line number, end-of-file flag and stream error, how the run ended and the report.
//
// Input: a few leading bytes that describe the reads, then the bytes of the file.
//   byte 0     bits 0-2: number of reads - 1; bits 3-5: read size (kChunks); bit 6: the fast
//              pass's read sizes come from byte 1's high bits instead; bit 7: a read error is
//              injected
//   byte 1     only with bit 6 or bit 7: bits 0-4 the error comes at byte 8 x this value of the
//              file; bits 5-7 the fast pass's read size (kChunks)
//   one byte per read (see read_plan.h)
// The two passes may read the stream in pieces of different sizes: where values straddle the
// end of the read-ahead must not matter either.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "fuzz/harness.h"
#include "fuzz/read_plan.h"
#include "run/program.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace {

using fuzz::Call;
using fuzz::kChunks;
using fuzz::Plan;

// One pass: the plan, its items, and what was seen after every call.
struct Pass {
  const Plan* plan;
  char* items;
  std::string seen;
};

template <typename T>
void note(std::string& seen, const T& value) {
  seen.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Everything observable after one call: its status, the items, the state.
void note_call(Pass& pass, int status) {
  std::string& seen = pass.seen;
  note(seen, status);
  seen.append(pass.items, pass.plan->room);
  const textio::IoState& state = textio::io_state();
  note(seen, state.state_word);
  note(seen, state.current_unit);
  const textio::ListRead& list = textio::io_context().list;
  note(seen, list.repeat_count);
  note(seen, list.kind);
  if (list.kind == textio::ValueKind::number) note(seen, list.number);  // bit for bit
  if (list.kind == textio::ValueKind::text && list.text != nullptr) {
    seen.append(list.text, list.text_length);
  }
  note(seen, list.stopped);
  note(seen, list.end_met);
  const textio::Unit& u = textio::unit(run::kFileUnit);
  note(seen, u.connected());
  if (!u.connected()) return;
  note(seen, textio::logical_position(u));
  note(seen, textio::line_number(u));
  note(seen, u.end_of_file);
  note(seen, textio::stream_read_error(u));
}

void run_reads(void* context) {
  Pass& pass = *static_cast<Pass*>(context);
  fuzz::carry_out(*pass.plan, pass.items, [&pass](Call, int status) { note_call(pass, status); });
}

// Reads the file once with fast reading as given; returns what was seen, the ending and the
// report appended.
std::string read_through(const Plan& plan, bool fast, std::size_t chunk, long fail_at,
                         const std::uint8_t* file, std::size_t size) {
  char* items = new char[plan.room];
  std::memset(items, '#', plan.room);
  Pass pass{&plan, items, {}};
  fuzz::set_read_chunk(chunk, fail_at);
  fuzz::reset_units();
  textio::set_fast_reading(fast);
  const int fd = fuzz::feed_unit(run::kFileUnit, file, size, "items.txt");
  const fuzz::Ending ending = fuzz::run_guarded(run_reads, &pass);
  fuzz::check(ending != fuzz::Ending::exited, "free-form reading never exits");
  note(pass.seen, ending);
  pass.seen += fuzz::error_output();
  fuzz::release_unit(run::kFileUnit, fd);
  fuzz::set_read_chunk(0);
  delete[] items;
  return std::move(pass.seen);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t k = 0;
  const std::uint8_t head = data[k++];
  Plan plan;
  plan.reads = 1 + (head & 7);
  const std::size_t slow_chunk = kChunks[(head >> 3) & 7];
  std::size_t fast_chunk = slow_chunk;
  long fail_at = -1;
  if (head & 0xC0) {
    if (k == size) return 0;
    const std::uint8_t extra = data[k++];
    if (head & 0x40) fast_chunk = kChunks[extra >> 5];
    if (head & 0x80) fail_at = 8L * (extra & 31);
  }
  if (!fuzz::decode_reads(plan, data, size, k)) return 0;

  const std::string slow = read_through(plan, false, slow_chunk, fail_at, data + k, size - k);
  const std::string fast = read_through(plan, true, fast_chunk, fail_at, data + k, size - k);
  fuzz::check(slow == fast, "fast reading gives what character-wise reading gives");
  return 0;
}
