#include "companion/rows.h"

#include <cassert>
#include <cstdint>

namespace companion {

engine::Record engine_record(const formats::Record& record) {
  assert(record.components.size() <= 3);
  engine::Record samples{record.dt, static_cast<std::int32_t>(record.samples()), {}};
  for (std::size_t c = 0; c < record.components.size(); ++c) {
    samples.ddy[c] = record.components[c].samples;
  }
  return samples;
}

std::vector<engine::SpectrumRow> sweep_rows(float h, const engine::Record& record,
                                            std::span<const float> periods) {
  std::vector<engine::SpectrumRow> rows;
  rows.reserve(periods.size());
  RowCollector collector(rows);
  engine::sweep_spectra_fast(h, record, periods, collector, engine::FastSweepOptions{.threads = 1});
  return rows;
}

}  // namespace companion
