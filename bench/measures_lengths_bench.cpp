// The Fourier amplitudes of one component at lengths of large prime factors against the power of
// two beside them: the time of a component as the batch computes it (the plan made for its
// length, then the amplitudes), the time of the transform alone with the plan made once, and the
// memory a component's amplitudes take at their peak (every allocation counted while the plan
// and the amplitudes are made). The lengths: 16 396 = 4·4099 (as AT2 files often are) and the
// prime 16 411 beside 16 384; 4 194 305 = 5·397·2113 beside 4 194 304; 8 388 609 = 3·2 796 203
// beside 8 388 608.
//   measures_lengths_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "measures/dft.h"
#include "measures/fourier.h"
#include "ratio_report.h"

namespace {

std::atomic<std::size_t> live_bytes{0}, peak_bytes{0};

void count_allocation(std::size_t bytes) {
  const std::size_t now = live_bytes.fetch_add(bytes) + bytes;
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Every allocation of the program counted, its size kept before the block.
void* operator new(std::size_t bytes) {
  void* block = std::malloc(bytes + alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = bytes;
  count_allocation(bytes);
  return static_cast<char*>(block) + alignof(std::max_align_t);
}
void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  void* block = static_cast<char*>(pointer) - alignof(std::max_align_t);
  live_bytes.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

namespace {

constexpr double kStep = 0.01;
constexpr std::size_t kLengths[] = {16384, 16396, 16411, 4194304, 4194305, 8388608, 8388609};

// A motion of `n` samples, deterministic.
std::vector<double> motion(std::size_t n) {
  std::vector<double> a(n);
  for (std::size_t k = 0; k < n; ++k) {
    a[k] = std::sin(0.001 * static_cast<double>(k) * static_cast<double>(k % 97)) +
           0.3 * std::cos(0.37 * static_cast<double>(k));
  }
  return a;
}

std::map<std::size_t, double> peak_mib;  // of each length

std::string name_of(const char* what, std::size_t n) {
  return std::string(what) + std::to_string(n);
}

// A component as the batch computes it: the plan for its length, then its amplitudes.
void component(benchmark::State& state, std::size_t n) {
  const std::vector<double> a = motion(n);
  std::vector<double> out(n / 2);
  for (auto _ : state) {
    const std::size_t before = live_bytes.load();
    peak_bytes = before;
    {
      measures::RealDft dft(n);
      measures::fourier_amplitudes(dft, a, kStep, out);
    }
    benchmark::DoNotOptimize(out.data());
    peak_mib[n] = static_cast<double>(peak_bytes.load() - before) / (1 << 20);
  }
  state.counters["peak_MiB"] = peak_mib[n];
}

// The transform alone, its plan made once.
void transform(benchmark::State& state, std::size_t n) {
  const std::vector<double> a = motion(n);
  std::vector<double> out(n / 2);
  measures::RealDft dft(n);
  for (auto _ : state) {
    measures::fourier_amplitudes(dft, a, kStep, out);
    benchmark::DoNotOptimize(out.data());
  }
}

void register_all() {
  if (!measures::dft_available()) return;
  for (std::size_t n : kLengths) {
    const bool large = n > 1'000'000;
    using Run = void (*)(benchmark::State&, std::size_t);
    const std::pair<const char*, Run> runs[] = {{"BM_Component", component},
                                                {"BM_Transform", transform}};
    for (auto [what, run] : runs) {
      benchmark::internal::Benchmark* b =
          benchmark::RegisterBenchmark(name_of(what, n).c_str(), run, n);
      bench_support::in_ms_with_fastest(b);
      if (large) b->Iterations(1);
    }
  }
}

void summary(const bench_support::RatioReporter& r) {
  const std::pair<std::size_t, std::size_t> pairs[] = {
      {16396, 16384}, {16411, 16384}, {4194305, 4194304}, {8388609, 8388608}};
  for (auto [n, power] : pairs) {
    for (const char* what : {"BM_Component", "BM_Transform"}) {
      const std::string label = std::string(what + 3) + " time " + std::to_string(n) + " / " +
                                std::to_string(power);
      r.print_ratio(label.c_str(), name_of(what, n), name_of(what, power), "target: below 3");
    }
    if (peak_mib.count(n) && peak_mib.count(power) && peak_mib[power] > 0) {
      std::printf("%-58s        %9.4f  (%.1f MiB / %.1f MiB; target: below 3)\n",
                  ("Component memory " + std::to_string(n) + " / " + std::to_string(power)).c_str(),
                  peak_mib[n] / peak_mib[power], peak_mib[n], peak_mib[power]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  return bench_support::run_with_summary(argc, argv, summary);
}
