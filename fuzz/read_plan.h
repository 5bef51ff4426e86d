// A plan of free-form reads on the file unit, decoded from the leading bytes of a fuzz input,
// and the loop that carries it out. Shared by the targets that read items one read after
// another.
//
// One byte per read: bit 0: real items (else text); bits 1-3: item count - 1; bit 4: end of
// file handled; bit 5: errors handled; bits 6-7: text length (kTextLengths).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "run/program.h"
#include "textio/free_form_read.h"

namespace fuzz {

// Sizes of the pieces the stream's reads come in (0: whole reads).
inline constexpr std::size_t kChunks[8] = {0, 1, 2, 3, 7, 16, 61, 255};
inline constexpr std::size_t kTextLengths[4] = {1, 7, 20, 200};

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
  std::size_t room = 0;  // bytes of the items of the largest read
};

// Decodes `plan.reads` read bytes at data[k...]; false when the input is too short.
inline bool decode_reads(Plan& plan, const std::uint8_t* data, std::size_t size, std::size_t& k) {
  if (size - k < static_cast<std::size_t>(plan.reads)) return false;
  for (int r = 0; r < plan.reads; ++r) {
    const std::uint8_t b = data[k++];
    ReadPlan& p = plan.read[r];
    p.real = (b & 1) != 0;
    p.count = 1 + ((b >> 1) & 7);
    p.end_handled = (b & 0x10) != 0;
    p.error_handled = (b & 0x20) != 0;
    p.length = p.real ? sizeof(float) : kTextLengths[b >> 6];
    plan.room = std::max(plan.room, static_cast<std::size_t>(p.count) * p.length);
  }
  return true;
}

enum class Call { begin, item, end };

// Carries out the plan on the file unit, the items of each read stored from `items` on (room
// for plan.room bytes); after_call(call, status) sees every call's status. A read is abandoned
// on its first nonzero status when it handles something, as the record loop does; a read that
// handles nothing goes on whatever the statuses, as the header read does.
template <typename AfterCall>
void carry_out(const Plan& plan, char* items, AfterCall&& after_call) {
  for (int r = 0; r < plan.reads; ++r) {
    const ReadPlan& p = plan.read[r];
    const bool examined = p.end_handled || p.error_handled;
    int status = textio::begin_free_form_read(run::kFileUnit, p.end_handled, p.error_handled);
    after_call(Call::begin, status);
    if (status != 0 && examined) continue;
    bool abandoned = false;
    for (int k = 0; k < p.count && !abandoned; ++k) {
      char* item = items + static_cast<std::size_t>(k) * p.length;
      status = p.real ? textio::read_free_form_items(textio::ItemKind::real, 1, item, sizeof(float))
                      : textio::read_free_form_items(textio::ItemKind::text, 1, item, p.length);
      after_call(Call::item, status);
      abandoned = status != 0 && examined;
    }
    if (abandoned) continue;
    after_call(Call::end, textio::end_free_form_read());
  }
}

}  // namespace fuzz
