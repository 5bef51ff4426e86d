// Reading the 33000-sample record through the text layer, in process: character-wise reading
// against fast reading (the program's), and as a yardstick a bare loop that converts the same
// numbers with from_chars and rounds each to float. Each iteration opens the record on the file
// unit and reads it whole, header and samples, as the program does. After the table: the time
// per byte of the record, and the ratios.
//
// Run: build/bench/read_bench --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>

#include "bench/ratio_report.h"
#include "engine/spectrum_sweep.h"
#include "run/program.h"
#include "run/record_file.h"
#include "tests/support/process.h"
#include "textio/decimal.h"
#include "textio/free_form_read.h"
#include "textio/units.h"

namespace {

using testing_support::TempDir;

// The record as the program reads it, from a copy in a folder of its own (the program opens a
// record for reading and writing).
struct Record {
  TempDir dir;
  std::string path = (dir / "synth33000.csv").string();
  std::string bytes = testing_support::read_file(SPECTRA_SOURCE_DIR "/examples/synth33000.csv");
  Record() { testing_support::write_file(path, bytes); }
};

const Record& record() {
  static const Record r;
  return r;
}

float g_time[engine::kCapacity], g_ddy1[engine::kCapacity], g_ddy2[engine::kCapacity],
    g_ddy3[engine::kCapacity];

void read_through_text_layer(benchmark::State& state, bool fast) {
  const Record& r = record();
  textio::set_fast_reading(fast);
  for (auto _ : state) {
    textio::open_unit(run::kFileUnit, r.path.c_str(), r.path.size(), false);
    const run::RecordRead read = run::read_record_file(g_time, g_ddy1, g_ddy2, g_ddy3);
    if (read.nn != engine::kCapacity) {
      state.SkipWithError("the record did not read whole");
      break;
    }
    benchmark::DoNotOptimize(g_ddy3[engine::kCapacity - 1]);
  }
  textio::set_fast_reading(true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.bytes.size()));
}

void BM_ReadCharacterWise(benchmark::State& state) { read_through_text_layer(state, false); }
void BM_ReadFast(benchmark::State& state) { read_through_text_layer(state, true); }

// Every number of the samples through from_chars<double> and the rounding to float, the
// separators stepped over: the conversions alone.
void BM_FromCharsLoop(benchmark::State& state) {
  const std::string& bytes = record().bytes;
  const char* const end = bytes.data() + bytes.size();
  const char* const first_sample =
      static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size())) + 1;
  for (auto _ : state) {
    float sum = 0;
    for (const char* p = first_sample; p < end;) {
      double value;
      const std::from_chars_result result = std::from_chars(p, end, value);
      sum += textio::double_to_float(value);
      p = result.ptr + 1;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_ReadCharacterWise)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_ReadFast)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_FromCharsLoop)->Apply(bench_support::in_ms_with_fastest);

void summary(const bench_support::RatioReporter& reporter) {
  const double bytes = static_cast<double>(record().bytes.size());
  reporter.print_per_byte("reading the record, character-wise", "BM_ReadCharacterWise", bytes,
                          "the path that defines reading");
  reporter.print_per_byte("reading the record, fast", "BM_ReadFast", bytes, "target <= 2");
  reporter.print_per_byte("from_chars + rounding loop alone", "BM_FromCharsLoop", bytes,
                          "yardstick");
  reporter.print_ratio("fast / character-wise", "BM_ReadFast", "BM_ReadCharacterWise", "");
  reporter.print_ratio("fast / from_chars loop", "BM_ReadFast", "BM_FromCharsLoop", "");
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_summary(argc, argv, summary); }
