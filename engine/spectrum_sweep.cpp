#include "engine/spectrum_sweep.h"

#include <algorithm>
#include <vector>

#include "engine/oscillator_response.h"

namespace engine {

float sweep_period(int j) {
  return static_cast<float>(static_cast<double>(j) * static_cast<double>(kPeriodStep));
}

float sweep_omega(float period) {
  return static_cast<float>(static_cast<double>(kOmegaNumerator) / static_cast<double>(period));
}

void sweep_spectra(float h, const Record& record, RowSink& sink) {
  // resp writes samples 1 ... max(nn, 1) of each history.
  const std::size_t length = static_cast<std::size_t>(std::max<std::int32_t>(record.nn, 1));
  std::vector<float> acc(length), vel(length), dis(length);
  const std::int32_t nd = static_cast<std::int32_t>(length);
  for (int j = 1; j <= kPeriodCount; ++j) {
    SpectrumRow row;
    row.period = sweep_period(j);
    const float omega = sweep_omega(row.period);
    for (int c = 0; c < 3; ++c) {
      if (record.ddy[c].empty()) continue;  // an absent component keeps its zero peaks
      resp(h, omega, record.dt, record.nn, record.ddy[c], acc, vel, dis, nd, row.sa[c], row.sv[c],
           row.sd[c]);
    }
    sink.write_row(row);
  }
}

}  // namespace engine
