// RotD in double precision: the directions, the units of work (runs of periods with the same
// sub-step count, taken in order by the calling thread and the workers), the percentiles.
#include "engine/rotd_double.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/rotd_double_kernel.h"
#include "engine/worker_threads.h"

namespace engine {
namespace {

using Kernel = void (*)(const rotd_kernel::DoubleGroup&);

// The two values belong together: group is the largest number of periods one call of integrate
// takes, and rotd_peaks_double_with_largest cuts its units to that length.
struct KernelChoice {
  Kernel integrate;
  int group;
};

// An unsupported width is not an error but falls back to the baseline kernel, and a build without
// SPECTRA_X86_KERNELS has just that one to return.
KernelChoice double_rotd_kernel_for(VectorWidth width) {
  if (width == VectorWidth::automatic) {
    width = widest_vector_width();
  } else if (!vector_width_supported(width)) {
    width = VectorWidth::baseline;
  }
#ifdef SPECTRA_X86_KERNELS
  if (width == VectorWidth::avx512) {
    return {rotd_kernel::integrate_double_group_avx512, rotd_kernel::kAvx512Group};
  }
  if (width == VectorWidth::avx2) {
    return {rotd_kernel::integrate_double_group_avx2, rotd_kernel::kAvx2Group};
  }
#endif
  return {rotd_kernel::integrate_double_group_baseline, rotd_kernel::kBaselineGroup};
}

bool components_long_enough(const DoubleRecord& record) {
  // A negative nn counts as 0 here; cast directly to size_t it would become a huge length that no
  // component could reach.
  const std::size_t nn = static_cast<std::size_t>(std::max<std::int64_t>(record.nn, 0));
  return (record.ddy[0].empty() || record.ddy[0].size() >= nn) &&
         (record.ddy[1].empty() || record.ddy[1].size() >= nn);
}

// periods * angles, or the largest size_t when that does not fit.
std::size_t row_values(std::size_t rows, int angles) {
  const std::size_t n = static_cast<std::size_t>(angles);
  // Dividing first detects the overflow before it can wrap. The caller must have checked that
  // angles is at least 1, or this divides by zero.
  return rows > std::numeric_limits<std::size_t>::max() / n
             ? std::numeric_limits<std::size_t>::max()
             : rows * n;
}

bool valid_percentiles(std::span<const double> percentiles) {
  return std::all_of(percentiles.begin(), percentiles.end(),
                     [](double p) { return p >= 0.0 && p <= 100.0; });  // false for NaN too
}

// A run of neighbouring periods, periods[first] to periods[first + count - 1], that share one
// sub-step count. Being contiguous, it maps to one contiguous block of output rows.
struct Unit {
  std::size_t first = 0;
  int count = 0;
  int substeps = 1;
};

// Shared by the calling thread and the workers. It is filled before the workers are created and
// from then on only next changes; units cover disjoint rows, so the threads write their results
// without a lock.
struct Job {
  double h = 0;
  const DoubleRecord* record = nullptr;
  std::span<const double> periods;
  rotd_kernel::DoubleGroup pattern;
  KernelChoice kernel{};
  std::vector<Unit> units;
  double* sd = nullptr;
  double* sa = nullptr;
  double* largest = nullptr;
  // Kept as size_t so that the row offsets first * angles are not computed in int.
  std::size_t angles = 0;
  std::atomic<std::size_t> next{0};
};

// Run by each participating thread until the units are used up. Coefficients, scratch and the copy
// of the pattern are local, so threads share nothing writable except the counter and the disjoint
// output rows.
void work_units(Job& job) {
  std::vector<double> scratch(rotd_kernel::scratch_doubles(*job.pattern.lanes, job.sa != nullptr));
  DoubleCoefficients coefficients[rotd_kernel::kMaxGroup];
  rotd_kernel::DoubleGroup group = job.pattern;
  group.coefficients = coefficients;
  group.scratch = scratch.data();
  for (;;) {
    // Relaxed order is enough because the counter publishes no data; it only has to hand out each
    // index once. A thread that draws an index past the end stops.
    const std::size_t u = job.next.fetch_add(1, std::memory_order_relaxed);
    if (u >= job.units.size()) return;
    const Unit& unit = job.units[u];
    // The coefficients are those of a sub-step, not of a sample interval: dt = 0.01 with 4
    // sub-steps gives 0.0025.
    const double step = job.record->dt / unit.substeps;
    for (int i = 0; i < unit.count; ++i) {
      coefficients[i] = double_coefficients(job.h, double_omega(job.periods[unit.first + i]), step);
    }
    group.count = unit.count;
    group.substeps = unit.substeps;
    // sd and sa hold a row of N values per period, largest a single value: with first = 8 and N =
    // 180 the rows start at element 1440, but largest at element 8.
    group.sd = job.sd + unit.first * job.angles;
    group.sa = job.sa == nullptr ? nullptr : job.sa + unit.first * job.angles;
    group.largest = job.largest == nullptr ? nullptr : job.largest + unit.first;
    job.kernel.integrate(group);
  }
}

void* worker_main(void* job) {
  work_units(*static_cast<Job*>(job));
  return nullptr;
}

// The percentile p (0 ... 100) of n sorted values, none of them not-a-number.
double percentile_of_sorted(const double* v, int n, double p) {
  // For n = 180 and p = 50, r = 89.5, so i = 89, f = 0.5 and the result is midway between v[89]
  // and v[90].
  const double r = p * static_cast<double>(n - 1) / 100.0;
  const double whole = std::floor(r);
  const int i = static_cast<int>(whole);
  const double f = r - whole;
  // Testing f first keeps the read in range: p = 100 gives i = n - 1, where v[i + 1] does not
  // exist. The equality test also keeps two infinite neighbours infinite, since their difference
  // would be not-a-number.
  if (f == 0 || v[i + 1] == v[i]) return v[i];
  return v[i] + f * (v[i + 1] - v[i]);
}

// out[q*rows + i]: percentile q of row i of `values` (N each), every value v of row i taken as
// value_of(i, v).
template <class ValueOf>
void percentiles_of_rows(std::span<const double> values, int angles,
                         std::span<const double> percentiles, std::span<double> out,
                         std::size_t rows, ValueOf value_of) {
  const std::size_t n = static_cast<std::size_t>(angles);
  // One buffer reused for the rows: the input is const, and sorting has to act on the values after
  // value_of, not on the stored ones.
  std::vector<double> row(n);
  for (std::size_t i = 0; i < rows; ++i) {
    bool not_a_number = false;
    for (std::size_t k = 0; k < n; ++k) {
      row[k] = value_of(i, values[i * n + k]);
      not_a_number = not_a_number || std::isnan(row[k]);
    }
    // std::sort needs a strict weak ordering, which not-a-number breaks, so such a row is left
    // unsorted and gets not-a-number for each percentile.
    if (!not_a_number) std::sort(row.begin(), row.end());
    for (std::size_t q = 0; q < percentiles.size(); ++q) {
      out[q * rows + i] = not_a_number ? std::numeric_limits<double>::quiet_NaN()
                                       : percentile_of_sorted(row.data(), angles, percentiles[q]);
    }
  }
}

}  // namespace

// Folds the angle into the first octant before calling the library. With N = 180, k = 135 mirrors
// to k = 45 and gives {-c, c}; k = 60 goes through its complement of 30 degrees; k = 90 has
// complement 0 and so gives exactly {0, 1}.
RotdDirectionDouble rotd_direction_double(int angles, int k) {
  if (angles < 1 || k < 0 || k >= angles) return {};
  // The products are formed in 64 bits because angles is not bounded above here. The mirrored
  // index angles - k lies below angles / 2, so the recursion goes one level deep.
  if (2 * static_cast<std::int64_t>(k) > angles) {
    const RotdDirectionDouble d = rotd_direction_double(angles, angles - k);  // 180 - theta
    return {-d.cos, d.sin};
  }
  const double pi = std::numbers::pi;
  if (4 * static_cast<std::int64_t>(k) == angles) {  // 45 degrees: both the same
    const double c = std::cos(pi / 4);
    return {c, c};
  }
  if (4 * static_cast<std::int64_t>(k) < angles) {
    const double theta = pi * k / angles;
    return {std::cos(theta), std::sin(theta)};
  }
  const double complement = pi * (angles - 2 * k) / (2.0 * angles);  // 90 degrees - theta
  return {std::sin(complement), std::cos(complement)};
}

RotdStatus rotd_peaks_double(double h, const DoubleRecord& record, std::span<const double> periods,
                             std::span<double> sd, std::span<double> sa,
                             const RotdDoubleOptions& options) {
  return rotd_peaks_double_with_largest(h, record, periods, sd, sa, {}, options);
}

RotdStatus rotd_peaks_double_with_largest(double h, const DoubleRecord& record,
                                          std::span<const double> periods, std::span<double> sd,
                                          std::span<double> sa, std::span<double> largest,
                                          const RotdDoubleOptions& options) {
  const int n = options.angles;
  // Has to come before row_values, which divides by n.
  if (n < 1 || n > kRotdMaxAngles) return RotdStatus::bad_angle_count;
  if (!components_long_enough(record)) return RotdStatus::short_component;
  const std::size_t size = row_values(periods.size(), n);
  if (sd.size() != size || !(sa.empty() || sa.size() == size) ||
      !(largest.empty() || largest.size() == periods.size())) {
    return RotdStatus::bad_output_size;
  }
  // Placed after the last check, so a refused call leaves largest untouched.
  std::fill(largest.begin(), largest.end(), 0.0);
  if (periods.empty()) return RotdStatus::ok;

  rotd_kernel::AngleLanes lanes;
  lanes.angles = n;
  // Only the angles from 0 to 90 degrees get a lane: 91 for N = 180, and 3 for N = 5 (0, 36 and 72
  // degrees). Angle N - j has the direction of angle j with the sign of cos flipped, so the table
  // need not hold it.
  lanes.lanes = n / 2 + 1;
  // Rounds up to a multiple of kLaneAlign; were that 8, 91 lanes would become 96. The added
  // entries keep the direction {0, 0} from the vectors' initial fill.
  lanes.padded = (lanes.lanes + rotd_kernel::kLaneAlign - 1) / rotd_kernel::kLaneAlign *
                 rotd_kernel::kLaneAlign;
  std::vector<double> cos(static_cast<std::size_t>(lanes.padded), 0.0);
  std::vector<double> sin(cos.size(), 0.0);
  for (int j = 0; j < lanes.lanes; ++j) {
    const RotdDirectionDouble d = rotd_direction_double(n, j);
    cos[j] = d.cos;
    sin[j] = d.sin;
  }
  lanes.cos = cos.data();
  lanes.sin = sin.data();

  Job job;
  job.h = h;
  job.record = &record;
  job.periods = periods;
  job.pattern.nn = record.nn;
  for (int c = 0; c < 2; ++c) {
    if (!record.ddy[c].empty()) job.pattern.ddy[c] = record.ddy[c].data();  // else no motion
  }
  job.pattern.lanes = &lanes;
  job.kernel = double_rotd_kernel_for(options.width);
  job.sd = sd.data();
  job.sa = sa.empty() ? nullptr : sa.data();
  job.largest = largest.empty() ? nullptr : largest.data();
  job.angles = static_cast<std::size_t>(n);
  job.pattern.screened = !options.every_sample;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    // A new unit starts when the sub-step count changes or the current one is full. With a group
    // of 8, twenty periods of equal count give units of 8, 8 and 4; counts 4, 4, 1, 1, 1 give
    // units of 2 and 3. Periods are not reordered, so equal counts that are apart stay in separate
    // units.
    const int k = oversample_factor(record.dt, periods[i], options.oversampling);
    if (job.units.empty() || job.units.back().substeps != k ||
        job.units.back().count == job.kernel.group) {
      job.units.push_back({i, 0, k});
    }
    ++job.units.back().count;
  }

