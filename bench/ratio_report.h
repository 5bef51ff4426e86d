// Ratios between benchmarks of one run, printed after the usual table: the console reporter
// keeps each benchmark's real time per iteration (its minimum and median over the repetitions,
// or its one figure without repetitions), and ratio_summary() compares pairs of them.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

// The statistic every benchmark of these programs adds: the fastest repetition, the figure
// least disturbed by other work on a shared machine.
inline double fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// Every benchmark of these programs: real time in ms, the fastest repetition among the
// statistics.
inline void in_ms_with_fastest(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", fastest);
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name;
      const double ns = run.GetAdjustedRealTime() * unit_in_ns(run.time_unit);
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "min" || run.aggregate_name == "median") {
          times_[name][run.aggregate_name] = ns;
        }
      } else if (run.repetitions <= 1) {
        times_[name]["min"] = times_[name]["median"] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Real time per iteration in ns of `name` as `statistic` ("min" or "median"); 0 when absent.
  double time(const std::string& name, const std::string& statistic) const {
    auto found = times_.find(name);
    if (found == times_.end()) return 0;
    auto figure = found->second.find(statistic);
    return figure == found->second.end() ? 0 : figure->second;
  }

  // Prints the time of `name` per byte of input, for both statistics, when it was run.
  void print_per_byte(const char* what, const std::string& name, double bytes,
                      const char* target) const {
    for (const char* statistic : {"min", "median"}) {
      const double t = time(name, statistic);
      if (t <= 0) return;
      std::printf("%-58s %-6s %9.4f ns/byte  (%s)\n", what, statistic, t / bytes, target);
    }
  }

  // Prints numerator / denominator for both statistics, when both were run.
  void print_ratio(const char* what, const std::string& numerator, const std::string& denominator,
                   const char* target) const {
    for (const char* statistic : {"min", "median"}) {
      const double n = time(numerator, statistic);
      const double d = time(denominator, statistic);
      if (n <= 0 || d <= 0) return;
      std::printf("%-58s %-6s %9.4f  (%s)\n", what, statistic, n / d, target);
    }
  }

 private:
  static double unit_in_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
  std::map<std::string, std::map<std::string, double>> times_;
};

// The main of these programs: runs the benchmarks asked for with a RatioReporter, then prints
// `summary` of them after a blank line.
inline int run_with_summary(int argc, char** argv, void (*summary)(const RatioReporter&)) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  summary(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench_support
