// Suites for design: scaling 100 pairs to a code's spectrum by the asce7-16 rule (RotD100 of
// every pair at 200 periods), and matching one 4000-sample record (component 1 of
// examples/sample005.csv, dt = 0.005 s) to the EN 1998-1 spectrum within 10 % over 0.05 ... 4 s
// (192 periods). The matching's counters give its iterations and the time of one, beside the
// time of one spectrum of that record at those periods.
//   design_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "design/matching.h"
#include "design/scaling.h"
#include "design/spectra.h"
#include "design/target.h"
#include "tests/support/example_record.h"

namespace {

constexpr int kPairs = 100;
constexpr int kPeriods = 200;

void BM_ScaleHundredPairsRotd100(benchmark::State& state) {
  const std::string path = std::string(SPECTRA_SOURCE_DIR) + "/examples/sample.csv";
  const std::vector<double> first = test_support::record_component(path, 0);
  const std::vector<double> second = test_support::record_component(path, 1);
  std::vector<std::vector<double>> samples;
  std::vector<design::SuiteRecord> records;
  for (int k = 0; k < kPairs; ++k) {
    // Each pair its own: the components scaled by their own factors.
    std::vector<double> a = first, b = second;
    for (double& x : a) x *= 1 + 0.01 * k;
    for (double& x : b) x *= 1.5 - 0.004 * k;
    samples.push_back(std::move(a));
    samples.push_back(std::move(b));
  }
  for (int k = 0; k < kPairs; ++k) {
    records.push_back({std::to_string(k), 0.01, {samples[2 * k], samples[2 * k + 1]}});
  }
  const design::Target target = *design::asce7_16_spectrum({1.0, 0.6, 8.0, false});
  design::ScaleOptions options;
  options.periods = design::log_spaced_periods(0.05, 4.0, kPeriods);
  for (auto _ : state) {
    auto scaled = design::scale_suite(records, target, options);
    benchmark::DoNotOptimize(scaled);
  }
  state.counters["pairs"] = kPairs;
  state.counters["periods"] = kPeriods;
}
BENCHMARK(BM_ScaleHundredPairsRotd100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MatchOneRecord(benchmark::State& state) {
  const std::vector<double> record = test_support::record_component(
      std::string(SPECTRA_SOURCE_DIR) + "/examples/sample005.csv", 0);
  const design::Target target = *design::ec8_spectrum({0.25, 1, 'C', 0.05});
  design::MatchOptions options;
  options.periods = design::default_periods(0.05, 4.0);
  int iterations = 0;
  bool converged = true;
  for (auto _ : state) {
    auto matched = design::match_record(0.005, record, std::nullopt, target, options);
    iterations = matched->iterations;
    converged = converged && matched->converged;
    benchmark::DoNotOptimize(matched);
  }
  state.counters["samples"] = static_cast<double>(record.size());
  state.counters["iterations"] = iterations;
  state.counters["converged"] = converged;
  state.counters["s_per_iteration"] = benchmark::Counter(
      static_cast<double>(iterations) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchOneRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick of one iteration: one spectrum of the same record at the same periods.
void BM_OneSpectrumOfTheRecord(benchmark::State& state) {
  const std::vector<double> record = test_support::record_component(
      std::string(SPECTRA_SOURCE_DIR) + "/examples/sample005.csv", 0);
  const std::vector<double> periods = design::default_periods(0.05, 4.0);
  for (auto _ : state) {
    auto psa = design::component_psa({0.005, record}, 0.05, periods);
    benchmark::DoNotOptimize(psa);
  }
}
BENCHMARK(BM_OneSpectrumOfTheRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