  const std::size_t wanted =
      static_cast<std::size_t>(options.threads > 0 ? options.threads : available_processors());
  // More threads than units would find nothing to do, so a list that fits in one unit runs on the
  // calling thread alone.
  const int threads = static_cast<int>(
      std::min({wanted, job.units.size(), static_cast<std::size_t>(WorkerThreads::kMax)}));
  // One fewer than threads, as the calling thread takes units itself in work_units. The object is
  // declared after the job, the lanes and the direction vectors, so it is destroyed before the
  // data the workers read.
  const WorkerThreads workers(worker_main, &job, threads - 1);
  work_units(job);
  return RotdStatus::ok;
}

RotdStatus rotd_percentiles_double(std::span<const double> values, int angles,
                                   std::span<const double> percentiles, std::span<double> out) {
  if (angles < 1 || angles > kRotdMaxAngles) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  const std::size_t n = static_cast<std::size_t>(angles);
  // Empty values give zero rows, and then out must be empty too.
  const std::size_t rows = values.size() / n;
  if (values.size() % n != 0 || out.size() != percentiles.size() * rows) {
    return RotdStatus::bad_output_size;
  }
  percentiles_of_rows(values, angles, percentiles, out, rows,
                      [](std::size_t, double v) { return v; });
  return RotdStatus::ok;
}

