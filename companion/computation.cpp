#include "companion/computation.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "companion/parameters.h"
#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"
#include "engine/worker_threads.h"
#include "measures/dft.h"
#include "measures/fourier.h"

namespace companion {

namespace {

// Work of a measure or a transform per sample, in sample steps of an oscillator (roughly).
constexpr double kMeasureStepsPerSample = 10;
constexpr double kTransformStepsPerSample = 10;

base::Status stopped() { return base::problem_of(kStopped); }

base::Status wrong_size(const char* what) {
  return base::problem_of(std::string("the output of ") + what + " has the wrong size");
}

// How a computation of `tasks` independent tasks uses the processors: threads running tasks
// side by side, and the threads each task uses itself (0: one per processor). With a task for
// every processor the tasks run side by side, one thread each; with fewer, one after the other,
// each on every processor; `threads` 1 keeps everything on the calling thread.
struct TaskThreads {
  int side_by_side = 1;
  int per_task = 0;
};

TaskThreads task_threads(std::size_t tasks, int threads) {
  if (threads == 1) return TaskThreads{1, 1};
  const int processors = threads > 1 ? threads : engine::available_processors();
  if (tasks >= static_cast<std::size_t>(processors)) return TaskThreads{processors, 1};
  return TaskThreads{1, 0};
}

// Periods the widest kernels take side by side on one thread: a block of periods keeps this
// many for each thread where the periods are cheap, so that no kernel runs with idle lanes.
constexpr std::size_t kLanesPerThread = 16;
// A block of cheap periods may take up to this many times the budget to fill its lanes.
constexpr double kLaneBudgetFactor = 2;
// The fold of one angle per sample costs about this fraction of an oscillator's step.
constexpr double kAngleStepShare = 1.0 / 8;

// How many items a block takes: at least `least` (one per thread), and more while their cost
// stays within `budget`, or while fewer than `lanes` stay within kLaneBudgetFactor * budget; at
// most `most`.
struct BlockRule {
  std::size_t least = 1, lanes = 1, most = 1;
  double budget = 0;
};

// Runs work(first, end) over [0, total) in blocks by `rule` (cost(i) the cost of item i). After
// each block `stop` is asked; true ends the work with the problem kStopped.
template <class Cost, class Work>
base::Status in_blocks(std::size_t total, BlockRule rule, const Cost& cost,
                       const StopHook& stop, const Work& work) {
  rule.least = std::max<std::size_t>(1, rule.least);
  rule.most = std::max(rule.least, rule.most);
  for (std::size_t first = 0; first < total;) {
    std::size_t end = first;
    double spent = 0;
    while (end < total && end - first < rule.most) {
      const double next = spent + cost(end);
      const std::size_t taken = end - first;
      if (taken >= rule.least && next > rule.budget &&
          !(taken < rule.lanes && next <= kLaneBudgetFactor * rule.budget)) {
        break;
      }
      spent = next;
      ++end;
    }
    work(first, end);
    first = end;
    if (stop && stop()) return stopped();
  }
  return {};
}

// The rule of blocks of items (series, centres) over `processors` threads, of `total` items.
BlockRule item_blocks(int processors, std::size_t total) {
  const auto threads = static_cast<std::size_t>(processors);
  return {threads, threads, total, processors * kBlockSampleSteps};
}

// The rule of blocks of periods, at most `most` of them.
BlockRule period_blocks(int processors, std::size_t most) {
  const auto threads = static_cast<std::size_t>(processors);
  return {std::min(threads, most), threads * kLanesPerThread, most,
          processors * kBlockSampleSteps};
}

// The oversampling factor of period i for double numbers; float's peaks are at the samples.
template <class T>
double substeps(T step, T period, engine::Oversampling oversampling) {
  if constexpr (std::is_same_v<T, double>) {
    return engine::oversample_factor(step, period, oversampling);
  } else {
    return 1;
  }
}

// The engine's record in precision T: the step and the sample count, its series to be lent.
template <class T>
engine::Record<T> engine_record(T step, std::size_t samples) {
  engine::Record<T> record;
  record.dt = step;
  record.nn = static_cast<engine::SampleCount<T>>(samples);
  return record;
}

// Places the rows of one sweep (one damping, up to three series) into the
// (dampings, components, periods) arrays at `at`, row by row from `row`.
template <class T, class Row>
void place_row(const SpectraOutput<T>& out, std::size_t at, std::size_t period_count,
               std::size_t group, std::size_t row, const Row& values) {
  for (std::size_t g = 0; g < group; ++g) {
    const std::size_t to = at + g * period_count + row;
    out.sa[to] = values.sa[g];
    out.sv[to] = values.sv[g];
    out.sd[to] = values.sd[g];
  }
}

// A sink of the vector sweep that places its rows.
class PlacingSink final : public engine::RowSink<float> {
 public:
  PlacingSink(const SpectraOutput<float>& out, std::size_t at, std::size_t period_count,
              std::size_t group, std::size_t row)
      : out_(out), at_(at), period_count_(period_count), group_(group), row_(row) {}
  void write_row(const engine::SpectrumRow<float>& row) override {
    place_row(out_, at_, period_count_, group_, row_++, row);
  }

