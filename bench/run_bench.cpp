// Whole runs of the program as real processes, and what they are measured against:
//   - start-up: the program on a 1-sample record (answers through standard input, the table to a
//     file) against an empty C++ program started the same way;
//   - the whole run on the 33000-sample record against the reference sweep alone (three resp
//     calls per period, in this process, on the same record), and against the whole run of the
//     program built with the reference sweep.
// Each process benchmark starts the real executable once per iteration. After the table: the
// ratios.
//
// Run: build/bench/run_bench --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio_report.h"
#include "engine/spectrum_sweep.h"
#include "run/program.h"
#include "run/record_file.h"
#include "tests/support/process.h"
#include "textio/units.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::run_process;
using testing_support::TempDir;

// A folder with the 33000-sample record (long.csv) and a 1-sample record (one.csv).
const TempDir& record_dir() {
  static TempDir dir;
  static bool written = false;
  if (!written) {
    testing_support::write_file(
        dir / "long.csv", testing_support::read_file(SPECTRA_SOURCE_DIR "/examples/synth33000.csv"));
    testing_support::write_file(dir / "one.csv", "time,H1,H2,UP\n0.00,0.001,-0.002,0.003\n");
    written = true;
  }
  return dir;
}

void run_program(benchmark::State& state, const char* binary, const char* record) {
  ProcessOptions options;
  options.cwd = record_dir().path();
  options.input = std::string(record) + "\n0.05\nout.csv\n";
  for (auto _ : state) {
    auto result = run_process({binary}, options);
    if (result.exit_code != 0) {
      state.SkipWithError(("the run failed: " + result.err).c_str());
      break;
    }
  }
}

void BM_StartEmptyProgram(benchmark::State& state) {
  run_program(state, EMPTY_PROGRAM_BINARY, "one.csv");
}
void BM_StartOneSample(benchmark::State& state) {
  run_program(state, SPECTRA_BINARY, "one.csv");
}
void BM_WholeRun(benchmark::State& state) { run_program(state, SPECTRA_BINARY, "long.csv"); }
void BM_WholeRunReferenceSweep(benchmark::State& state) {
  run_program(state, SPECTRA_REFERENCE_BINARY, "long.csv");
}

class NoRows : public engine::RowSink<float> {
 public:
  void write_row(const engine::SpectrumRow<float>& row) override { benchmark::DoNotOptimize(row); }
};

// The reference sweep of the long record alone, the record read once beforehand.
void BM_ReferenceSweepInProcess(benchmark::State& state) {
  static float time[engine::kCapacity], ddy1[engine::kCapacity], ddy2[engine::kCapacity],
      ddy3[engine::kCapacity];
  const std::string path = (record_dir() / "long.csv").string();
  textio::open_unit(run::kFileUnit, path.c_str(), path.size(), false);
  const run::RecordRead record = run::read_record_file(time, ddy1, ddy2, ddy3);
  const engine::Record<float> samples{record.dt, record.nn, {ddy1, ddy2, ddy3}};
  NoRows sink;
  for (auto _ : state) engine::reference_sweep(0.05f, samples, sink);
}

BENCHMARK(BM_StartEmptyProgram)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_StartOneSample)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_WholeRun)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_ReferenceSweepInProcess)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_WholeRunReferenceSweep)->Apply(bench_support::in_ms_with_fastest);

void summary(const bench_support::RatioReporter& reporter) {
  reporter.print_ratio("start-up: 1-sample run / empty C++ program", "BM_StartOneSample",
                       "BM_StartEmptyProgram", "target <= 1.3");
  reporter.print_ratio("whole run / reference sweep alone (in process)", "BM_WholeRun",
                       "BM_ReferenceSweepInProcess", "target <= 0.0667");
  reporter.print_ratio("whole run / whole run with the reference sweep", "BM_WholeRun",
                       "BM_WholeRunReferenceSweep", "");
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_summary(argc, argv, summary); }
