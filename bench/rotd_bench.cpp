// RotD50 and RotD100 of a full-capacity two-component record on the program's 500 periods and
// 180 angles: PSA alone and with the absolute acceleration, on all cores and on one, per
// register width. The record is generated here: two components of broadband motion (a sum of
// sines of random frequencies and phases) under a build-up, strong-motion and decay envelope.
//   rotd_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