 private:
  const SpectraOutput<float>& out_;
  std::size_t at_, period_count_, group_, row_;
};

// The sweep of periods [from, end) of one damping and a group of up to three series.
void sweep_block(const SpectraRequest<float>& request, const SpectraOutput<float>& out,
                 std::size_t k, std::size_t first, std::size_t group, std::size_t from,
                 std::size_t end, int threads) {
  engine::Record<float> record = engine_record(request.step, request.series.count);
  for (std::size_t g = 0; g < group; ++g) record.ddy[g] = request.series.component(first + g);
  const std::size_t periods = request.periods.size();
  PlacingSink sink(out, (k * request.series.components + first) * periods, periods, group, from);
  engine::SweepOptions options;
  options.threads = threads;
  engine::sweep_spectra<float>(request.dampings[k], record,
                               request.periods.subspan(from, end - from), sink, options);
}

void sweep_block(const SpectraRequest<double>& request, const SpectraOutput<double>& out,
                 std::size_t k, std::size_t first, std::size_t group, std::size_t from,
                 std::size_t end, int threads) {
  engine::Record<double> record = engine_record(request.step, request.series.count);
  for (std::size_t g = 0; g < group; ++g) record.ddy[g] = request.series.component(first + g);
  engine::SweepOptions options;
  options.threads = threads;
  options.oversampling = request.oversampling;
  const std::vector<engine::SpectrumRow<double>> rows = engine::sweep_spectra<double>(
      request.dampings[k], record, request.periods.subspan(from, end - from), options);
  const std::size_t periods = request.periods.size();
  const std::size_t at = (k * request.series.components + first) * periods;
  for (std::size_t i = 0; i < rows.size(); ++i) place_row(out, at, periods, group, from + i, rows[i]);
}

// One pair's RotD over the periods of a block.
template <class T>
engine::RotdStatus rotd_block(const RotdRequest<T>& request, std::size_t pair,
                              std::span<const T> periods, std::span<T> psa, std::span<T> sa,
                              int threads) {
  engine::Record<T> record = engine_record(request.step, request.samples);
  record.ddy[0] = request.first.component(pair).first(request.samples);
  record.ddy[1] = request.second.component(pair).first(request.samples);
  engine::RotdOptions options;
  options.angles = request.angles;
  options.threads = threads;
  options.oversampling = request.oversampling;  // a float computation takes none
  return engine::rotd_spectra<T>(request.damping, record, periods, request.percentiles, psa, sa,
                                 options);
}

// Objects made on demand and handed to one task at a time (a transform's plan per thread).
template <class Object>
class Pool {
 public:
  template <class Make>
  std::unique_ptr<Object> take(const Make& make) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!free_.empty()) {
        std::unique_ptr<Object> object = std::move(free_.back());
        free_.pop_back();
        return object;
      }
    }
    return make();
  }
  void give_back(std::unique_ptr<Object> object) {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(std::move(object));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Object>> free_;
};

// The raw amplitudes of one series into `out` (count/2 of them), with a plan from `plans`.
void raw_amplitudes(Pool<measures::RealDft>& plans, const FourierRequest& request, std::size_t c,
                    std::span<double> out) {
  std::unique_ptr<measures::RealDft> plan =
      plans.take([&] { return std::make_unique<measures::RealDft>(request.series.count); });
  measures::fourier_amplitudes(*plan, request.series.component(c), request.step, out);
  plans.give_back(std::move(plan));
}

}  // namespace

