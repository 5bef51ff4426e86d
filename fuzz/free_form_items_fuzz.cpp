// Fuzz target: arbitrary free-form reads of text and real items on one unit, one read after
// another, with or without end-of-file and error handling, over a stream whose reads come in
// small pieces and may fail.
//
// Input: a few leading bytes that describe the reads, then the bytes of the file.
//   byte 0     bits 0-2: number of reads - 1; bits 3-5: read size (kChunks); bit 7: a read
//              error is injected
//   byte 1     only with bit 7: the error comes at byte 8 x this value of the file
//   one byte per read (see read_plan.h)
// Besides the sanitizers, the shared state is checked after every call: a transfer stays under
// way exactly while its calls return 0, and every status handed back ends it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "fuzz/read_plan.h"
#include "run/program.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace {

using fuzz::Call;
using fuzz::Plan;

struct Pass {
  const Plan* plan;
  char* items;  // room for the largest read of the plan
};

bool transfer_under_way() {
  return (textio::io_state().state_word & textio::kTransferInProgress) != 0;
}

// A nonzero status hands the failure back: the transfer must be over. A zero status from a
// begin or an item call leaves it under way.
void check_status(int status, const char* what_if_zero, const char* what_if_nonzero) {
  if (status == 0) {
    fuzz::check(transfer_under_way(), what_if_zero);
  } else {
    fuzz::check(!transfer_under_way(), what_if_nonzero);
  }
}

void run_reads(void* context) {
  const Pass& pass = *static_cast<Pass*>(context);
  fuzz::carry_out(*pass.plan, pass.items, [](Call call, int status) {
    switch (call) {
      case Call::begin:
        check_status(status, "a read that began is under way", "a refused read is not under way");
        break;
      case Call::item:
        check_status(status, "a read stays under way between its items",
                     "an item's failure handed back ends the transfer");
        break;
      case Call::end:
        fuzz::check(!transfer_under_way(), "a read's end ends the transfer");
        break;
    }
  });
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
  long fail_at = -1;
  if (head & 0x80) {
    if (k == size) return 0;
    fail_at = 8L * data[k++];
  }
  if (!fuzz::decode_reads(plan, data, size, k)) return 0;
  // Exactly sized for the largest read, so that any store past an item's end is caught.
  char* items = new char[plan.room];
  std::memset(items, '#', plan.room);
  Pass pass{&plan, items};

  fuzz::set_read_chunk(fuzz::kChunks[(head >> 3) & 7], fail_at);
  fuzz::reset_units();
  int fd = fuzz::feed_unit(run::kFileUnit, data + k, size - k, "items.txt");
  fuzz::Ending ending = fuzz::run_guarded(run_reads, &pass);
  fuzz::check(ending != fuzz::Ending::exited, "free-form reading never exits");
  fuzz::release_unit(run::kFileUnit, fd);
  fuzz::set_read_chunk(0);
  delete[] items;
  return 0;
}
