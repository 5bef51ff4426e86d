// RotD: the directions, the work shared between threads (groups of periods, taken in the list's
// order by the calling thread and the worker threads alike), and the percentiles.
#include "engine/rotd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/oscillator_response.h"
#include "engine/rotd_kernel.h"
#include "engine/worker_threads.h"

namespace engine {
namespace {

using Kernel = void (*)(const rotd_kernel::Group&);

struct KernelChoice {
  Kernel integrate;
  int group;  // periods it advances at once
};

KernelChoice rotd_kernel_for(VectorWidth width) {
  if (width == VectorWidth::automatic) {
    width = widest_vector_width();
  } else if (!vector_width_supported(width)) {
    width = VectorWidth::baseline;
  }
#ifdef SPECTRA_X86_KERNELS
  if (width == VectorWidth::avx512) {
    return {rotd_kernel::integrate_group_avx512, rotd_kernel::kAvx512Group};
  }
  if (width == VectorWidth::avx2)
    return {rotd_kernel::integrate_group_avx2, rotd_kernel::kAvx2Group};
#endif
  return {rotd_kernel::integrate_group_baseline, rotd_kernel::kBaselineGroup};
}

bool valid_angle_count(int angles) { return angles >= 1 && angles <= kRotdMaxAngles; }

bool valid_percentiles(std::span<const float> percentiles) {
  // Written so that not-a-number fails too.
  return std::all_of(percentiles.begin(), percentiles.end(),
                     [](float p) { return p >= 0.0f && p <= 100.0f; });
}

// A present component (not empty) must hold nn samples.
bool components_long_enough(const Record& record) {
  const std::size_t nn = static_cast<std::size_t>(std::max<std::int32_t>(record.nn, 0));
  return (record.ddy[0].empty() || record.ddy[0].size() >= nn) &&
         (record.ddy[1].empty() || record.ddy[1].size() >= nn);
}

// periods * angles, or the largest size_t when that does not fit (no span is that long).
std::size_t row_values(std::size_t rows, int angles) {
  const std::size_t n = static_cast<std::size_t>(angles);
  return rows > std::numeric_limits<std::size_t>::max() / n
             ? std::numeric_limits<std::size_t>::max()
             : rows * n;
}

bool fits(std::span<float> out, std::size_t size, bool may_be_empty) {
  return out.size() == size || (may_be_empty && out.empty());
}

// Everything the threads of one computation share. Lives in the calling thread's frame.
struct Job {
  float h = 0;
  float dt = 0;
  std::span<const float> periods;
  rotd_kernel::Group pattern;  // all but the periods, the outputs and the scratch
  KernelChoice kernel;
  float* sd = nullptr;
  float* sa = nullptr;
  float* largest = nullptr;
  std::size_t angles = 0;
  std::size_t units = 0;
  std::atomic<std::size_t> next_unit{0};
};

// Takes groups of periods in order until none is left.
void work_units(Job& job) {
  std::vector<double> scratch(rotd_kernel::scratch_doubles(*job.pattern.lanes, job.sa != nullptr));
  RespCoefficients coefficients[rotd_kernel::kMaxGroup];
  rotd_kernel::Group group = job.pattern;
  group.coefficients = coefficients;
  group.scratch = scratch.data();
  const std::size_t size = static_cast<std::size_t>(job.kernel.group);
  for (;;) {
    const std::size_t unit = job.next_unit.fetch_add(1, std::memory_order_relaxed);
    if (unit >= job.units) return;
    const std::size_t first = unit * size;
    group.count = static_cast<int>(std::min(size, job.periods.size() - first));
    for (int i = 0; i < group.count; ++i) {
      coefficients[i] = resp_coefficients(job.h, sweep_omega(job.periods[first + i]), job.dt);
    }
    group.sd = job.sd + first * job.angles;
    group.sa = job.sa == nullptr ? nullptr : job.sa + first * job.angles;
    group.largest = job.largest == nullptr ? nullptr : job.largest + first;
    job.kernel.integrate(group);
  }
}

void* worker_main(void* job) {
  work_units(*static_cast<Job*>(job));
  return nullptr;
}

// Runs the job on `threads` threads, the calling one included.
void run_job(Job& job, int threads) {
  const WorkerThreads workers(worker_main, &job, threads - 1);
  work_units(job);
}

// The percentile p (0 ... 100) of n sorted values, none of them not-a-number.
float percentile_of_sorted(const float* v, int n, float p) {
  const double r = static_cast<double>(p) * static_cast<double>(n - 1) / 100.0;
  const double whole = std::floor(r);
  const int i = static_cast<int>(whole);
  const double f = r - whole;
  // f > 0 only when r < n - 1, so v[i + 1] exists then.
  if (f == 0 || v[i + 1] == v[i]) return v[i];
  const double low = v[i];
  return static_cast<float>(low + f * (static_cast<double>(v[i + 1]) - low));
}

// Percentiles of rows of N values, each value first passed through value_of(row, value).
template <class ValueOf>
RotdStatus percentiles_of_rows(std::span<const float> values, int angles,
                               std::span<const float> percentiles, std::span<float> out,
                               std::size_t rows, ValueOf value_of) {
  const std::size_t n = static_cast<std::size_t>(angles);
  std::vector<float> row(n);
  for (std::size_t i = 0; i < rows; ++i) {
    bool not_a_number = false;
    for (std::size_t k = 0; k < n; ++k) {
      row[k] = value_of(i, values[i * n + k]);
      not_a_number = not_a_number || std::isnan(row[k]);
    }
    if (!not_a_number) std::sort(row.begin(), row.end());
    for (std::size_t q = 0; q < percentiles.size(); ++q) {
      out[q * rows + i] = not_a_number ? std::numeric_limits<float>::quiet_NaN()
                                       : percentile_of_sorted(row.data(), angles, percentiles[q]);
    }
  }
  return RotdStatus::ok;
}

float as_is(std::size_t, float value) { return value; }

}  // namespace

const char* rotd_status_message(RotdStatus status) {
  switch (status) {
    case RotdStatus::ok:
      return "ok";
    case RotdStatus::bad_angle_count:
      return "the number of angles must be 1 to 65536";
    case RotdStatus::bad_percentile:
      return "a percentile must lie between 0 and 100";
    case RotdStatus::short_component:
      return "a horizontal component holds fewer samples than the record's count";
    case RotdStatus::bad_output_size:
      return "an output array does not have the size of the result";
  }
  return "unknown status";
}

RotdDirection rotd_direction(int angles, int k) {
  if (angles < 1 || k < 0 || k >= angles) return {};
  if (2 * static_cast<std::int64_t>(k) > angles) {
    const RotdDirection d = rotd_direction(angles, angles - k);  // 180 degrees - theta
    return {-d.cos, d.sin};
  }
  const double pi = std::numbers::pi;
  if (4 * static_cast<std::int64_t>(k) <= angles) {
    const double theta = pi * k / angles;
    return {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
  }
  // 45 to 90 degrees: from the complement 90 degrees - theta = (N - 2k) * 180 / (2N) degrees.
  const double complement = pi * (angles - 2 * k) / (2.0 * angles);
  return {static_cast<float>(std::sin(complement)), static_cast<float>(std::cos(complement))};
}

RotdStatus rotd_peaks(float h, const Record& record, std::span<const float> periods,
                      std::span<float> sd, std::span<float> sa, const RotdOptions& options) {
  return rotd_peaks_with_largest(h, record, periods, sd, sa, {}, options);
}

RotdStatus rotd_peaks_with_largest(float h, const Record& record, std::span<const float> periods,
                                   std::span<float> sd, std::span<float> sa,
                                   std::span<float> largest, const RotdOptions& options) {
  const int n = options.angles;
  if (!valid_angle_count(n)) return RotdStatus::bad_angle_count;
  if (!components_long_enough(record)) return RotdStatus::short_component;
  const std::size_t size = row_values(periods.size(), n);
  if (!fits(sd, size, false) || !fits(sa, size, true) || !fits(largest, periods.size(), true)) {
    return RotdStatus::bad_output_size;
  }
  std::fill(largest.begin(), largest.end(), 0.0f);
  if (periods.empty()) return RotdStatus::ok;

  // The angle lanes: lane j carries angle j (and its mirror N - j).
  rotd_kernel::AngleLanes lanes;
  lanes.angles = n;
  lanes.lanes = n / 2 + 1;
  lanes.padded = (lanes.lanes + rotd_kernel::kLaneAlign - 1) / rotd_kernel::kLaneAlign *
                 rotd_kernel::kLaneAlign;
  std::vector<double> cos(static_cast<std::size_t>(lanes.padded), 0.0);
  std::vector<double> sin(cos.size(), 0.0);
  for (int j = 0; j < lanes.lanes; ++j) {
    const RotdDirection d = rotd_direction(n, j);
    cos[j] = d.cos;
    sin[j] = d.sin;
  }
  lanes.cos = cos.data();
  lanes.sin = sin.data();

  Job job;
  job.h = h;
  job.dt = record.dt;
  job.periods = periods;
  job.pattern.nn = record.nn;
  for (int c = 0; c < 2; ++c) {
    if (record.ddy[c].empty()) continue;  // absent: no motion, states stay zero
    job.pattern.ddy[c] = record.ddy[c].data();
    if (record.nn >= 2) {
      job.pattern.initial_velocity[c] = resp_initial_velocity(record.ddy[c][0], record.dt);
    }
  }
  job.pattern.lanes = &lanes;
  job.kernel = rotd_kernel_for(options.width);
  job.sd = sd.data();
  job.sa = sa.empty() ? nullptr : sa.data();
  job.largest = largest.empty() ? nullptr : largest.data();
  job.angles = static_cast<std::size_t>(n);
  job.pattern.screened = !options.every_sample;
  const std::size_t group = static_cast<std::size_t>(job.kernel.group);
  job.units = (periods.size() + group - 1) / group;

  const std::size_t wanted =
      static_cast<std::size_t>(options.threads > 0 ? options.threads : available_processors());
  run_job(job, static_cast<int>(std::min({wanted, job.units, std::size_t{WorkerThreads::kMax}})));
  return RotdStatus::ok;
}

RotdStatus rotd_percentiles(std::span<const float> values, int angles,
                            std::span<const float> percentiles, std::span<float> out) {
  if (!valid_angle_count(angles)) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  const std::size_t n = static_cast<std::size_t>(angles);
  const std::size_t rows = values.size() / n;
  if (values.size() % n != 0 || out.size() != percentiles.size() * rows) {
    return RotdStatus::bad_output_size;
  }
  return percentiles_of_rows(values, angles, percentiles, out, rows, as_is);
}

RotdStatus rotd_psa_percentiles(std::span<const float> periods, std::span<const float> sd,
                                int angles, std::span<const float> percentiles,
                                std::span<float> out) {
  if (!valid_angle_count(angles)) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  const std::size_t rows = periods.size();
  if (sd.size() != row_values(rows, angles) || out.size() != percentiles.size() * rows) {
    return RotdStatus::bad_output_size;
  }
  return percentiles_of_rows(sd, angles, percentiles, out, rows, [&](std::size_t i, float v) {
    return pseudo_spectral_acceleration(periods[i], v);
  });
}

RotdStatus rotd_spectra(float h, const Record& record, std::span<const float> periods,
                        std::span<const float> percentiles, std::span<float> psa,
                        std::span<float> sa, const RotdOptions& options) {
  // Every check before any work.
  if (!valid_angle_count(options.angles)) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  if (!components_long_enough(record)) return RotdStatus::short_component;
  const std::size_t size = percentiles.size() * periods.size();
  if (!fits(psa, size, false) || !fits(sa, size, true)) return RotdStatus::bad_output_size;

  const std::size_t values = row_values(periods.size(), options.angles);
  std::vector<float> sd_peaks(values);
  std::vector<float> sa_peaks(sa.empty() ? 0 : values);
  const RotdStatus status = rotd_peaks(h, record, periods, sd_peaks, sa_peaks, options);
  if (status != RotdStatus::ok) return status;
  rotd_psa_percentiles(periods, sd_peaks, options.angles, percentiles, psa);
  if (!sa.empty()) rotd_percentiles(sa_peaks, options.angles, percentiles, sa);
  return RotdStatus::ok;
}

RotdStatus rotd_spectra(float h, const Record& record, std::span<const float> percentiles,
                        std::span<float> psa, std::span<float> sa, const RotdOptions& options) {
  return rotd_spectra(h, record, sweep_periods(), percentiles, psa, sa, options);
}

}  // namespace engine
