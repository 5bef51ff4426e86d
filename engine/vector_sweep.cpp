// The vector sweep in either numerics: units of work (a run of consecutive periods with the same
// sub-step count, for one component, or for every component when oversampled) shared by the
// calling thread and the worker threads (share_work); the calling thread hands the rows of each
// run to the sink once every unit of the run is done.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/kernels.h"
#include "engine/spectrum_sweep.h"
#include "engine/worker_threads.h"

namespace engine {
namespace {

constexpr int kComponents = 3;
// A longer list of periods is swept in slices of this many, one after the other, so that the rows
// held at once stay bounded (40 MiB for float) and every count fits an int.
constexpr std::size_t kSlicePeriods = std::size_t{1} << 20;

// A unit of work: with one sub-step, periods [first, first + count) of one component; with more,
// periods [first, first + count / components) of every present component (oscillator i is
// period first + i / components of the i % components-th present component), so that the few
// oversampled periods fill the registers.
struct Unit {
  int run = 0;  // the run of periods it belongs to
  int first = 0;
  int count = 0;  // oscillators
  int substeps = 1;
  int component = 0;  // with one sub-step
};

// Everything the threads of one slice share. Lives in the calling thread's frame.
template <class T>
struct Slice {
  using Batch = kernels::SweepBatch<T>;

