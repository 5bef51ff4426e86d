// The double-precision sweep (double precision from rest) against the program's vector sweep, on
// one full-capacity record of filtered noise generated here (the same samples, as floats for the
// program and widened for the double sweep), the program's 500 periods, h = 0.05, one thread
// each; and the double sweep with oversampling `auto` against peaks at the samples, at two
// intervals (0.01 s: 9 of the 500 periods are oversampled; 0.02 s: 19); the same for RotD50 and
// RotD100 of components 1 and 2 (180 angles). The summary after the table gives the ratios of
// this one run:
//   double_sweep_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/ratio_report.h"
#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"

namespace {

using engine::kCapacity;

// Three components of band-limited noise: a fixed linear congruential sequence, smoothed by a
// two-pole low-pass filter, scaled to a few m/s^2.
struct Samples {
  std::vector<float> ddy[3];
  std::vector<double> wide[3];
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
      wide[c].assign(ddy[c].begin(), ddy[c].end());
    }
  }
};

const Samples& samples() {
  static const Samples s;
  return s;
}

std::vector<double> program_periods() {
  const std::span<const float> grid = engine::program_periods();
  return {grid.begin(), grid.end()};
}

class CountingSink : public engine::RowSink<float> {
 public:
  void write_row(const engine::SpectrumRow<float>& row) override {
    benchmark::DoNotOptimize(row);
    ++rows;
  }
  int rows = 0;
};

void BM_ProgramFastSweep(benchmark::State& state) {
  const Samples& s = samples();
  const engine::Record<float> r{0.01f, kCapacity, {s.ddy[0], s.ddy[1], s.ddy[2]}};
  engine::SweepOptions options;
  options.threads = 1;
  for (auto _ : state) {
    CountingSink sink;
    engine::sweep_spectra(0.05f, r, sink, options);
    benchmark::DoNotOptimize(sink.rows);
  }
}
BENCHMARK(BM_ProgramFastSweep)->Apply(bench_support::in_ms_with_fastest);

// The double sweep at interval dt_ms/1000 s, peaks at the samples or oversampled `auto`.
template <int dt_ms, engine::Oversampling oversampling>
void double_sweep(benchmark::State& state) {
  const Samples& s = samples();
  const engine::Record<double> r{dt_ms / 1000.0, kCapacity, {s.wide[0], s.wide[1], s.wide[2]}};
  const std::vector<double> periods = program_periods();
  engine::SweepOptions options;
  options.threads = 1;
  options.oversampling = oversampling;
  for (auto _ : state) {
    const std::vector<engine::SpectrumRow<double>> rows =
        engine::sweep_spectra(0.05, r, periods, options);
    benchmark::DoNotOptimize(rows.data());
  }
}
void BM_DoubleSweep(benchmark::State& state) {
  double_sweep<10, engine::Oversampling::none>(state);
}
void BM_DoubleSweepAuto(benchmark::State& state) {
  double_sweep<10, engine::Oversampling::automatic>(state);
}
void BM_DoubleSweep20(benchmark::State& state) {
  double_sweep<20, engine::Oversampling::none>(state);
}
void BM_DoubleSweepAuto20(benchmark::State& state) {
  double_sweep<20, engine::Oversampling::automatic>(state);
}
BENCHMARK(BM_DoubleSweep)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleSweepAuto)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleSweep20)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleSweepAuto20)->Apply(bench_support::in_ms_with_fastest);

// RotD50 and RotD100 of PSA of components 1 and 2, 500 periods x 180 angles, one thread: the
// program's RotD against the double one, and the double one oversampled.
void BM_ProgramRotd(benchmark::State& state) {
  const Samples& s = samples();
  const engine::Record<float> r{0.01f, kCapacity, {s.ddy[0], s.ddy[1], {}}};
  const float percentiles[] = {50, 100};
  std::vector<float> psa(2 * engine::kPeriodCount);
  for (auto _ : state) {
    engine::rotd_spectra(0.05f, r, percentiles, psa, {}, engine::RotdOptions{.threads = 1});
    benchmark::DoNotOptimize(psa.data());
  }
}
template <engine::Oversampling oversampling>
void double_rotd(benchmark::State& state) {
  const Samples& s = samples();
  const engine::Record<double> r{0.01, kCapacity, {s.wide[0], s.wide[1], {}}};
  const std::vector<double> periods = program_periods();
  const double percentiles[] = {50, 100};
  std::vector<double> psa(2 * periods.size());
  engine::RotdOptions options;
  options.threads = 1;
  options.oversampling = oversampling;
  for (auto _ : state) {
    engine::rotd_spectra(0.05, r, periods, percentiles, psa, {}, options);
    benchmark::DoNotOptimize(psa.data());
  }
}
void BM_DoubleRotd(benchmark::State& state) { double_rotd<engine::Oversampling::none>(state); }
void BM_DoubleRotdAuto(benchmark::State& state) {
  double_rotd<engine::Oversampling::automatic>(state);
}
BENCHMARK(BM_ProgramRotd)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleRotd)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleRotdAuto)->Apply(bench_support::in_ms_with_fastest);

void summary(const bench_support::RatioReporter& r) {
  r.print_ratio("program vector sweep time / double sweep time", "BM_ProgramFastSweep",
                "BM_DoubleSweep", "double's throughput against the program's; target >= 0.4");
  r.print_ratio("double sweep, auto / at the samples, dt = 0.01 s", "BM_DoubleSweepAuto",
                "BM_DoubleSweep", "the cost of auto");
  r.print_ratio("double sweep, auto / at the samples, dt = 0.02 s", "BM_DoubleSweepAuto20",
                "BM_DoubleSweep20", "the cost of auto");
  r.print_ratio("program RotD time / double RotD time", "BM_ProgramRotd", "BM_DoubleRotd",
                "double's throughput against the program's");
  r.print_ratio("double RotD, auto / at the samples, dt = 0.01 s", "BM_DoubleRotdAuto",
                "BM_DoubleRotd", "the cost of auto");
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_summary(argc, argv, summary); }
