// The whole program on a 33000-sample record, reading and writing included: the shipped
// program (fast sweep) against the same program built with the reference sweep.
//
// Run: build/bench/run_bench   (each benchmark starts the real executable once per iteration)
#include <benchmark/benchmark.h>

#include <cmath>
#include <charconv>
#include <string>

#include "tests/support/process.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::run_process;
using testing_support::TempDir;

// A deterministic record of 33000 samples at 0.01 s: three decaying sums of sines with some
// pseudo-random roughness, written with six significant digits.
std::string make_record() {
  std::string text = "time,NS,EW,UD\n";
  unsigned state = 12345;
  auto noise = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<double>((state >> 8) & 0xFFFF) / 65536.0 - 0.5;
  };
  auto put = [&text](double value, std::chars_format format, int precision) {
    char digits[32];
    auto end = std::to_chars(digits, digits + sizeof digits, value, format, precision).ptr;
    text.append(digits, end);
  };
  for (int k = 0; k < 33000; ++k) {
    double t = k * 0.01;
    double envelope = std::exp(-t / 120.0);
    double a1 = envelope * (0.2 * std::sin(2 * M_PI * 1.3 * t) + 0.05 * noise());
    double a2 = envelope * (0.15 * std::sin(2 * M_PI * 2.1 * t + 0.4) + 0.05 * noise());
    double a3 = envelope * (0.08 * std::sin(2 * M_PI * 5.7 * t + 1.1) + 0.03 * noise());
    put(t, std::chars_format::fixed, 2);
    for (double a : {a1, a2, a3}) {
      text += ',';
      put(a, std::chars_format::general, 6);
    }
    text += '\n';
  }
  return text;
}

const TempDir& record_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    testing_support::write_file(dir / "long.csv", make_record());
    written = true;
  }
  return dir;
}

void run_program(benchmark::State& state, const char* binary) {
  const TempDir& dir = record_dir();
  ProcessOptions options;
  options.cwd = dir.path();
  options.input = "long.csv\n0.05\nout.csv\n";
  for (auto _ : state) {
    auto result = run_process({binary}, options);
    if (result.exit_code != 0) {
      state.SkipWithError(("the run failed: " + result.err).c_str());
      break;
    }
  }
}

void BM_WholeRunFastSweep(benchmark::State& state) { run_program(state, SPECTRA_BINARY); }
void BM_WholeRunReferenceSweep(benchmark::State& state) {
  run_program(state, SPECTRA_REFERENCE_BINARY);
}

BENCHMARK(BM_WholeRunReferenceSweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRunFastSweep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