  T h = 0;
  const Record<T>* record = nullptr;
  std::span<const T> periods;
  int present[kComponents] = {};  // the present components, in order
  int components = 0;
  kernels::Kernel<Batch> kernel;
  std::vector<Unit> units;
  std::vector<int> run_first;  // first period of each run, and the list's length at the end
  std::vector<int> run_units;  // units per run
  std::vector<SpectrumRow<T>> rows;
  // Units finished per run. A worker fills its part of `rows` before the release increment; the
  // calling thread reads the rows after seeing the run's count (acquire).
  std::unique_ptr<std::atomic<int>[]> finished;
  int next_run = 0;  // the first run not yet handed to the sink
};

// Runs of consecutive periods with the same sub-step count: with one sub-step, at most `batch`
// periods, a unit per present component; with more, at most batch / components periods, one unit
// for all components. No unit when nothing moves (nn < 2 or no component).
template <class T>
void plan_units(Slice<T>& slice, Oversampling oversampling, int batch) {
  const Record<T>& record = *slice.record;
  const int count = static_cast<int>(slice.periods.size());
  if (record.nn < 2 || slice.components == 0) {
    slice.run_first = {0, count};
    slice.run_units = {0};
    return;
  }
  const int per_oversampled_run = std::max(1, batch / slice.components);
  int substeps = 0;
  for (int i = 0; i < count; ++i) {
    const int k = kernels::substeps_for(record.dt, slice.periods[i], oversampling);
    const int limit = k == 1 ? batch : per_oversampled_run;
    if (slice.run_first.empty() || k != substeps || i - slice.run_first.back() == limit) {
      slice.run_first.push_back(i);
      substeps = k;
    }
  }
  slice.run_first.push_back(count);
  for (int r = 0; r + 1 < static_cast<int>(slice.run_first.size()); ++r) {
    const int first = slice.run_first[r];
    const int periods = slice.run_first[r + 1] - first;
    const int k = kernels::substeps_for(record.dt, slice.periods[first], oversampling);
    if (k > 1) {
      slice.units.push_back({r, first, periods * slice.components, k, 0});
      slice.run_units.push_back(1);
      continue;
    }
    for (int c = 0; c < slice.components; ++c) {
      slice.units.push_back({r, first, periods, 1, slice.present[c]});
    }
    slice.run_units.push_back(slice.components);
  }
}

// Integrates one unit into `rows`, one kernel group at a time.
template <class T>
void run_unit(Slice<T>& slice, const Unit& unit) {
  using Batch = kernels::SweepBatch<T>;
  const Record<T>& record = *slice.record;
  kernels::Coefficients<T> coefficients[Batch::kMaxGroup];
  const T* lane_ddy[Batch::kMaxGroup];
  int period[Batch::kMaxGroup];
  int component[Batch::kMaxGroup];
  T sa[Batch::kMaxGroup], sv[Batch::kMaxGroup], sd[Batch::kMaxGroup];
  const bool mixed = unit.substeps > 1;
  const int group = mixed ? Batch::kMaxGroup : slice.kernel.group;
  Batch batch;
  batch.coefficients = coefficients;
  batch.ddy = record.ddy[unit.component].data();
  batch.lane_ddy = mixed ? lane_ddy : nullptr;
  batch.nn = record.nn;
  batch.substeps = unit.substeps;
  batch.initial_velocity = mixed ? 0 : kernels::start_velocity(batch.ddy[0], record.dt);
  batch.sa = sa;
  batch.sv = sv;
  batch.sd = sd;
  for (int start = 0; start < unit.count; start += group) {
    batch.count = std::min(group, unit.count - start);
    for (int i = 0; i < batch.count; ++i) {
      const int oscillator = start + i;
      period[i] = unit.first + (mixed ? oscillator / slice.components : oscillator);
      component[i] = mixed ? slice.present[oscillator % slice.components] : unit.component;
      lane_ddy[i] = record.ddy[component[i]].data();
      coefficients[i] = mixed && oscillator % slice.components != 0 && i > 0
                            ? coefficients[i - 1]
                            : kernels::step_coefficients(slice.h, slice.periods[period[i]],
                                                         record.dt, unit.substeps);
    }
    slice.kernel.integrate(batch);
    for (int i = 0; i < batch.count; ++i) {
      SpectrumRow<T>& row = slice.rows[period[i]];
      row.sa[component[i]] = sa[i];
      row.sv[component[i]] = sv[i];
      row.sd[component[i]] = sd[i];
    }
  }
}

// Hands every run that has become complete to the sink, in the list's order.
template <class T>
void hand_complete_runs(Slice<T>& slice, RowSink<T>& sink) {
  const int runs = static_cast<int>(slice.run_units.size());
  while (slice.next_run < runs && slice.finished[slice.next_run].load(std::memory_order_acquire) ==
                                      slice.run_units[slice.next_run]) {
    for (int i = slice.run_first[slice.next_run]; i < slice.run_first[slice.next_run + 1]; ++i) {
      sink.write_row(slice.rows[i]);
    }
    ++slice.next_run;
  }
}

// Sweeps one slice of at most kSlicePeriods periods, at least one.
template <class T>
void sweep_slice(T h, const Record<T>& record, std::span<const T> periods, RowSink<T>& sink,
                 const SweepOptions& options) {
  Slice<T> slice;
  slice.h = h;
  slice.record = &record;
  slice.periods = periods;
  for (int c = 0; c < kComponents; ++c) {
    if (!record.ddy[c].empty()) slice.present[slice.components++] = c;  // absent: peaks stay 0
  }
  const int count = static_cast<int>(periods.size());
  slice.rows.resize(periods.size());
  for (int i = 0; i < count; ++i) slice.rows[i].period = periods[i];
  slice.kernel = kernels::choose_kernel<kernels::SweepBatch<T>>(options.width);
  const int batch =
      options.batch_periods > 0 ? std::min(options.batch_periods, count) : slice.kernel.group;
  plan_units(slice, options.oversampling, batch);
  slice.finished.reset(new std::atomic<int>[slice.run_units.size()]());

  const int threads = threads_or_processors(options.threads);
  const pthread_t caller = pthread_self();
  // The calling thread integrates units too, and after each one hands over every run that has
  // become complete; the rest are handed over once all are done.
  share_work(slice.units.size(), threads, [&](std::size_t u) {
    const Unit& unit = slice.units[u];
    run_unit(slice, unit);
    slice.finished[unit.run].fetch_add(1, std::memory_order_release);
    if (pthread_equal(pthread_self(), caller)) hand_complete_runs(slice, sink);
  });
  hand_complete_runs(slice, sink);
}

// Collects the rows of a sweep.
template <class T>
class Rows : public RowSink<T> {
 public:
  explicit Rows(std::size_t count) { rows.reserve(count); }
  void write_row(const SpectrumRow<T>& row) override { rows.push_back(row); }
  std::vector<SpectrumRow<T>> rows;
};

}  // namespace

template <class T>
void sweep_spectra(std::type_identity_t<T> h, const Record<T>& record,
                   std::span<const std::type_identity_t<T>> periods, RowSink<T>& sink,
                   const SweepOptions& options) {
  while (!periods.empty()) {
    const std::size_t count = std::min(periods.size(), kSlicePeriods);
    sweep_slice<T>(h, record, periods.first(count), sink, options);
    periods = periods.subspan(count);
  }
}

template <class T>
std::vector<SpectrumRow<T>> sweep_spectra(std::type_identity_t<T> h, const Record<T>& record,
                                          std::span<const std::type_identity_t<T>> periods,
                                          const SweepOptions& options) {
  Rows<T> rows(periods.size());
  sweep_spectra<T>(h, record, periods, rows, options);
  return std::move(rows.rows);
}

template void sweep_spectra<float>(float, const Record<float>&, std::span<const float>,
                                   RowSink<float>&, const SweepOptions&);
template void sweep_spectra<double>(double, const Record<double>&, std::span<const double>,
                                    RowSink<double>&, const SweepOptions&);
template std::vector<SpectrumRow<float>> sweep_spectra<float>(float, const Record<float>&,
                                                              std::span<const float>,
                                                              const SweepOptions&);
template std::vector<SpectrumRow<double>> sweep_spectra<double>(double, const Record<double>&,
                                                                std::span<const double>,
                                                                const SweepOptions&);

void sweep_spectra(float h, const Record<float>& record, RowSink<float>& sink,
                   const SweepOptions& options) {
  sweep_spectra<float>(h, record, program_periods(), sink, options);
}

std::vector<double> decimal_program_periods() {
  std::vector<double> periods(kPeriodCount);
  for (int j = 1; j <= kPeriodCount; ++j) periods[j - 1] = j / 100.0;  // one correct rounding
  return periods;
}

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

namespace kernels {

VectorWidth resolve_width(VectorWidth width) {
  if (width == VectorWidth::automatic) return widest_vector_width();
  return vector_width_supported(width) ? width : VectorWidth::baseline;
}

}  // namespace kernels
}  // namespace engine
