// The reference sweep (three resp calls per period) and the fast sweep side by side, on one
// full-capacity record of filtered noise generated here. Compare the times of one run:
//   sweep_bench --benchmark_filter='Sweep'
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/spectrum_sweep.h"

namespace {

using engine::FastSweepOptions;
using engine::kCapacity;
using engine::VectorWidth;

// Three components of band-limited noise: a fixed linear congruential sequence, smoothed by a
// two-pole low-pass filter, scaled to a few m/s^2.
struct Samples {
  std::vector<float> ddy[3];
  Samples() {
    std::uint32_t state = 20261214u;
    for (int c = 0; c < 3; ++c) {
      ddy[c].resize(kCapacity);
      double y1 = 0, y2 = 0;
      for (float& v : ddy[c]) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        const double y = 1.6 * y1 - 0.7 * y2 + noise;
        y2 = y1;
        y1 = y;
        v = static_cast<float>(0.5 * y);
      }
    }
  }
};

constexpr float kDamping = 0.05f;
constexpr float kInterval = 0.01f;

engine::Record record() {
  static const Samples samples;
  return {kInterval, kCapacity, {samples.ddy[0], samples.ddy[1], samples.ddy[2]}};
}

class CountingSink : public engine::RowSink {
 public:
  void write_row(const engine::SpectrumRow& row) override {
    benchmark::DoNotOptimize(row);
    ++rows;
  }
  int rows = 0;
};

void BM_SweepReference(benchmark::State& state) {
  const engine::Record r = record();
  for (auto _ : state) {
    CountingSink sink;
    engine::sweep_spectra(kDamping, r, sink);
    benchmark::DoNotOptimize(sink.rows);
  }
  state.counters["oscillator_steps/s"] =
      benchmark::Counter(1500.0 * kCapacity, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SweepReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: width (0 automatic, 1 baseline, 2 avx2, 3 avx512), threads (0: all processors).
void BM_SweepFast(benchmark::State& state) {
  const auto width = static_cast<VectorWidth>(state.range(0));
  if (!engine::vector_width_supported(width)) {
    state.SkipWithError("this processor lacks the width");
    return;
  }
  const FastSweepOptions options{static_cast<int>(state.range(1)), 0, width};
  const engine::Record r = record();
  for (auto _ : state) {
    CountingSink sink;
    engine::sweep_spectra_fast(kDamping, r, sink, options);
    benchmark::DoNotOptimize(sink.rows);
  }
  state.counters["oscillator_steps/s"] =
      benchmark::Counter(1500.0 * kCapacity, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SweepFast)
    ->ArgNames({"width", "threads"})
    ->Args({0, 0})  // what the program runs
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({3, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
