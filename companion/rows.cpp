/*
 * Sweeps a record of one to three components for its peak responses at each period. The engine's
 * record carries one sample count for all components, so the path splits on length: components of
 * one length go through engine_record into a single sweep, others through sweep_component one by
 * one. Both paths end in sweep_rows.
 */
#include "companion/rows.h"

#include <cassert>
#include <cstdint>

namespace companion {

engine::Record<float> engine_record(const formats::Record& record, std::size_t samples_taken) {
  assert(record.components.size() <= 3 && samples_taken <= record.shortest());
  engine::Record<float> samples{record.dt, static_cast<std::int32_t>(samples_taken), {}};
  for (std::size_t c = 0; c < record.components.size(); ++c) {
    samples.ddy[c] = record.components[c].samples;
  }
  return samples;
}

std::vector<engine::SpectrumRow<float>> sweep_rows(float h, const engine::Record<float>& record,
                                                   std::span<const float> periods) {
  return engine::sweep_spectra(h, record, periods, engine::SweepOptions{.threads = 1});
}

std::vector<engine::SpectrumRow<float>> sweep_component(float h, const formats::Record& record,
                                                        std::size_t c,
                                                        std::span<const float> periods) {
  const std::vector<float>& samples = record.components[c].samples;
  engine::Record<float> one{record.dt, static_cast<std::int32_t>(samples.size()), {}};
  // The component keeps its own index c, so its peaks land where sweep_components picks them up.
  one.ddy[c] = samples;
  return sweep_rows(h, one, periods);
}

std::vector<engine::SpectrumRow<float>> sweep_components(float h, const formats::Record& record,
                                                         std::span<const float> periods) {
  if (record.one_length()) return sweep_rows(h, engine_record(record, record.shortest()), periods);
  std::vector<engine::SpectrumRow<float>> rows(periods.size());
  for (std::size_t c = 0; c < record.components.size(); ++c) {
    const std::vector<engine::SpectrumRow<float>> own = sweep_component(h, record, c, periods);
    // With lengths 3000 and 2800, sa[0] comes from 3000 samples and sa[1] from 2800. Row k is the
    // same period in each sweep, so writing it again changes nothing.
    for (std::size_t k = 0; k < rows.size(); ++k) {
      rows[k].period = own[k].period;
      rows[k].sa[c] = own[k].sa[c];
      rows[k].sv[c] = own[k].sv[c];
      rows[k].sd[c] = own[k].sd[c];
    }
  }
  return rows;
}

}  // namespace companion