template <class T>
base::Status response_spectra(const SpectraRequest<T>& request, const SpectraOutput<T>& out,
                              const StopHook& stop) {
  const Series<T>& series = request.series;
  if constexpr (std::is_same_v<T, float>) {
    if (request.oversampling != engine::Oversampling::none) {
      return base::problem_of("the program's numbers keep the peaks at the samples");
    }
    if (series.count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      return base::problem_of("a series holds more samples than the engine takes");
    }
  }
  const std::size_t size = request.dampings.size() * series.components * request.periods.size();
  for (const std::span<T> field : {out.sa, out.sv, out.sd, out.psa, out.psv}) {
    if (field.size() != size) return wrong_size("response_spectra");
  }
  // The engine's record holds three series: the series are swept in groups of three, one task
  // per damping and group, all tasks over one block of periods at a time.
  const std::size_t groups = (series.components + 2) / 3;
  const std::size_t tasks = request.dampings.size() * groups;
  const TaskThreads threads = task_threads(tasks, request.threads);
  const int processors = engine::threads_or_processors(request.threads);
  const double steps_per_period = static_cast<double>(series.count) *
                                  static_cast<double>(series.components) *
                                  static_cast<double>(request.dampings.size());
  const base::Status done = in_blocks(
      request.periods.size(), period_blocks(processors, request.periods.size()),
      [&](std::size_t i) {
        return steps_per_period * substeps(request.step, request.periods[i], request.oversampling);
      },
      stop, [&](std::size_t from, std::size_t end) {
        engine::share_work(tasks, threads.side_by_side, [&](std::size_t task) {
          const std::size_t first = task % groups * 3;
          sweep_block(request, out, task / groups, first,
                      std::min<std::size_t>(3, series.components - first), from, end,
                      threads.per_task);
        });
      });
  if (!done) return done;
  const std::size_t periods = request.periods.size();
  for (std::size_t r = 0; r < request.dampings.size() * series.components; ++r) {
    for (std::size_t i = 0; i < periods; ++i) {
      const std::size_t at = r * periods + i;
      out.psa[at] = engine::pseudo_spectral_acceleration(request.periods[i], out.sd[at]);
      out.psv[at] = engine::pseudo_spectral_velocity(request.periods[i], out.sd[at]);
    }
  }
  return {};
}

template <class T>
base::Status rotd_spectra(const RotdRequest<T>& request, const RotdOutput<T>& out,
                          const StopHook& stop) {
  const std::size_t pairs = request.first.components;
  const std::size_t periods = request.periods.size();
  const std::size_t percentiles = request.percentiles.size();
  if (request.second.components != pairs || request.samples > request.first.count ||
      request.samples > request.second.count) {
    return base::problem_of("RotD needs pairs of components, each of the samples taken");
  }
  if (request.angles < 1 || request.angles > engine::kRotdMaxAngles) {
    return rotd_status(engine::RotdStatus::bad_angle_count);
  }
  for (const T p : request.percentiles) {
    if (!(p >= 0 && p <= 100)) {
      return rotd_status(engine::RotdStatus::bad_percentile);
    }
  }
  const std::size_t size = percentiles * pairs * periods;
  if (out.psa.size() != size || out.sa.size() != (request.with_sa ? size : 0)) {
    return wrong_size("rotd_spectra");
  }
  const TaskThreads threads = task_threads(pairs, request.threads);
  const int processors = engine::threads_or_processors(request.threads);
  // Blocks of periods bound the time between questions to the hook and the engine's per-angle
  // peaks (the displacements' and the accelerations', for each pair under way).
  const double angles = static_cast<double>(request.angles);
  const auto most = std::max<std::size_t>(
      1, static_cast<std::size_t>(kBlockAngleBytes /
                                  (2 * sizeof(T) * angles * threads.side_by_side)));
  const double steps_per_period = static_cast<double>(request.samples) *
                                  (2 + kAngleStepShare * angles) * static_cast<double>(pairs);
  std::vector<engine::RotdStatus> statuses(pairs, engine::RotdStatus::ok);
  const base::Status done = in_blocks(
      periods, period_blocks(processors, most),
      [&](std::size_t i) {
        return steps_per_period * substeps(request.step, request.periods[i], request.oversampling);
      },
      stop, [&](std::size_t from, std::size_t end) {
        const std::size_t count = end - from;
        engine::share_work(pairs, threads.side_by_side, [&](std::size_t pair) {
          if (statuses[pair] != engine::RotdStatus::ok) return;
          std::vector<T> pair_psa(percentiles * count), pair_sa(request.with_sa ? pair_psa.size() : 0);
          statuses[pair] = rotd_block<T>(request, pair, request.periods.subspan(from, count),
                                      pair_psa, pair_sa, threads.per_task);
          if (statuses[pair] != engine::RotdStatus::ok) return;
          for (std::size_t q = 0; q < percentiles; ++q) {
            const std::size_t to = (q * pairs + pair) * periods + from;
            std::copy_n(pair_psa.begin() + q * count, count, out.psa.begin() + to);
            if (request.with_sa) std::copy_n(pair_sa.begin() + q * count, count, out.sa.begin() + to);
          }
        });
      });
  for (const engine::RotdStatus status : statuses) {
    if (const base::Status checked = rotd_status(status); !checked) return checked;
  }
  return done;
}