RotdStatus rotd_spectra_double(double h, const DoubleRecord& record,
                               std::span<const double> periods, std::span<const double> percentiles,
                               std::span<double> psa, std::span<double> sa,
                               const RotdDoubleOptions& options) {
  // The arguments are checked here, ahead of the peaks call that repeats some of the checks, so
  // that bad percentiles or output sizes are refused before the work memory is allocated and the
  // integration run.
  if (options.angles < 1 || options.angles > kRotdMaxAngles) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  if (!components_long_enough(record)) return RotdStatus::short_component;
  const std::size_t size = percentiles.size() * periods.size();
  if (psa.size() != size || !(sa.empty() || sa.size() == size)) {
    return RotdStatus::bad_output_size;
  }
  const std::size_t values = row_values(periods.size(), options.angles);
  std::vector<double> sd_peaks(values);
  // Left empty when sa is not wanted, which tells rotd_peaks_double to skip the accelerations.
  std::vector<double> sa_peaks(sa.empty() ? 0 : values);
  const RotdStatus status = rotd_peaks_double(h, record, periods, sd_peaks, sa_peaks, options);
  if (status != RotdStatus::ok) return status;
  // Each displacement peak is converted with its own row's period before the row is sorted, so the
  // percentiles are taken and interpolated between accelerations, not displacements.
  percentiles_of_rows(
      sd_peaks, options.angles, percentiles, psa, periods.size(),
      [&](std::size_t i, double v) { return double_pseudo_acceleration(periods[i], v); });
  if (!sa.empty()) {
    percentiles_of_rows(sa_peaks, options.angles, percentiles, sa, periods.size(),
                        [](std::size_t, double v) { return v; });
  }
  return RotdStatus::ok;
}

}  // namespace engine
