#include "engine/spectrum_sweep.h"

#include "engine/oscillator_response.h"

namespace engine {

float sweep_period(int j) {
  return static_cast<float>(static_cast<double>(j) * static_cast<double>(kPeriodStep));
}

float sweep_omega(float period) {
  return static_cast<float>(static_cast<double>(kOmegaNumerator) / static_cast<double>(period));
}

void sweep_spectra(float h, float dt, std::int32_t nn, std::span<const float> ddy1,
                   std::span<const float> ddy2, std::span<const float> ddy3, std::span<float> acc,
                   std::span<float> vel, std::span<float> dis, RowSink& sink) {
  const std::span<const float> components[3] = {ddy1, ddy2, ddy3};
  for (int j = 1; j <= kPeriodCount; ++j) {
    SpectrumRow row;
    row.period = sweep_period(j);
    const float omega = sweep_omega(row.period);
    for (int c = 0; c < 3; ++c) {
      resp(h, omega, dt, nn, components[c], acc, vel, dis, kCapacity, row.sa[c], row.sv[c],
           row.sd[c]);
    }
    sink.write_row(row);
  }
}

}  // namespace engine
