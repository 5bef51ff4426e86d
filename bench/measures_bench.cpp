// Konno–Ohmachi smoothing of the Fourier amplitude spectrum of a 20000-sample record at 100
// frequencies: the full sum as defined (every weight with its logarithm and sine) against the fast
// smoothing (measures/fourier.h), beside the transform itself, the whole smoothed spectrum and
// the intensity measures. The record is the first 20000 samples of component 1 of
// examples/synth33000.csv.
//   measures_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ratio_report.h"
#include "measures/dft.h"
#include "measures/fourier.h"
#include "measures/intensity.h"
#include "tests/models/measures_model.h"
#include "tests/support/example_record.h"

namespace {

constexpr std::size_t kSamples = 20000;
// With 20000 samples this step spans 200 s, so neighbouring frequencies of the transform lie 1 /
// 200 = 0.005 Hz apart.
constexpr double kStep = 0.01;

// Input shared by the benchmarks below, built in dependency order: the frequencies fix the size of
// the amplitudes, which must be allocated before the transform writes into them.
struct Spectrum {
  std::vector<double> acceleration, frequencies, amplitudes, centres;
  Spectrum() {
    acceleration = test_support::record_component(
        std::string(SPECTRA_SOURCE_DIR) + "/examples/synth33000.csv", 0);
    // Cuts a longer record to the transform's length; a shorter one would be padded with zeros
    // without any error.
    acceleration.resize(kSamples);
    frequencies = measures::dft_frequencies(kSamples, kStep);
    amplitudes.resize(frequencies.size());
    measures::RealDft dft(kSamples);
    measures::fourier_amplitudes(dft, acceleration, kStep, amplitudes);
    centres = measures::default_smoothing_frequencies(kSamples, kStep);
  }
};

// Built on the first call and kept for the whole run. Each benchmark calls this ahead of its loop,
// so reading the record is never timed.
const Spectrum& spectrum() {
  static const Spectrum s;
  return s;
}

// SkipWithError marks the run but does not leave the benchmark function, so a true result tells
// the caller to return at once.
bool skipped_without_transform(benchmark::State& state) {
  if (measures::dft_available()) return false;
  state.SkipWithError("built without an FFT library");
  return true;
}

void BM_SmoothingFullSum(benchmark::State& state) {
  const Spectrum& s = spectrum();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        model::konno_ohmachi(s.frequencies, s.amplitudes, measures::kDefaultBandwidth, s.centres));
  }
}

void BM_SmoothingFast(benchmark::State& state) {
  const Spectrum& s = spectrum();
  std::vector<double> out(s.centres.size());
  for (auto _ : state) {
    // Constructed inside the loop so that its set-up counts, as the full sum also starts from the
    // bare frequencies in each iteration; only the output buffer is reused.
    measures::KonnoOhmachi smoothing(s.frequencies, measures::kDefaultBandwidth, s.centres);
    smoothing.smooth(s.amplitudes, 1, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Transform(benchmark::State& state) {
  if (skipped_without_transform(state)) return;
  const Spectrum& s = spectrum();
  std::vector<double> out(kSamples / 2);
  for (auto _ : state) {
    // The plan is made anew in each iteration, so the time is that of one isolated spectrum, not
    // of repeated transforms sharing a plan.
    measures::RealDft dft(kSamples);
    measures::fourier_amplitudes(dft, s.acceleration, kStep, out);
    benchmark::DoNotOptimize(out.data());
  }
}

// What a smoothed spectrum costs from the samples: the transform, then the fast smoothing.
void BM_SmoothedSpectrum(benchmark::State& state) {
  if (skipped_without_transform(state)) return;
  const Spectrum& s = spectrum();
  // Separate buffers, 20000 / 2 = 10000 amplitudes in the first, because the shared spectrum is
  // const.
  std::vector<double> amplitudes(kSamples / 2), out(s.centres.size());
  for (auto _ : state) {
    measures::RealDft dft(kSamples);
    measures::fourier_amplitudes(dft, s.acceleration, kStep, amplitudes);
    measures::KonnoOhmachi smoothing(s.frequencies, measures::kDefaultBandwidth, s.centres);
    smoothing.smooth(amplitudes, 1, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_IntensityMeasures(benchmark::State& state) {
  const Spectrum& s = spectrum();
  for (auto _ : state) {
    benchmark::DoNotOptimize(measures::intensity_measures(s.acceleration, kStep, 9.80665));
  }
}

// The summary finds times by these function names, so a renamed benchmark must be renamed there
// too, or its ratio silently disappears.
BENCHMARK(BM_SmoothingFullSum)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_SmoothingFast)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_Transform)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_SmoothedSpectrum)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_IntensityMeasures)->Apply(bench_support::in_ms_with_fastest);

// A ratio is printed only if both its benchmarks ran, so a filter may drop lines. In the first, 50
// ms against 2 ms would print 25; in the second, a figure below 1 means that transform and fast
// smoothing together take less time than the full sum alone.
void summary(const bench_support::RatioReporter& r) {
  r.print_ratio("smoothing: full sum / fast", "BM_SmoothingFullSum", "BM_SmoothingFast",
                "how many times faster the fast smoothing is");
  r.print_ratio("smoothed spectrum / full-sum smoothing alone", "BM_SmoothedSpectrum",
                "BM_SmoothingFullSum", "the whole call against the plain smoothing");
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_summary(argc, argv, summary); }
