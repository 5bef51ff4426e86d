// The double-precision sweep: units of work (up to one kernel group of consecutive periods with
// the same sub-step count, one component) taken in order by the calling thread and the workers.
#include "engine/double_sweep.h"

#include <algorithm>
#include <atomic>

#include "engine/double_kernel.h"
#include "engine/worker_threads.h"

namespace engine {
namespace {

using Kernel = void (*)(const double_kernel::OscillatorBatch&);

struct KernelChoice {
  Kernel integrate;
  int group;
};

KernelChoice choose_double_kernel(VectorWidth width) {
  if (width == VectorWidth::automatic) {
    width = widest_vector_width();
  } else if (!vector_width_supported(width)) {
    width = VectorWidth::baseline;
  }
  switch (width) {
#ifdef SPECTRA_X86_KERNELS
    case VectorWidth::avx512:
      return {double_kernel::integrate_batch_avx512, double_kernel::kAvx512Group};
    case VectorWidth::avx2:
      return {double_kernel::integrate_batch_avx2, double_kernel::kAvx2Group};
#endif
    default:
      return {double_kernel::integrate_batch_baseline, double_kernel::kBaselineGroup};
  }
}

// A unit of work: with one sub-step, periods [first, first + count) of one component; with more,
// periods [first, first + count / components) of every present component (oscillator i is
// period first + i / components of the i % components-th present component), so that the few
// oversampled periods fill the registers.
struct Unit {
  std::size_t first = 0;
  int count = 0;  // oscillators
  int substeps = 1;
  int component = 0;  // with one sub-step
};

// Everything the threads of one sweep share; lives in the calling thread's frame.
struct Job {
  double h = 0;
  const DoubleRecord* record = nullptr;
  int present[3] = {};  // the present components, in order
  int components = 0;
  std::span<const double> periods;
  std::vector<Unit> units;
  KernelChoice kernel{};
  DoubleRow* rows = nullptr;
  std::atomic<std::size_t> next{0};
};

// Runs of consecutive periods with the same sub-step count: with one sub-step, at most `group`
// periods, a unit per present component; with more, at most group / components periods, one unit
// for all components.
std::vector<Unit> plan_units(const Job& job, Oversampling oversampling, int group) {
  std::vector<Unit> units;
  const DoubleRecord& record = *job.record;
  if (record.nn < 2 || job.components == 0) return units;
  const int per_oversampled_unit = std::max(1, group / job.components);
  std::vector<Unit> runs;
  for (std::size_t i = 0; i < job.periods.size(); ++i) {
    const int k = oversample_factor(record.dt, job.periods[i], oversampling);
    const int limit = k == 1 ? group : per_oversampled_unit;
    if (runs.empty() || runs.back().substeps != k || runs.back().count == limit) {
      runs.push_back({i, 0, k, 0});
    }
    ++runs.back().count;
  }
  for (const Unit& run : runs) {
    if (run.substeps > 1) {
      Unit unit = run;
      unit.count = run.count * job.components;
      units.push_back(unit);
      continue;
    }
    for (int c = 0; c < job.components; ++c) {
      Unit unit = run;
      unit.component = job.present[c];
      units.push_back(unit);
    }
  }
  return units;
}

void run_unit(const Job& job, const Unit& unit) {
  const DoubleRecord& record = *job.record;
  DoubleCoefficients coefficients[double_kernel::kMaxGroup];
  const double* lane_ddy[double_kernel::kMaxGroup];
  std::size_t period[double_kernel::kMaxGroup];
  int component[double_kernel::kMaxGroup];
  double sa[double_kernel::kMaxGroup], sv[double_kernel::kMaxGroup], sd[double_kernel::kMaxGroup];
  const double step = record.dt / unit.substeps;
  const bool mixed = unit.substeps > 1;
  for (int i = 0; i < unit.count; ++i) {
    period[i] = unit.first + (mixed ? static_cast<std::size_t>(i / job.components)
                                    : static_cast<std::size_t>(i));
    component[i] = mixed ? job.present[i % job.components] : unit.component;
    lane_ddy[i] = record.ddy[component[i]].data();
    coefficients[i] = mixed && i % job.components != 0
                          ? coefficients[i - 1]
                          : double_coefficients(job.h, double_omega(job.periods[period[i]]), step);
  }
  double_kernel::OscillatorBatch batch;
  batch.coefficients = coefficients;
  batch.count = unit.count;
  batch.ddy = record.ddy[unit.component].data();
  batch.lane_ddy = lane_ddy;
  batch.nn = record.nn;
  batch.substeps = unit.substeps;
  batch.sa = sa;
  batch.sv = sv;
  batch.sd = sd;
  job.kernel.integrate(batch);
  for (int i = 0; i < unit.count; ++i) {
    DoubleRow& row = job.rows[period[i]];
    row.sa[component[i]] = sa[i];
    row.sv[component[i]] = sv[i];
    row.sd[component[i]] = sd[i];
  }
}

void work_units(Job& job) {
  for (;;) {
    const std::size_t u = job.next.fetch_add(1, std::memory_order_relaxed);
    if (u >= job.units.size()) return;
    run_unit(job, job.units[u]);
  }
}

void* worker_main(void* job) {
  work_units(*static_cast<Job*>(job));
  return nullptr;
}

}  // namespace

std::vector<double> decimal_program_periods() {
  std::vector<double> periods(kPeriodCount);
  for (int j = 1; j <= kPeriodCount; ++j) periods[j - 1] = j / 100.0;  // one correct rounding
  return periods;
}

std::vector<DoubleRow> sweep_spectra_double(double h, const DoubleRecord& record,
                                            std::span<const double> periods,
                                            const DoubleSweepOptions& options) {
  std::vector<DoubleRow> rows(periods.size());
  for (std::size_t i = 0; i < periods.size(); ++i) rows[i].period = periods[i];
  Job job;
  job.h = h;
  job.record = &record;
  job.periods = periods;
  for (int c = 0; c < 3; ++c) {
    if (!record.ddy[c].empty()) job.present[job.components++] = c;
  }
  job.kernel = choose_double_kernel(options.width);
  job.units = plan_units(job, options.oversampling, job.kernel.group);
  job.rows = rows.data();
  if (job.units.empty()) return rows;
  const std::size_t wanted =
      static_cast<std::size_t>(options.threads > 0 ? options.threads : available_processors());
  const int threads = static_cast<int>(
      std::min({wanted, job.units.size(), static_cast<std::size_t>(WorkerThreads::kMax)}));
  {
    // The workers are joined when this scope ends: every row is complete after it.
    const WorkerThreads workers(worker_main, &job, threads - 1);
    work_units(job);
  }
  return rows;
}

}  // namespace engine
