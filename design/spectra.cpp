/*
 * Computes oscillator responses for the design library, as whole spectra or for one period. The
 * spectra, of one component or RotD100 of a pair, are handed to the engine. For one period the
 * recursion is stepped here with the engine's rest coefficients: displacement_peak runs it forward
 * to find the peak, its sample and its direction, and displacement_weights runs it backward from a
 * sample to find how much each input sample contributes there. Both use the same coefficients, so
 * the weights taken at a peak's sample reproduce the displacement found there.
 */
#include "design/spectra.h"

#include <cmath>

#include "engine/double_response.h"
#include "engine/spectrum_sweep.h"
#include "engine/rotd.h"

namespace design {

std::vector<double> component_psa(const Series& series, double h, std::span<const double> periods,
                                  int threads) {
  engine::Record<double> record;
  record.dt = series.dt;
  record.nn = static_cast<std::int64_t>(series.samples.size());
  record.ddy[0] = series.samples;
  engine::SweepOptions options;
  options.threads = threads;
  const std::vector<engine::SpectrumRow<double>> rows =
      engine::sweep_spectra<double>(h, record, periods, options);
  std::vector<double> psa(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    psa[i] = engine::pseudo_spectral_acceleration(periods[i], rows[i].sd[0]);
  }
  return psa;
}

base::Result<std::vector<double>> rotd100_psa(double dt, std::span<const double> first,
                                                 std::span<const double> second, double h,
                                                 std::span<const double> periods, int threads) {
  engine::Record<double> record;
  record.dt = dt;
  record.nn = static_cast<std::int64_t>(std::min(first.size(), second.size()));
  record.ddy[0] = first;
  record.ddy[1] = second;
  engine::RotdOptions options;
  options.threads = threads;
  const double percentile[1] = {100};
  std::vector<double> psa(periods.size());
  const engine::RotdStatus status =
      engine::rotd_spectra<double>(h, record, periods, percentile, psa, {}, options);
  if (status != engine::RotdStatus::ok) {
    return base::problem_of(std::string("RotD100: ") + engine::rotd_status_message(status));
  }
  return psa;
}

OscillatorPeak displacement_peak(double dt, std::span<const double> first,
                                 std::span<const double> second, double h, double period) {
  const engine::RestCoefficients c =
      engine::rest_coefficients(h, engine::circular_frequency(period), dt);
  // Without a second component x2 stays 0, so the peak is the largest |x1| and cos becomes its
  // sign, 1 or -1.
  const bool paired = !second.empty();
  OscillatorPeak peak;
  double x1 = 0, v1 = 0, x2 = 0, v2 = 0, largest = 0;
  for (std::size_t k = 0; k + 1 < first.size(); ++k) {
    // The new displacement waits in y1 because the velocity's update still needs the old x1.
    const double y1 = c.a11 * x1 + c.a12 * v1 + c.b11 * first[k] + c.b12 * first[k + 1];
    v1 = c.a21 * x1 + c.a22 * v1 + c.b21 * first[k] + c.b22 * first[k + 1];
    x1 = y1;
    if (paired) {
      const double y2 = c.a11 * x2 + c.a12 * v2 + c.b11 * second[k] + c.b12 * second[k + 1];
      v2 = c.a21 * x2 + c.a22 * v2 + c.b21 * second[k] + c.b22 * second[k + 1];
      x2 = y2;
    }
    const double squared = x1 * x1 + x2 * x2;
    // The strict comparison keeps the first of equal peaks. Step k ends at sample k + 1, hence the
    // index.
    if (squared > largest) {
      largest = squared;
      peak.at = k + 1;
      peak.cos = x1;
      peak.sin = x2;
    }
  }
  peak.value = std::sqrt(largest);
  if (peak.value > 0) {
    peak.cos /= peak.value;
    peak.sin /= peak.value;
  } else {
    // Without any response the direction is still a unit vector, (1, 0), and nothing is divided by
    // 0.
    peak.cos = 1;
  }
  return peak;
}

// The sum of w[k] a[k] over samples 0 ... at is the displacement at that sample, for an oscillator
// starting from rest. One backward pass gives all the weights, instead of one response run per
// sample. For at = 0 the only weight is 0.
std::vector<double> displacement_weights(double dt, double h, double period, std::size_t at) {
  const engine::RestCoefficients c =
      engine::rest_coefficients(h, engine::circular_frequency(period), dt);
  // The state after step m is s(m+1) = A s(m) + B0 a(m) + B1 a(m+1); the adjoint l(m) =
  // A^T l(m+1), from l(at) = (1, 0), gives each sample's weight in u(at).
  std::vector<double> w(at + 1, 0.0);
  double lx = 1, lv = 0;  // l(m+1), for the step m -> m+1
  for (std::size_t m = at; m-- > 0;) {
    // An inner sample acts twice, as the end of one step and the start of the next, so its weight
    // is added up over two passes of the loop.
    w[m] += lx * c.b11 + lv * c.b21;
    w[m + 1] += lx * c.b12 + lv * c.b22;
    // The matrix is transposed here: a21 and a12 have changed places compared with the forward
    // step.
    const double px = c.a11 * lx + c.a21 * lv;
    const double pv = c.a12 * lx + c.a22 * lv;
    lx = px;
    lv = pv;
  }
  return w;
}

double circular_frequency(double period) { return engine::circular_frequency(period); }

}  // namespace design