base::Status intensity_measures(const MeasuresRequest& request,
                                std::span<measures::IntensityMeasures> out,
                                const StopHook& stop) {
  const Series<double>& series = request.series;
  if (out.size() != series.components) return wrong_size("intensity_measures");
  const int processors = engine::threads_or_processors(request.threads);
  return in_blocks(
      series.components, item_blocks(processors, series.components),
      [&](std::size_t) { return kMeasureStepsPerSample * static_cast<double>(series.count); },
      stop, [&](std::size_t from, std::size_t end) {
        engine::share_work(end - from, processors, [&](std::size_t i) {
          out[from + i] = measures::intensity_measures(series.component(from + i), request.step,
                                                       request.metres_per_second_squared);
        });
      });
}

std::size_t fourier_values(const FourierRequest& request) {
  return request.smoothing ? request.centres.size() : request.series.count / 2;
}

base::Status fourier_spectra(const FourierRequest& request, std::span<double> out,
                             const StopHook& stop) {
  if (!measures::dft_available()) {
    return base::problem_of("this build has no Fourier transform");
  }
  const Series<double>& series = request.series;
  const std::size_t values = fourier_values(request);
  if (out.size() != series.components * values) return wrong_size("fourier_spectra");
  const int processors = engine::threads_or_processors(request.threads);
  const double transform_steps = kTransformStepsPerSample * static_cast<double>(series.count);
  Pool<measures::RealDft> plans;
  if (!request.smoothing) {
    return in_blocks(series.components, item_blocks(processors, series.components),
                     [&](std::size_t) { return transform_steps; },
                     stop, [&](std::size_t from, std::size_t end) {
                       engine::share_work(end - from, processors, [&](std::size_t i) {
                         raw_amplitudes(plans, request, from + i,
                                        out.subspan((from + i) * values, values));
                       });
                     });
  }
  // Smoothed: the series in groups whose raw amplitudes fit kBlockRawBytes, each group
  // transformed, then smoothed in blocks of centres (a centre's weights serve the whole group).
  const std::vector<double> frequencies = measures::dft_frequencies(series.count, request.step);
  const measures::KonnoOhmachi window(frequencies, *request.smoothing, request.centres);
  const std::size_t raw_count = frequencies.size();
  const std::size_t group = std::max<std::size_t>(
      1, static_cast<std::size_t>(kBlockRawBytes / (8.0 * std::max<std::size_t>(1, raw_count))));
  std::vector<double> raw;
  for (std::size_t first = 0; first < series.components; first += group) {
    const std::size_t members = std::min(group, series.components - first);
    raw.resize(members * raw_count);
    engine::share_work(members, processors, [&](std::size_t i) {
      raw_amplitudes(plans, request, first + i,
                     std::span<double>(raw).subspan(i * raw_count, raw_count));
    });
    if (stop && stop()) return stopped();
    const std::span<double> rows = out.subspan(first * values, members * values);
    const double steps_per_centre = static_cast<double>(raw_count) * static_cast<double>(2 + members);
    const base::Status done = in_blocks(
        values, item_blocks(processors, values), [&](std::size_t) { return steps_per_centre; },
        stop,
        [&](std::size_t from, std::size_t end) {
          const std::size_t chunk = (end - from + processors - 1) / processors;
          const std::size_t chunks = (end - from + chunk - 1) / chunk;
          engine::share_work(chunks, processors, [&](std::size_t c) {
            const std::size_t begin = from + c * chunk;
            window.smooth(raw, members, rows, begin, std::min(end, begin + chunk));
          });
        });
    if (!done) return done;
  }
  return {};
}

template base::Status response_spectra(const SpectraRequest<float>&,
                                       const SpectraOutput<float>&, const StopHook&);
template base::Status response_spectra(const SpectraRequest<double>&,
                                       const SpectraOutput<double>&, const StopHook&);
template base::Status rotd_spectra(const RotdRequest<float>&, const RotdOutput<float>&,
                                   const StopHook&);
template base::Status rotd_spectra(const RotdRequest<double>&, const RotdOutput<double>&,
                                   const StopHook&);


}  // namespace companion
