// The fast sweep: units of work (a run of consecutive periods of the list, one component) are
// taken in the list's order by the calling thread and the worker threads alike; the calling
// thread hands the rows of each block of periods to the sink once every present component of the
// block is done.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/oscillator_response.h"
#include "engine/spectrum_sweep.h"
#include "engine/sweep_kernel.h"
#include "engine/worker_threads.h"

namespace engine {
namespace {

using Kernel = void (*)(const sweep_kernel::OscillatorBatch&);

constexpr int kComponents = 3;
// A longer list of periods is swept in slices of this many, one after the other, so that the rows
// held at once stay bounded (40 MiB) and every count fits an int.
constexpr std::size_t kSlicePeriods = std::size_t{1} << 20;

struct KernelChoice {
  Kernel integrate;
  int group;  // oscillators the kernel advances at once: the default unit size
};

KernelChoice choose_kernel(VectorWidth width) {
  if (width == VectorWidth::automatic) {
    width = widest_vector_width();
  } else if (!vector_width_supported(width)) {
    width = VectorWidth::baseline;
  }
  switch (width) {
#ifdef SPECTRA_X86_KERNELS
    case VectorWidth::avx512:
      return {sweep_kernel::integrate_batch_avx512, sweep_kernel::kAvx512Group};
    case VectorWidth::avx2:
      return {sweep_kernel::integrate_batch_avx2, sweep_kernel::kAvx2Group};
#endif
    default:
      return {sweep_kernel::integrate_batch_baseline, sweep_kernel::kBaselineGroup};
  }
}

// Everything the threads of one sweep share. Lives in the calling thread's frame.
struct SweepWork {
  float h = 0;
  float dt = 0;
  std::int32_t nn = 0;
  const float* ddy[kComponents] = {};
  // The present components, in order: unit u integrates component present[u % components].
  int present[kComponents] = {};
  int components = 0;
  const float* periods = nullptr;
  int period_count = 0;
  KernelChoice kernel;
  int batch = 1;   // periods per unit
  int blocks = 0;  // runs of `batch` periods; each block is `components` units
  SpectrumRow* rows = nullptr;

  std::atomic<int> next_unit{0};
  std::atomic<bool> stop{false};
  // Components finished per block. A worker fills its part of `rows` before the release
  // increment; the calling thread reads the rows after seeing `components` (acquire).
  std::atomic<int>* finished = nullptr;
};

// Integrates one unit: periods [first, first + count) of the list for one component, into
// `rows`, one kernel group at a time.
void run_unit(SweepWork& work, int unit) {
  const int block = unit / work.components;
  const int component = work.present[unit % work.components];
  const int first = block * work.batch;
  const int end = std::min(first + work.batch, work.period_count);

  RespCoefficients coefficients[sweep_kernel::kMaxGroup];
  float sa[sweep_kernel::kMaxGroup], sv[sweep_kernel::kMaxGroup], sd[sweep_kernel::kMaxGroup];
  sweep_kernel::OscillatorBatch batch;
  batch.coefficients = coefficients;
  batch.ddy = work.ddy[component];
  batch.nn = work.nn;
  batch.initial_velocity =
      work.nn >= 2 ? resp_initial_velocity(work.ddy[component][0], work.dt) : 0;
  batch.sa = sa;
  batch.sv = sv;
  batch.sd = sd;
  for (int start = first; start < end; start += work.kernel.group) {
    batch.count = std::min(work.kernel.group, end - start);
    for (int i = 0; i < batch.count; ++i) {
      coefficients[i] = resp_coefficients(work.h, sweep_omega(work.periods[start + i]), work.dt);
    }
    work.kernel.integrate(batch);
    for (int i = 0; i < batch.count; ++i) {
      SpectrumRow& row = work.rows[start + i];
      row.sa[component] = sa[i];
      row.sv[component] = sv[i];
      row.sd[component] = sd[i];
    }
  }
}

// Takes units in order until none is left (or the sweep is being abandoned).
void work_units(SweepWork& work) {
  const int units = work.blocks * work.components;
  while (!work.stop.load(std::memory_order_relaxed)) {
    const int unit = work.next_unit.fetch_add(1, std::memory_order_relaxed);
    if (unit >= units) return;
    run_unit(work, unit);
    std::atomic<int>& finished = work.finished[unit / work.components];
    finished.fetch_add(1, std::memory_order_release);
    finished.notify_one();
  }
}

void* worker_main(void* work) {
  work_units(*static_cast<SweepWork*>(work));
  return nullptr;
}

// The worker threads of one sweep, told to stop before they are joined on every way out of the
// sweep (an unwinding sink included). Signals are handled on the calling thread alone, the one
// that hands rows to the sink.
class Workers {
 public:
  Workers(SweepWork& work, int wanted) : work_(work), threads_(worker_main, &work, wanted) {}
  ~Workers() { work_.stop.store(true, std::memory_order_relaxed); }  // then threads_ joins them
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

