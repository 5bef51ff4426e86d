// The reference sweep (three resp calls per period) and the vector sweep side by side, on one
// full-capacity record of filtered noise generated here. Compare the times of one run:
//   sweep_bench --benchmark_filter='Sweep'
// On a shared machine, repeat and read the minimum time (and the maximum of of_bound):
//   sweep_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true
//
// The AVX-512 runs also report how close the kernel comes to its throughput bound: the vector
// instructions its sample loop executes, at four vector pipes per core and the measured clock
// (counters clock_GHz, bound_ms, of_bound = bound / time and of_bound_cpu = one core's bound /
// processor time, the figure to read where other processes share the cores).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/kernels.h"
#include "engine/spectrum_sweep.h"
#include "engine/worker_threads.h"

namespace {

using engine::kCapacity;
using engine::SweepOptions;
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

engine::Record<float> record() {
  static const Samples samples;
  return {kInterval, kCapacity, {samples.ddy[0], samples.ddy[1], samples.ddy[2]}};
}

// Vector instructions the AVX-512 kernel's sample loop executes per register of eight oscillators
// and per sample, as counted in its disassembly with
//   bench/kernel-instructions build/CMakeFiles/engine.dir/engine/kernels_avx512.cpp.o
// (the loop of a full group, five registers: 130 instructions on the vector pipes, 26 per
// register; besides them one broadcast load of the sample and one register copy, which take no
// vector pipe). Recount after any change to the kernel or the compiler.
constexpr double kKernelInstructionsPerStep = 26.0;
// Vector instructions a core can start per cycle at most: its four vector pipes.
constexpr double kVectorPipes = 4;
// Oscillators per register and per group of the AVX-512 kernel.
constexpr int kLanes = 8;
constexpr int kGroup = engine::kernels::SweepBatch<float>::kGroups.avx512;

// The processor's clock in Hz, measured: a chain of dependent integer additions (one cycle each)
// timed in many short runs, of which the fastest counts (a run that the scheduler interrupts
// only gets slower, and on a busy machine most short runs are not interrupted). 0 where it
// cannot be measured.
double clock_hz() {
#if defined(__x86_64__)
  static const double hz = [] {
    constexpr std::uint64_t kRounds = 200;  // of 1000 additions: some 50 microseconds
    double best = 1e9;
    for (int trial = 0; trial < 500; ++trial) {
      std::uint64_t value = 0, rounds = kRounds;
      const auto start = std::chrono::steady_clock::now();
      asm volatile("1:\n\t.rept 1000\n\taddq $1, %0\n\t.endr\n\tdecq %1\n\tjnz 1b"
                   : "+r"(value), "+r"(rounds)
                   :
                   : "cc");
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      best = std::min(best, elapsed.count());
    }
    return static_cast<double>(kRounds) * 1000.0 / best;
  }();
  return hz;
#else
  return 0;
#endif
}

// Register-steps (a register of kLanes oscillators advanced by one sample) of the AVX-512
// kernel for the program's grid with the default units: groups of kGroup periods per
// component, the last group taking only the registers it fills.
double register_steps() {
  int registers = 0;
  for (int first = 0; first < engine::kPeriodCount; first += kGroup) {
    const int count = std::min(kGroup, engine::kPeriodCount - first);
    registers += (count + kLanes - 1) / kLanes;
  }
  return 3.0 * registers * (kCapacity - 1);
}

// Processor time of the whole process (every thread) in seconds.
double process_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Reports the bound for a run of the AVX-512 kernel on `threads` threads (0: all processors)
// that took `cpu_seconds` of processor time: bound_ms for the cores the run may use, of_bound
// that against the time per iteration, and of_bound_cpu one core's bound against the processor
// time per iteration, which other processes on a shared machine do not inflate.
void report_bound(benchmark::State& state, int threads, double cpu_seconds) {
  const double hz = clock_hz();
  if (hz <= 0 || state.iterations() == 0) return;
  const int processors = engine::available_processors();
  const int cores = threads > 0 ? std::min(threads, processors) : processors;
  const double one_core = register_steps() * kKernelInstructionsPerStep / (kVectorPipes * hz);
  state.counters["clock_GHz"] = hz * 1e-9;
  state.counters["bound_ms"] = one_core / cores * 1e3;
  state.counters["of_bound"] =
      benchmark::Counter(one_core / cores, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["of_bound_cpu"] = one_core * static_cast<double>(state.iterations()) / cpu_seconds;
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

class CountingSink : public engine::RowSink<float> {
 public:
  void write_row(const engine::SpectrumRow<float>& row) override {
    benchmark::DoNotOptimize(row);
    ++rows;
  }
  int rows = 0;
};

void BM_SweepReference(benchmark::State& state) {
  const engine::Record<float> r = record();
  for (auto _ : state) {
    CountingSink sink;
    engine::reference_sweep(kDamping, r, sink);
    benchmark::DoNotOptimize(sink.rows);
  }
  state.counters["oscillator_steps/s"] =
      benchmark::Counter(1500.0 * kCapacity, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SweepReference)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", smallest)
    ->ComputeStatistics("max", largest);

// Arguments: width (0 automatic, 1 baseline, 2 avx2, 3 avx512), threads (0: all processors).
void BM_SweepFast(benchmark::State& state) {
  const auto width = static_cast<VectorWidth>(state.range(0));
  if (!engine::vector_width_supported(width)) {
    state.SkipWithError("this processor lacks the width");
    return;
  }
  const SweepOptions options{static_cast<int>(state.range(1)), 0, width};
  const engine::Record<float> r = record();
  const double cpu_start = process_seconds();
  for (auto _ : state) {
    CountingSink sink;
    engine::sweep_spectra(kDamping, r, sink, options);
    benchmark::DoNotOptimize(sink.rows);
  }
  const double cpu_seconds = process_seconds() - cpu_start;
  state.counters["oscillator_steps/s"] =
      benchmark::Counter(1500.0 * kCapacity, benchmark::Counter::kIsIterationInvariantRate);
  if (width == VectorWidth::avx512 ||
      (width == VectorWidth::automatic && engine::widest_vector_width() == VectorWidth::avx512)) {
    report_bound(state, options.threads, cpu_seconds);
  }
}
BENCHMARK(BM_SweepFast)
    ->ArgNames({"width", "threads"})
    ->Args({0, 0})  // what the program runs
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({3, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", smallest)
    ->ComputeStatistics("max", largest);

}  // namespace

BENCHMARK_MAIN();
