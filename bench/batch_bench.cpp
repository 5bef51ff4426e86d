// spectra-batch on a suite of 40 records in the program's format (2000 to 30000 samples, 16000 on
// average, like a suite of real records), against reading those records alone:
//   BM_ReadSuite               the 40 records read as the batch reads them (format detection, the
//                              checks, the program's reader), one after another, in this process
//   BM_BatchOneDamping         the real spectra-batch on the 40 records at 0.05, all cores
//   BM_BatchThreeDampings      the same at 0.02, 0.05 and 0.1
//   BM_BatchThreeDampingsOneJob  the same with one record computed at a time
//   BM_RenderTablesOneThread   the 120 tables of the suite at three dampings rendered as text
//                              (companion/table_text) on one thread
//   BM_RenderTablesTwoThreads  the same split over two threads at once, as two workers (-j 2) do
// (tables and manifest written). The batch reads records on one thread and computes them on the
// others, so a suite takes about as long as its reading once there are cores enough for the
// computing; the summary gives the ratios.
//
// Run: build/bench/batch_bench --benchmark_repetitions=5   (each batch benchmark starts the real
// executable per iteration)
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "companion/program_record.h"
#include "companion/rows.h"
#include "companion/table_text.h"
#include "formats/input.h"
#include "tests/support/process.h"

namespace {

using testing_support::ProcessOptions;
using testing_support::run_process;
using testing_support::TempDir;

constexpr int kRecords = 40;

// Record k: 2000 + 28000 * (k mod 10) / 9 samples at 0.01 s of three filtered-noise components,
// written as the shortest text of their floats.
std::string make_record(int k) {
  const int samples = 2000 + 28000 * (k % 10) / 9;
  std::string text = "time,NS,EW,UD\n";
  unsigned state = 977u * static_cast<unsigned>(k + 1);
  double filtered[3] = {};
  char digits[32];
  for (int n = 0; n < samples; ++n) {
    text += std::to_string(n);
    text += "e-2";
    const double envelope = std::sin(std::numbers::pi * n / samples);
    for (double& value : filtered) {
      state = state * 1103515245u + 12345u;
      value = 0.9 * value + 0.1 * (static_cast<double>((state >> 8) & 0xFFFF) / 65536.0 - 0.5);
      const float a = static_cast<float>(envelope * value);
      text += ',';
      text.append(digits, std::to_chars(digits, digits + sizeof digits, a).ptr);
    }
    text += '\n';
  }
  return text;
}

struct Suite {
  TempDir dir;
  std::vector<std::string> names;
};

// Made once, removed at the end of the process.
const Suite& suite() {
  static Suite s;
  if (s.names.empty()) {
    for (int k = 0; k < kRecords; ++k) {
      std::string name = std::to_string(k);
      s.names.push_back(name.insert(0, 1, 'r') + ".csv");
      testing_support::write_file(s.dir / s.names.back(), make_record(k));
    }
  }
  return s;
}

void BM_ReadSuite(benchmark::State& state) {
  const Suite& s = suite();
  for (auto _ : state) {
    for (const std::string& name : s.names) {
      const base::Result<formats::Record> record = formats::read_record(
          {(s.dir / name).string()}, formats::Format::automatic, 0, companion::read_program_record);
      if (!record) {
        state.SkipWithError(record.problem().message.c_str());
        return;
      }
      benchmark::DoNotOptimize(record->components[0].samples.data());
    }
  }
}

// The rows of the suite's tables: each record swept at three dampings. Made once.
const std::vector<std::vector<engine::SpectrumRow<float>>>& suite_rows() {
  static std::vector<std::vector<engine::SpectrumRow<float>>> tables;
  if (tables.empty()) {
    const Suite& s = suite();
    for (const std::string& name : s.names) {
      const base::Result<formats::Record> read = formats::read_record(
          {(s.dir / name).string()}, formats::Format::automatic, 0, companion::read_program_record);
      if (!read) continue;  // BM_ReadSuite says why
      const formats::Record& record = *read;
      const engine::Record<float> samples = companion::engine_record(record, record.shortest());
      for (const float h : {0.02f, 0.05f, 0.1f}) {
        tables.push_back(companion::sweep_rows(h, samples, engine::program_periods()));
      }
    }
  }
  return tables;
}

void render_tables(benchmark::State& state, std::size_t threads) {
  const auto& tables = suite_rows();
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < threads; ++w) {
      workers.emplace_back([&, w] {
        for (std::size_t t = w; t < tables.size(); t += threads) {
          benchmark::DoNotOptimize(companion::table_text(tables[t]).data());
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
  }
}

void BM_RenderTablesOneThread(benchmark::State& state) { render_tables(state, 1); }
void BM_RenderTablesTwoThreads(benchmark::State& state) { render_tables(state, 2); }

void run_batch(benchmark::State& state, const char* dampings, const char* jobs) {
  const Suite& s = suite();
  std::vector<std::string> arguments = {SPECTRA_BATCH_BINARY, "-o", "out", "-d", dampings};
  if (jobs != nullptr) arguments.insert(arguments.end(), {"-j", jobs});
  arguments.insert(arguments.end(), s.names.begin(), s.names.end());
  ProcessOptions options;
  options.cwd = s.dir.path();
  for (auto _ : state) {
    const auto result = run_process(arguments, options);
    if (result.exit_code != 0) {
      state.SkipWithError(("the batch failed: " + result.err).c_str());
      return;
    }
  }
}

void BM_BatchOneDamping(benchmark::State& state) { run_batch(state, "0.05", nullptr); }
void BM_BatchThreeDampings(benchmark::State& state) {
  run_batch(state, "0.02,0.05,0.1", nullptr);
}
void BM_BatchThreeDampingsOneJob(benchmark::State& state) {
  run_batch(state, "0.02,0.05,0.1", "1");
}

BENCHMARK(BM_ReadSuite)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_BatchOneDamping)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_BatchThreeDampings)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_BatchThreeDampingsOneJob)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_RenderTablesOneThread)->Apply(bench_support::in_ms_with_fastest);
BENCHMARK(BM_RenderTablesTwoThreads)->Apply(bench_support::in_ms_with_fastest);

void summary(const bench_support::RatioReporter& reporter) {
  reporter.print_ratio("40 records at 1 damping / reading them", "BM_BatchOneDamping",
                       "BM_ReadSuite", "");
  reporter.print_ratio("40 records at 3 dampings / reading them", "BM_BatchThreeDampings",
                       "BM_ReadSuite", "about 1 with cores enough");
  reporter.print_ratio("the same, one job / all cores", "BM_BatchThreeDampingsOneJob",
                       "BM_BatchThreeDampings", "");
  reporter.print_ratio("120 tables rendered on 1 thread / on 2", "BM_RenderTablesOneThread",
                       "BM_RenderTablesTwoThreads", "about 2 on two free cores: no lock");
}

}  // namespace

int main(int argc, char** argv) { return bench_support::run_with_summary(argc, argv, summary); }
