#include "run/record_file.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/spectrum_sweep.h"
#include "run/program.h"
#include "textio/failure_report.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace run {
namespace {

constexpr char kOverCapacity[] = "more than 33000 samples in the record file";

// One record read of four reals into the given places: begin (end of file handled), four items,
// end. Returns 0 when every stage gave 0; otherwise the first nonzero status, at once.
int read_sample(float* time, float* ddy1, float* ddy2, float* ddy3) {
  if (int status = textio::begin_free_form_read(kFileUnit, true, false); status != 0) {
    return status;
  }
  for (float* item : {time, ddy1, ddy2, ddy3}) {
    if (int status = textio::read_real(*item); status != 0) return status;
  }
  return textio::end_free_form_read();
}

}  // namespace

RecordRead read_record_file(std::span<float> time, std::span<float> ddy1, std::span<float> ddy2,
                            std::span<float> ddy3) {
  RecordRead result;
  std::memset(result.head, ' ', sizeof result.head);

  // Header: four texts; its statuses are not examined (its failures end the run inside).
  textio::begin_free_form_read(kFileUnit, false, false);
  for (auto& head : result.head) textio::read_text(head);
  textio::end_free_form_read();

  const std::size_t capacity = std::min({time.size(), ddy1.size(), ddy2.size(), ddy3.size(),
                                         static_cast<std::size_t>(engine::kCapacity)});
  std::int32_t i = 1;
  for (;;) {
    if (static_cast<std::size_t>(i) <= capacity) {
      std::size_t k = static_cast<std::size_t>(i) - 1;
      if (read_sample(&time[k], &ddy1[k], &ddy2[k], &ddy3[k]) != 0) break;
    } else {
      // A sample past the capacity is read into scratch places only: when it is complete, the
      // record is too long for the run.
      float scratch[4] = {};
      if (read_sample(&scratch[0], &scratch[1], &scratch[2], &scratch[3]) != 0) break;
      textio::end_run_with_message(kOverCapacity, false);
    }
    ++i;
  }
  textio::close_unit(kFileUnit, false);

  result.nn = i - 1;
  float time1 = capacity >= 1 ? time[0] : 0.0f;
  float time2 = capacity >= 2 ? time[1] : 0.0f;
  result.dt = static_cast<float>(static_cast<double>(time2) - static_cast<double>(time1));
  return result;
}

float read_damping_factor(float previous) {
  float h = previous;
  textio::begin_free_form_read(textio::kInputUnit, false, false);
  textio::read_real(h);
  textio::end_free_form_read();
  return h;
}

}  // namespace run
