/*
 * Derives periods, circular frequencies and pseudo-spectral values as floats from double
 * intermediates, and runs the period-by-period sweep on them. For each period the sweep forms the
 * frequency, has resp integrate the present components and passes the peaks to the sink before
 * moving on. The overload without a period list supplies the fixed grid.
 */
#include "engine/spectrum_sweep.h"

#include <algorithm>
#include <array>
#include <numbers>
#include <vector>

#include "engine/oscillator_response.h"

namespace engine {

float program_period(int j) {
  return static_cast<float>(static_cast<double>(j) * static_cast<double>(kPeriodStep));
}

float program_omega(float period) {
  return static_cast<float>(static_cast<double>(kOmegaNumerator) / static_cast<double>(period));
}

namespace {
float pseudo_omega(float period) {
  return static_cast<float>(2.0 * std::numbers::pi / static_cast<double>(period));
}
}  // namespace

float pseudo_spectral_acceleration(float period, float sd) {
  // Already rounded to float before it is squared; squaring an unrounded frequency could change
  // the last digit.
  const double w = pseudo_omega(period);
  return static_cast<float>(w * w * static_cast<double>(sd));
}

float pseudo_spectral_velocity(float period, float sd) {
  return static_cast<float>(static_cast<double>(pseudo_omega(period)) * static_cast<double>(sd));
}

std::span<const float> program_periods() {
  // Built once, on the first call; static storage keeps the returned span valid afterwards. Row j
  // sits at index j - 1, so period 0 never enters.
  static const std::array<float, kPeriodCount> grid = [] {
    std::array<float, kPeriodCount> periods{};
    for (int j = 1; j <= kPeriodCount; ++j) periods[j - 1] = program_period(j);
    return periods;
  }();
  return grid;
}

void reference_sweep(float h, const Record<float>& record, std::span<const float> periods,
                     RowSink<float>& sink) {
  // resp writes samples 1 ... max(nn, 1) of each history.
  const std::size_t length = static_cast<std::size_t>(std::max<std::int32_t>(record.nn, 1));
  // Shared by all components and periods: each resp call writes over the previous histories, and
  // only the peaks in row are kept.
  std::vector<float> acc(length), vel(length), dis(length);
  const std::int32_t nd = static_cast<std::int32_t>(length);
  for (const float period : periods) {
    SpectrumRow<float> row;
    row.period = period;
    const float omega = program_omega(period);
    for (int c = 0; c < 3; ++c) {
      if (record.ddy[c].empty()) continue;  // an absent component keeps its zero peaks
      resp(h, omega, record.dt, record.nn, record.ddy[c], acc, vel, dis, nd, row.sa[c], row.sv[c],
           row.sd[c]);
    }
    sink.write_row(row);
  }
}

void reference_sweep(float h, const Record<float>& record, RowSink<float>& sink) {
  reference_sweep(h, record, program_periods(), sink);
}

}  // namespace engine