 private:
  SweepWork& work_;
  WorkerThreads threads_;
};

// Hands the rows of one complete block to the sink, in the list's order.
void hand_block(const SweepWork& work, int block, RowSink& sink) {
  const int first = block * work.batch;
  const int end = std::min(first + work.batch, work.period_count);
  for (int i = first; i < end; ++i) sink.write_row(work.rows[i]);
}

// Sweeps one slice of at most kSlicePeriods periods, at least one.
void sweep_slice(float h, const Record& record, std::span<const float> periods, RowSink& sink,
                 const FastSweepOptions& options) {
  SweepWork work;
  work.h = h;
  work.dt = record.dt;
  work.nn = record.nn;
  for (int c = 0; c < kComponents; ++c) {
    work.ddy[c] = record.ddy[c].data();
    if (!record.ddy[c].empty()) work.present[work.components++] = c;  // absent: peaks stay 0
  }
  // With fewer than two samples no oscillator moves: every peak is 0, as resp gives it, and
  // there is nothing to integrate (no coefficients, no thread).
  if (record.nn < 2) work.components = 0;
  work.periods = periods.data();
  work.period_count = static_cast<int>(periods.size());
  std::vector<SpectrumRow> rows(static_cast<std::size_t>(work.period_count));
  for (int i = 0; i < work.period_count; ++i) rows[i].period = periods[i];
  work.rows = rows.data();
  work.kernel = choose_kernel(options.width);
  work.batch = options.batch_periods > 0 ? std::min(options.batch_periods, work.period_count)
                                         : work.kernel.group;
  work.blocks = (work.period_count - 1) / work.batch + 1;
  const std::unique_ptr<std::atomic<int>[]> finished(new std::atomic<int>[work.blocks]());
  work.finished = finished.get();

  const int units = work.blocks * work.components;
  const int threads = std::clamp(options.threads > 0 ? options.threads : available_processors(), 1,
                                 std::max(units, 1));
  Workers workers(work, threads - 1);

  // The calling thread integrates units too, and after each one hands over every block that has
  // become complete; when no unit is left to take it waits for the block next in line.
  int next_block = 0;
  while (next_block < work.blocks) {
    std::atomic<int>& finished_here = work.finished[next_block];
    const int seen = finished_here.load(std::memory_order_acquire);
    if (seen == work.components) {
      hand_block(work, next_block++, sink);
      continue;
    }
    const int unit = work.next_unit.fetch_add(1, std::memory_order_relaxed);
    if (unit < units) {
      run_unit(work, unit);
      work.finished[unit / work.components].fetch_add(1, std::memory_order_release);
      continue;
    }
    finished_here.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace

VectorWidth widest_vector_width() {
#ifdef SPECTRA_X86_KERNELS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return VectorWidth::avx512;
  if (__builtin_cpu_supports("avx2")) return VectorWidth::avx2;
#endif
  return VectorWidth::baseline;
}

bool vector_width_supported(VectorWidth width) {
  switch (width) {
    case VectorWidth::automatic:
    case VectorWidth::baseline:
      return true;
    case VectorWidth::avx2:
      return widest_vector_width() != VectorWidth::baseline;
    case VectorWidth::avx512:
      return widest_vector_width() == VectorWidth::avx512;
  }
  return false;
}

void sweep_spectra_fast(float h, const Record& record, std::span<const float> periods,
                        RowSink& sink, const FastSweepOptions& options) {
  while (!periods.empty()) {
    const std::size_t count = std::min(periods.size(), kSlicePeriods);
    sweep_slice(h, record, periods.first(count), sink, options);
    periods = periods.subspan(count);
  }
}

void sweep_spectra_fast(float h, const Record& record, RowSink& sink,
                        const FastSweepOptions& options) {
  sweep_spectra_fast(h, record, sweep_periods(), sink, options);
}

}  // namespace engine
