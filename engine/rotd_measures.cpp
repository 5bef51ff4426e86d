// The measures beyond the RotD percentiles (rotd_measures.h).
#include "engine/rotd_measures.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace engine {

// The medians of all rows must exist before the angle search, because each angle's penalty sums
// over every row.
template <class Real>
RotdStatus rotd_angle_measures(std::span<const Real> values, int angles,
                               RotdAngleMeasures<Real>& out) {
  if (angles < 2 || angles > kRotdMaxAngles || angles % 2 != 0) {
    return RotdStatus::bad_angle_count;
  }
  const std::size_t n = static_cast<std::size_t>(angles);
  if (values.size() % n != 0) return RotdStatus::bad_output_size;
  const std::size_t rows = values.size() / n;
  const std::size_t half = n / 2;
  const double step = 180.0 / angles;
  // Cleared only after the checks, so a refused call leaves the caller's old results; the
  // push_back calls below need the vectors empty.
  out = {};

  std::vector<Real> gm(rows * half);  // GMRotD, row i at [i*half, (i+1)*half)
  for (std::size_t i = 0; i < rows; ++i) {
    const Real* row = values.data() + i * n;
    std::size_t least = 0, largest = 0;
    bool not_a_number = std::isnan(row[0]);
    for (std::size_t k = 1; k < n; ++k) {
      // Strict comparisons keep the first of equal values. A not-a-number compares false and would
      // go unnoticed here, hence the separate flag.
      if (row[k] < row[least]) least = k;
      if (row[k] > row[largest]) largest = k;
      not_a_number = not_a_number || std::isnan(row[k]);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.rotd00_angle.push_back(not_a_number ? nan : static_cast<double>(least) * step);
    out.rotd100_angle.push_back(not_a_number ? nan : static_cast<double>(largest) * step);
    for (std::size_t k = 0; k < half; ++k) {
      // Multiplying in double keeps large floats from overflowing: 1e30 times 1e30 is 1e60, beyond
      // float but not double. With 180 angles, k = 10 pairs 10 with 100 degrees.
      gm[i * half + k] = static_cast<Real>(
          std::sqrt(static_cast<double>(row[k]) * static_cast<double>(row[k + half])));
    }
  }
  out.gmrotd50.resize(rows);
  const Real fifty[] = {50};
  rotd_percentiles(std::span<const Real>(gm), static_cast<int>(half), fifty, out.gmrotd50);

  std::size_t best = 0;
  double best_penalty = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < half; ++k) {
    double penalty = 0;
    for (std::size_t i = 0; i < rows; ++i) {
      const double median = out.gmrotd50[i];
      // The negated test also drops a not-a-number median. A dropped row is left out at every
      // angle, so the penalties stay comparable.
      if (!(median > 0) || !std::isfinite(median)) continue;
      // Relative to the median, so periods with large values don't dominate: 12 against a median
      // of 10 adds 0.04.
      const double spread = static_cast<double>(gm[i * half + k]) / median - 1;
      penalty += spread * spread;
    }
    // When no row counts, every penalty is 0 and angle 0 wins.
    if (penalty < best_penalty) {
      best_penalty = penalty;
      best = k;
    }
  }
  out.gmroti50_angle = static_cast<double>(best) * step;
  for (std::size_t i = 0; i < rows; ++i) out.gmroti50.push_back(gm[i * half + best]);
  return RotdStatus::ok;
}

template RotdStatus rotd_angle_measures<float>(std::span<const float>, int,
                                               RotdAngleMeasures<float>&);
template RotdStatus rotd_angle_measures<double>(std::span<const double>, int,
                                                RotdAngleMeasures<double>&);

}  // namespace engine
