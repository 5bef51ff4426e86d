// RotD50 and RotD100 of a full-capacity two-component record on the program's 500 periods and
// 180 angles: PSA alone and with the absolute acceleration, on all cores and on one, per
// register width; and, on one thread, the screened path (rotd_screen.h) against the reference that
// folds every sample, both against the sweeps of the pair's two oscillators, in the program's
// numerics and in double. The record is generated here: two components of broadband motion (a sum
// of sines of random frequencies and phases) under a build-up, strong-motion and decay envelope.
//   rotd_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "bench/ratio_report.h"
#include "engine/rotd.h"

namespace {

using engine::kCapacity;
using engine::RotdOptions;
using engine::VectorWidth;

constexpr float kDamping = 0.05f;
constexpr float kInterval = 0.01f;
constexpr float kPercentiles[] = {50, 100};

struct Pair {
  std::vector<float> a1, a2;
  Pair() {
    std::mt19937 random(20261214u);
    std::uniform_real_distribution<double> frequency(0.1, 20.0), phase(0.0, 2 * std::numbers::pi);
    std::vector<float>* components[] = {&a1, &a2};
    for (std::vector<float>* a : components) {
      a->assign(kCapacity, 0.0f);
      for (int wave = 0; wave < 40; ++wave) {
        const double omega = 2 * std::numbers::pi * frequency(random);
        const double shift = phase(random);
        for (int m = 0; m < kCapacity; ++m) {
          const double t = m * static_cast<double>(kInterval);
          const double envelope =
              std::min(t / 20.0, 1.0) * std::exp(-std::max(t - 120.0, 0.0) / 60.0);
          (*a)[m] += static_cast<float>(0.05 * envelope * std::sin(omega * t + shift));
        }
      }
    }
  }
};

engine::Record<float> record() {
  static const Pair pair;
  return {kInterval, kCapacity, {pair.a1, pair.a2, {}}};
}

// Arguments: width (0 automatic, 1 baseline, 2 avx2, 3 avx512), threads (0: all processors),
// acceleration too (0 or 1).
void BM_Rotd(benchmark::State& state) {
  const auto width = static_cast<VectorWidth>(state.range(0));
  if (!engine::vector_width_supported(width)) {
    state.SkipWithError("this processor lacks the width");
    return;
  }
  const RotdOptions options{engine::kRotdAngles, static_cast<int>(state.range(1)), width};
  const bool acceleration = state.range(2) != 0;
  std::vector<float> psa(2 * engine::kPeriodCount), sa(acceleration ? psa.size() : 0);
  const engine::Record<float> r = record();
  for (auto _ : state) {
    if (engine::rotd_spectra(kDamping, r, kPercentiles, psa, sa, options) !=
        engine::RotdStatus::ok) {
      state.SkipWithError("refused");
      return;
    }
    benchmark::DoNotOptimize(psa.data());
    benchmark::DoNotOptimize(sa.data());
  }
  state.counters["angle_updates/s"] = benchmark::Counter(
      (acceleration ? 2.0 : 1.0) * engine::kPeriodCount * engine::kRotdAngles * (kCapacity - 1),
      benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Rotd)
    ->ArgNames({"width", "threads", "acc"})
    ->Args({0, 0, 0})  // RotD of PSA, all cores, widest vectors
    ->Args({0, 0, 1})  // and of the absolute acceleration
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({3, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// RotD50 and RotD100 of PSA on one thread, the program's numerics, screened or every sample.
void program_rotd(benchmark::State& state, bool every_sample) {
  RotdOptions options;
  options.threads = 1;
  options.every_sample = every_sample;
  std::vector<float> psa(2 * engine::kPeriodCount);
  const engine::Record<float> r = record();
  for (auto _ : state) {
    engine::rotd_spectra(kDamping, r, kPercentiles, psa, {}, options);
    benchmark::DoNotOptimize(psa.data());
  }
}
void BM_ProgramRotdScreened(benchmark::State& state) { program_rotd(state, false); }
void BM_ProgramRotdEverySample(benchmark::State& state) { program_rotd(state, true); }

// What RotD cannot do without: the vector sweep of the pair's two components, one thread.
void BM_ProgramSweepOfThePair(benchmark::State& state) {
  struct Discard final : engine::RowSink<float> {
    void write_row(const engine::SpectrumRow<float>& r) override { benchmark::DoNotOptimize(&r); }
  } sink;
  engine::SweepOptions options;
  options.threads = 1;
  const engine::Record<float> r = record();
  for (auto _ : state) engine::sweep_spectra(kDamping, r, sink, options);
}

struct DoublePair {
  std::vector<double> a1, a2, periods = engine::decimal_program_periods();
  DoublePair() {
    const engine::Record<float> r = record();
    a1.assign(r.ddy[0].begin(), r.ddy[0].end());
    a2.assign(r.ddy[1].begin(), r.ddy[1].end());
  }
  engine::Record<double> as_record() const { return {kInterval, kCapacity, {a1, a2, {}}}; }
};
const DoublePair& double_pair() {
  static const DoublePair pair;
  return pair;
}

void double_rotd(benchmark::State& state, bool every_sample) {
  const DoublePair& pair = double_pair();
  engine::RotdOptions options;
  options.threads = 1;
  options.every_sample = every_sample;
  const double percentiles[] = {50, 100};
  std::vector<double> psa(2 * pair.periods.size());
  for (auto _ : state) {
    engine::rotd_spectra<double>(kDamping, pair.as_record(), pair.periods, percentiles, psa, {},
                                 options);
    benchmark::DoNotOptimize(psa.data());
  }
}
void BM_DoubleRotdScreened(benchmark::State& state) { double_rotd(state, false); }
void BM_DoubleRotdEverySample(benchmark::State& state) { double_rotd(state, true); }

void BM_DoubleSweepOfThePair(benchmark::State& state) {
  const DoublePair& pair = double_pair();
  engine::SweepOptions options;
  options.threads = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        engine::sweep_spectra<double>(kDamping, pair.as_record(), pair.periods, options));
  }
}

BENCHMARK(BM_ProgramRotdScreened)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_ProgramRotdEverySample)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_ProgramSweepOfThePair)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleRotdScreened)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleRotdEverySample)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_DoubleSweepOfThePair)->Apply(bench_support::in_ms_with_fastest);

// The RotD stage: what RotD costs beyond the sweep of its two oscillators, over that sweep.
void print_stage(const bench_support::RatioReporter& r, const char* what, const std::string& rotd,
                 const std::string& sweep) {
  for (const char* statistic : {"min", "median"}) {
    const double t = r.time(rotd, statistic);
    const double s = r.time(sweep, statistic);
    if (t <= 0 || s <= 0) return;
    std::printf("%-58s %-6s %9.4f  (target <= 0.5)\n", what, statistic, (t - s) / s);
  }
}

void summary(const bench_support::RatioReporter& r) {
  r.print_ratio("RotD50/100, program: every sample / screened", "BM_ProgramRotdEverySample",
                "BM_ProgramRotdScreened", "target >= 5");
  r.print_ratio("RotD50/100, double: every sample / screened", "BM_DoubleRotdEverySample",
                "BM_DoubleRotdScreened", "target >= 5");
  print_stage(r, "RotD stage / sweep of the pair, program", "BM_ProgramRotdScreened",
              "BM_ProgramSweepOfThePair");
  print_stage(r, "RotD stage / sweep of the pair, double", "BM_DoubleRotdScreened",
              "BM_DoubleSweepOfThePair");
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_summary(argc, argv, summary); }
