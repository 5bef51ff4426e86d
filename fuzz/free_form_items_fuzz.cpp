// Fuzz target: arbitrary free-form reads of text and real items on one unit, one read after
// another, with or without end-of-file and error handling, over a stream whose reads come in
// small pieces and may fail.
//
// Input: a few leading bytes that describe the reads, then the bytes of the file.
//   byte 0     bits 0-2: number of reads - 1; bits 3-5: read size (kChunks); bit 7: a read
//              error is injected
//   byte 1     only with bit 7: the error comes at byte 8 x this value of the file
//   one byte per read: bit 0: real items (else text); bits 1-3: item count - 1; bit 4: end of
//              file handled; bit 5: errors handled; bits 6-7: text length (kTextLengths)
// Besides the sanitizers, the shared state is checked after every call: a transfer stays under
// way exactly while its calls return 0, and every status handed back ends it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"
#include "run/program.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace {

constexpr std::size_t kChunks[8] = {0, 1, 2, 3, 7, 16, 61, 255};
constexpr std::size_t kTextLengths[4] = {1, 7, 20, 200};

struct ReadPlan {
  bool real;
  int count;
  bool end_handled;
  bool error_handled;
  std::size_t length;
};

struct Plan {
  int reads = 0;
  ReadPlan read[8];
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
  Plan& plan = *static_cast<Plan*>(context);
  for (int r = 0; r < plan.reads; ++r) {
    const ReadPlan& p = plan.read[r];
    // Abandoned on its first nonzero status, as the record loop does; a read that handles
    // nothing goes on whatever the statuses, as the header read does (only the unreported end
    // of file can come back then).
    const bool examined = p.end_handled || p.error_handled;
    int status = textio::begin_free_form_read(run::kFileUnit, p.end_handled, p.error_handled);
    check_status(status, "a read that began is under way", "a refused read is not under way");
    if (status != 0 && examined) continue;
    bool abandoned = false;
    for (int k = 0; k < p.count && !abandoned; ++k) {
      char* item = plan.items + static_cast<std::size_t>(k) * p.length;
      status = p.real ? textio::read_free_form_items(textio::ItemKind::real, 1, item, sizeof(float))
                      : textio::read_free_form_items(textio::ItemKind::text, 1, item, p.length);
      check_status(status, "a read stays under way between its items",
                   "an item's failure handed back ends the transfer");
      abandoned = status != 0 && examined;
    }
    if (abandoned) continue;
    textio::end_free_form_read();
    fuzz::check(!transfer_under_way(), "a read's end ends the transfer");
  }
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
  if (size - k < static_cast<std::size_t>(plan.reads)) return 0;
  for (int r = 0; r < plan.reads; ++r) {
    const std::uint8_t b = data[k++];
    ReadPlan& p = plan.read[r];
    p.real = (b & 1) != 0;
    p.count = 1 + ((b >> 1) & 7);
    p.end_handled = (b & 0x10) != 0;
    p.error_handled = (b & 0x20) != 0;
    p.length = p.real ? sizeof(float) : kTextLengths[b >> 6];
  }
  // Exactly sized for the largest read, so that any store past an item's end is caught.
  std::size_t room = 0;
  for (int r = 0; r < plan.reads; ++r) {
    std::size_t need = static_cast<std::size_t>(plan.read[r].count) * plan.read[r].length;
    if (need > room) room = need;
  }
  char* items = new char[room];
  std::memset(items, '#', room);
  plan.items = items;

  fuzz::set_read_chunk(kChunks[(head >> 3) & 7], fail_at);
  fuzz::reset_units();
  int fd = fuzz::feed_unit(run::kFileUnit, data + k, size - k, "items.txt");
  fuzz::Ending ending = fuzz::run_guarded(run_reads, &plan);
  fuzz::check(ending != fuzz::Ending::exited, "free-form reading never exits");
  fuzz::release_unit(run::kFileUnit, fd);
  fuzz::set_read_chunk(0);
  delete[] items;
  return 0;
}
