// The vector sweep against the reference sweep (one resp call per period and component): every
// float of every row compared by bit pattern, over varied records and period lists, every
// register width this processor has, several thread counts and batch sizes; then the hand-over
// of rows and the worker threads.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/kernels.h"
#include "engine/oscillator_response.h"
#include "engine/spectrum_sweep.h"

namespace engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

class RecordingSink : public RowSink<float> {
 public:
  void write_row(const SpectrumRow<float>& row) override { rows.push_back(row); }
  std::vector<SpectrumRow<float>> rows;
};

struct Samples {
  std::vector<float> ddy[3];
  float dt = 0.01f;
  std::int32_t nn = 0;
  Record<float> record() const { return {dt, nn, {ddy[0], ddy[1], ddy[2]}}; }
};

// Three different components of nn samples (at least one element each, as the run's arrays).
Samples make_record(std::int32_t nn, std::uint32_t seed, float scale) {
  Samples r;
  r.nn = nn;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (int c = 0; c < 3; ++c) {
    r.ddy[c].assign(std::max<std::int32_t>(nn, 1), 0.0f);
    float smooth = 0;
    for (float& v : r.ddy[c]) {
      // Component 1 white, 2 and 3 increasingly low-pass: different spectra per column.
      smooth = static_cast<float>(c) * 0.45f * smooth + uniform(random);
      v = smooth * scale;
    }
  }
  return r;
}

// A list of periods in no order: log-uniform from 1 ms to 20 s, every seventh one a repeat of an
// earlier one.
std::vector<float> random_grid(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> exponent(-3.0, std::log10(20.0));
  std::vector<float> periods;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 7 == 6) {
      periods.push_back(periods[random() % i]);
    } else {
      periods.push_back(static_cast<float>(std::pow(10.0, exponent(random))));
    }
  }
  return periods;
}

// Periods at the ends of the float range and beyond any sense (their frequencies overflow to
// infinity or vanish, their coefficients turn into infinities and not-a-number), mixed with
// ordinary ones, so that every kind of lane meets every other in one register.
std::vector<float> extreme_grid() {
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float huge = std::numeric_limits<float>::max();
  return {0.5f,  1e-30f, 1e-38f, tiny,  0.0f,  -0.0f, -1.0f,  1e6f, 1e30f, huge, kInf,
          -kInf, kNaN,   0.01f,  1e-3f, 1e-4f, 7.5f,  100.0f, 0.2f, 2e-5f, 5.0f, 1e-6f};
}

struct RecordCase {
  std::string name;
  float h, dt;
  std::int32_t nn;
  std::function<void(Samples&)> edit = nullptr;  // special samples
  bool all_configurations = true;                // false: the default configuration only
  float scale = 5.0f;
  std::vector<float> periods = {};  // empty: the program's grid
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

struct Configuration {
  VectorWidth width;
  int threads;
  int batch_periods;
};

// Batch sizes that do not divide 500 (7, 37, 13), a single period, all periods, and the default;
// widths this processor lacks are skipped.
const Configuration kConfigurations[] = {
    {VectorWidth::automatic, 0, 0}, {VectorWidth::baseline, 1, 7}, {VectorWidth::baseline, 2, 13},
    {VectorWidth::avx2, 1, 0},      {VectorWidth::avx2, 2, 37},    {VectorWidth::avx512, 1, 500},
    {VectorWidth::avx512, 3, 1},    {VectorWidth::avx512, 2, 0},   {VectorWidth::avx512, 2, 37},
};

std::string describe(const Configuration& c) {
  const char* names[] = {"automatic", "baseline", "avx2", "avx512"};
  return std::string(names[static_cast<int>(c.width)]) + ", threads " + std::to_string(c.threads) +
         ", batch " + std::to_string(c.batch_periods);
}

void expect_same_rows(const std::vector<SpectrumRow<float>>& expected,
                      const std::vector<SpectrumRow<float>>& actual) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const SpectrumRow<float>& e = expected[i];
    const SpectrumRow<float>& a = actual[i];
    ASSERT_EQ(bits(a.period), bits(e.period)) << "row " << i + 1;
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(bits(a.sa[c]), bits(e.sa[c])) << "row " << i + 1 << " sa" << c + 1;
      ASSERT_EQ(bits(a.sv[c]), bits(e.sv[c])) << "row " << i + 1 << " sv" << c + 1;
      ASSERT_EQ(bits(a.sd[c]), bits(e.sd[c])) << "row " << i + 1 << " sd" << c + 1;
    }
  }
}

// Runs the vector sweep over `periods` (empty: the program's grid) in every configuration this
// processor has, or in the default one only, and compares its rows with `expected` to the bit.
void expect_vector_rows(float h, const Record<float>& record, const std::vector<float>& periods,
                      const std::vector<SpectrumRow<float>>& expected,
                      bool all_configurations = true) {
  for (const Configuration& config : kConfigurations) {
    if (!vector_width_supported(config.width)) continue;
    if (!all_configurations && config.width != VectorWidth::automatic) continue;
    SCOPED_TRACE(describe(config));
    const SweepOptions options{config.threads, config.batch_periods, config.width};
    RecordingSink fast;
    if (periods.empty()) {
      sweep_spectra(h, record, fast, options);
    } else {
      sweep_spectra(h, record, periods, fast, options);
    }
    expect_same_rows(expected, fast.rows);
    if (testing::Test::HasFatalFailure()) return;
  }
}

class VectorSweepIdentity : public testing::TestWithParam<RecordCase> {};

TEST_P(VectorSweepIdentity, EveryFloatMatchesTheReferenceSweep) {
  const RecordCase& rc = GetParam();
  Samples rec = make_record(rc.nn, 20261214u + static_cast<std::uint32_t>(rc.nn), rc.scale);
  rec.dt = rc.dt;
  if (rc.edit) rc.edit(rec);

  RecordingSink reference;
  if (rc.periods.empty()) {
    reference_sweep(rc.h, rec.record(), reference);
  } else {
    reference_sweep(rc.h, rec.record(), rc.periods, reference);
  }
  expect_vector_rows(rc.h, rec.record(), rc.periods, reference.rows, rc.all_configurations);
}

INSTANTIATE_TEST_SUITE_P(
    Records, VectorSweepIdentity,
    testing::Values(
        RecordCase{"Random", 0.05f, 0.01f, 777},
        RecordCase{"RandomFineInterval", 0.02f, 0.005f, 1001},
        // Not-a-number and infinite samples in every component (a not-a-number of either sign,
        // infinities that turn into not-a-number in the state).
        RecordCase{"NotANumberAndInfinity", 0.05f, 0.01f, 600,
                   [](Samples& r) {
                     r.ddy[0][299] = kNaN;
                     r.ddy[1][9] = kInf;
                     r.ddy[1][500] = -kInf;
                     r.ddy[2][1] = -kNaN;
                   }},
        RecordCase{"NotANumberAsLastSample", 0.05f, 0.01f, 400,
                   [](Samples& r) { r.ddy[1][399] = kNaN; }},
        RecordCase{"Undamped", 0.0f, 0.01f, 600}, RecordCase{"CriticallyDamped", 1.0f, 0.01f, 300},
        RecordCase{"Overdamped", 1.5f, 0.01f, 300}, RecordCase{"ZeroInterval", 0.05f, 0.0f, 300},
        RecordCase{"NegativeZeroSamples", 0.05f, 0.01f, 50,
                   [](Samples& r) {
                     for (auto& c : r.ddy) std::fill(c.begin(), c.end(), -0.0f);
                     r.ddy[1][20] = 1.0f;
                   }},
        // Subnormal accelerations: the state runs through subnormal floats, which the vector
        // registers must not flush to zero.
        RecordCase{"Subnormal", 0.05f, 0.01f, 500, nullptr, true, 1e-39f},
        // Huge accelerations overflow the state to infinity and then not-a-number.
        RecordCase{"Overflowing", 0.05f, 0.01f, 300, nullptr, true, 3e38f},
        RecordCase{"NoSample", 0.05f, 0.01f, 0}, RecordCase{"OneSample", 0.05f, 0.01f, 1},
        RecordCase{"TwoSamples", 0.05f, 0.01f, 2}, RecordCase{"ThreeSamples", 0.05f, 0.01f, 3},
        RecordCase{"FullCapacity", 0.05f, 0.01f, kCapacity, nullptr, false},
        // Records of fewer components: the absent ones are not integrated and keep zero peaks.
        RecordCase{"ComponentTwoOnly", 0.05f, 0.01f, 300,
                   [](Samples& r) {
                     r.ddy[0].clear();
                     r.ddy[2].clear();
                   }},
        RecordCase{"ComponentThreeAbsent", 0.05f, 0.01f, 300, [](Samples& r) { r.ddy[2].clear(); }},
        RecordCase{"NoComponent", 0.05f, 0.01f, 300,
                   [](Samples& r) {
                     for (auto& c : r.ddy) c.clear();
                   }},
        // Lists of periods other than the program's grid.
        RecordCase{"RandomPeriods", 0.05f, 0.01f, 400, nullptr, true, 5.0f, random_grid(333, 1u)},
        RecordCase{"ExtremePeriods", 0.05f, 0.01f, 300, nullptr, true, 5.0f, extreme_grid()},
        RecordCase{"OnePeriod", 0.05f, 0.01f, 500, nullptr, true, 5.0f, {0.37f}},
        RecordCase{"OneRepeatedPeriod", 0.05f, 0.01f, 200, nullptr, true, 5.0f,
                   std::vector<float>(45, 1.25f)},
        RecordCase{"ThousandsOfPeriods", 0.05f, 0.01f, 90, nullptr, true, 5.0f,
                   random_grid(2345, 2u)},
        // Longer than the interactive program's capacity.
        RecordCase{"LongRecord", 0.05f, 0.01f, 40000, nullptr, true, 5.0f, random_grid(40, 3u)},
        RecordCase{"NotANumberAndInfinityRandomPeriods", 0.05f, 0.01f, 600,
                   [](Samples& r) {
                     r.ddy[0][299] = kNaN;
                     r.ddy[1][9] = kInf;
                     r.ddy[2][1] = -kNaN;
                   },
                   true, 5.0f, random_grid(150, 4u)},
        RecordCase{"UndampedExtremePeriods", 0.0f, 0.01f, 300, nullptr, true, 5.0f, extreme_grid()},
        RecordCase{"OverdampedRandomPeriods", 1.5f, 0.01f, 300, nullptr, true, 5.0f,
                   random_grid(100, 5u)},
        RecordCase{"CriticallyDampedRandomPeriods", 1.0f, 0.01f, 300, nullptr, true, 5.0f,
                   random_grid(100, 6u)},
        RecordCase{"ZeroIntervalExtremePeriods", 0.05f, 0.0f, 300, nullptr, true, 5.0f,
                   extreme_grid()},
        // Negative damping: the motion grows until it overflows, through every sign of
        // infinity and into not-a-number, at a different sample in every lane.
        RecordCase{"NegativeDamping", -0.5f, 0.01f, 300},
        RecordCase{"NegativeDampingRandomPeriods", -0.05f, 0.01f, 2000, nullptr, true, 5.0f,
                   random_grid(120, 9u)},
        RecordCase{"ComponentOneOnlyRandomPeriods", 0.05f, 0.01f, 300,
                   [](Samples& r) {
                     r.ddy[1].clear();
                     r.ddy[2].clear();
                   },
                   true, 5.0f, random_grid(77, 7u)}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// Not-a-number values that carry different payloads: which payload survives when two of them
// meet in one operation is not fixed by the language (it depends on the operand order the
// compiler picks), so here only not-a-number-ness is compared. The table writes every
// not-a-number the same way. Every other float must still match to the bit.
TEST(VectorSweepIdentity, NotANumberPayloadsAgreeAsNotANumber) {
  Samples rec = make_record(200, 7u, 5.0f);
  rec.ddy[0][10] = std::bit_cast<float>(0x7FC12345u);
  rec.ddy[0][11] = std::bit_cast<float>(0xFFC00000u);
  rec.ddy[2][30] = std::bit_cast<float>(0x7FA00001u);  // signalling
  RecordingSink reference;
  reference_sweep(0.05f, rec.record(), reference);
  for (const Configuration& config : kConfigurations) {
    if (!vector_width_supported(config.width)) continue;
    SCOPED_TRACE(describe(config));
    RecordingSink fast;
    sweep_spectra(0.05f, rec.record(), fast, {config.threads, config.batch_periods, config.width});
    ASSERT_EQ(fast.rows.size(), reference.rows.size());
    for (std::size_t i = 0; i < reference.rows.size(); ++i) {
      const float* e = &reference.rows[i].period;
      const float* a = &fast.rows[i].period;
      for (int k = 0; k < 10; ++k) {
        if (std::isnan(e[k])) {
          ASSERT_TRUE(std::isnan(a[k])) << "row " << i + 1 << " column " << k;
        } else {
          ASSERT_EQ(bits(a[k]), bits(e[k])) << "row " << i + 1 << " column " << k;
        }
      }
    }
  }
}

// The vector sweep widens the samples a run at a time: records that end just before, at and just
// after the end of a run, and in the middle of a register's worth of samples.
TEST(VectorSweepIdentity, RecordLengthsAroundTheWidenedRuns) {
  const std::vector<float> periods = random_grid(45, 10u);
  for (std::int32_t nn : {9, 17, 255, 256, 257, 258, 263, 512, 513, 514, 777}) {
    SCOPED_TRACE("nn = " + std::to_string(nn));
    const Samples rec = make_record(nn, 30u + static_cast<std::uint32_t>(nn), 5.0f);
    RecordingSink reference;
    reference_sweep(0.05f, rec.record(), periods, reference);
    expect_vector_rows(0.05f, rec.record(), periods, reference.rows);
    if (HasFatalFailure()) return;
  }
}

// Accelerations large enough that the peak acceleration overflows float where the velocity and
// displacement peaks do not: the vector sweep keeps that peak in double until the end.
TEST(VectorSweepIdentity, AccelerationOverflowingFloatAlone) {
  const Samples rec = make_record(400, 11u, 2e38f);
  RecordingSink reference;
  reference_sweep(0.05f, rec.record(), reference);
  int overflowing = 0;
  for (const SpectrumRow<float>& row : reference.rows) {
    if (std::isinf(row.sa[0]) && std::isfinite(row.sv[0]) && std::isfinite(row.sd[0])) {
      ++overflowing;
    }
  }
  ASSERT_GT(overflowing, 0) << "the record does not overflow the acceleration alone";
  expect_vector_rows(0.05f, rec.record(), {}, reference.rows);
}

// ---------------------------------------------------------------------------------------------
// The kernels on their own, with coefficients no oscillator has. Through the integration a
// not-a-number candidate is followed only by more of them (a state that holds not-a-number or
// infinity never becomes finite again), so the other half of the peak rule, a later candidate
// replacing a not-a-number peak, is reached only with coefficients made for it: an infinite w2
// and a displacement that is exactly zero at some samples (0 x infinity) and not at others.

// Oscillators whose displacement is the ground acceleration itself (x = 1 x ddym, everything
// else zero), whose velocity stays zero, and whose acceleration is w2 x x.
RespCoefficients pass_through(float w2) {
  RespCoefficients c;
  c.b12 = 1;
  c.w2 = w2;
  return c;
}

// resp's sample loop, statement for statement, for the given coefficients.
SpectrumRow<float> reference_peaks(const RespCoefficients& c, const std::vector<float>& ddy) {
  const auto d = [](float v) { return static_cast<double>(v); };
  const auto f = [](double v) { return static_cast<float>(v); };
  SpectrumRow<float> row;
  float dx = resp_initial_velocity(ddy[0], 0.01f), x = 0;  // as the kernel is told below
  for (std::size_t m = 2; m <= ddy.size(); ++m) {
    const float dxf = dx, xf = x, ddym = ddy[m - 1], ddyf = ddy[m - 2];
    x = f(d(c.a12) * d(dxf) + d(c.a11) * d(xf) + d(c.b12) * d(ddym) + d(c.b11) * d(ddyf));
    dx = f(d(c.a22) * d(dxf) + d(c.a21) * d(xf) + d(c.b22) * d(ddym) + d(c.b21) * d(ddyf));
    const float ddx = f(-((d(c.hw) + d(c.hw)) * d(dx)) - d(c.w2) * d(x));
    update_peak(row.sa[0], ddx);
    update_peak(row.sv[0], dx);
    update_peak(row.sd[0], x);
  }
  return row;
}

using FloatBatch = kernels::SweepBatch<float>;

struct KernelChoice {
  VectorWidth width;
  void (*integrate)(const FloatBatch&);
};

// The float sweep kernel of every width this processor runs.
std::vector<KernelChoice> supported_kernels() {
  std::vector<KernelChoice> choices;
  for (const VectorWidth width : {VectorWidth::baseline, VectorWidth::avx2, VectorWidth::avx512}) {
    if (vector_width_supported(width)) {
      choices.push_back({width, kernels::choose_kernel<FloatBatch>(width).integrate});
    }
  }
  return choices;
}

TEST(SweepKernel, PeakRuleWithCoefficientsMadeForIt) {
  const float huge = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    std::vector<float> ddy;  // sample 1 is 0: the initial velocity is zero
    float w2;
    std::uint32_t sa_bits;  // the acceleration peak resp's rule gives
  };
  const Case cases[] = {
      // 0 x infinity, then infinity: the later candidate replaces the not-a-number peak.
      {"NotANumberThenInfinity", {0, 0, 0, 5, 2, 1}, kInf, 0x7F800000u},
      {"InfinityThenNotANumber", {0, 3, 0, 0}, kInf, 0x7FC00000u},
      {"AlternatingTwice", {0, 0, -4, 0, 0, 7, 1}, kInf, 0x7F800000u},
      // Finite in double, beyond float: the peak rounds to infinity only at the end.
      {"OverflowingFloatOnly", {0, 1e10f, -3e9f, 2e8f}, 1e30f, 0x7F800000u},
      // Just below the largest float: still finite after the rounding.
      {"JustBelowTheLargestFloat", {0, 1.0f, -0.5f}, huge, std::bit_cast<std::uint32_t>(huge)},
  };
  for (const KernelChoice& kernel : supported_kernels()) {
    SCOPED_TRACE(describe({kernel.width, 1, 0}));
    for (const Case& k : cases) {
      SCOPED_TRACE(k.name);
      // Every count from one oscillator to a full group of the widest kernel, each lane its own
      // case among ordinary oscillators, so that a lane mix-up or a padded lane shows.
      for (int count = 1; count <= FloatBatch::kMaxGroup; ++count) {
        std::vector<RespCoefficients> coefficients(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
          coefficients[i] =
              i % 3 == 1 ? resp_coefficients(0.05f, 6.0f + i, 0.01f) : pass_through(k.w2);
        }
        std::vector<float> sa(count), sv(count), sd(count);
        FloatBatch batch;
        batch.coefficients = coefficients.data();
        batch.count = count;
        batch.ddy = k.ddy.data();
        batch.nn = static_cast<std::int32_t>(k.ddy.size());
        batch.initial_velocity = resp_initial_velocity(k.ddy[0], 0.01f);
        batch.sa = sa.data();
        batch.sv = sv.data();
        batch.sd = sd.data();
        kernel.integrate(batch);
        for (int i = 0; i < count; ++i) {
          const SpectrumRow<float> expected = reference_peaks(coefficients[i], k.ddy);
          if (i % 3 != 1) {
            ASSERT_EQ(bits(expected.sa[0]), k.sa_bits) << "the case's premise";
          }
          ASSERT_EQ(bits(sa[i]), bits(expected.sa[0])) << "count " << count << ", lane " << i;
          ASSERT_EQ(bits(sv[i]), bits(expected.sv[0])) << "count " << count << ", lane " << i;
          ASSERT_EQ(bits(sd[i]), bits(expected.sd[0])) << "count " << count << ", lane " << i;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Hand-over of rows.

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Notes, for every row, the thread it arrived on and the processor time the process had spent.
class TimingSink : public RowSink<float> {
 public:
  void write_row(const SpectrumRow<float>& row) override {
    periods.push_back(row.period);
    threads.push_back(std::this_thread::get_id());
    cpu.push_back(cpu_seconds());
  }
  std::vector<float> periods;
  std::vector<std::thread::id> threads;
  std::vector<double> cpu;
};

TEST(VectorSweepRows, StreamedInOrderOnTheCallingThread) {
  Samples rec = make_record(20000, 3u, 5.0f);
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TimingSink sink;
    const double start = cpu_seconds();
    // Ten blocks of fifty periods.
    sweep_spectra(0.05f, rec.record(), sink, {threads, 50, VectorWidth::automatic});
    const double total = cpu_seconds() - start;
    ASSERT_EQ(sink.periods.size(), static_cast<std::size_t>(kPeriodCount));
    for (int j = 1; j <= kPeriodCount; ++j) {
      ASSERT_EQ(bits(sink.periods[j - 1]), bits(program_period(j)));
      ASSERT_EQ(sink.threads[j - 1], std::this_thread::get_id());
    }
    // On one thread the first row arrives after about a tenth of the work (its own block), not
    // after all of it: processor time, not wall time, a measure of work done whatever the load
    // of the machine. With a worker the moment depends on the scheduler (a worker held off the
    // processor in the first block leaves the calling thread all the rest), so only the order
    // and the calling thread are promised there.
    if (threads == 1) {
      EXPECT_LT(sink.cpu.front() - start, 0.5 * total);
    }
  }
}

// An empty list of periods gives no row and integrates nothing.
TEST(VectorSweepRows, NoPeriodNoRow) {
  Samples rec = make_record(100, 4u, 5.0f);
  RecordingSink sink;
  sweep_spectra(0.05f, rec.record(), std::span<const float>{}, sink);
  EXPECT_TRUE(sink.rows.empty());
}

// Threads of this process now, the calling one included.
int thread_count() {
  int count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// A caller that runs sweeps in parallel itself asks for one thread: then the sweep runs on the
// calling thread alone and starts none. (With two, a worker is seen, so the test can see one.)
TEST(VectorSweepRows, OneThreadStartsNoOther) {
  class ThreadCountingSink : public RowSink<float> {
   public:
    void write_row(const SpectrumRow<float>&) override { counts.push_back(thread_count()); }
    std::vector<int> counts;
  };
  Samples rec = make_record(20000, 12u, 5.0f);
  const int before = thread_count();
  for (int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    ThreadCountingSink sink;
    sweep_spectra(0.05f, rec.record(), sink, {threads, 50, VectorWidth::automatic});
    ASSERT_EQ(sink.counts.size(), static_cast<std::size_t>(kPeriodCount));
    const int most = *std::max_element(sink.counts.begin(), sink.counts.end());
    if (threads == 1) {
      EXPECT_EQ(most, before);
    } else {
      EXPECT_GT(most, before);
    }
  }
}

// A sink may end the process in the middle of the sweep, as a failed write does; the running
// workers must not stand in the way of the exit.
TEST(VectorSweepRowsDeathTest, SinkMayEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class ExitingSink : public RowSink<float> {
   public:
    void write_row(const SpectrumRow<float>&) override {
      if (++rows_ == 3) std::exit(7);
    }

   private:
    int rows_ = 0;
  };
  Samples rec = make_record(3000, 5u, 5.0f);
  EXPECT_EXIT(
      {
        ExitingSink sink;
        sweep_spectra(0.05f, rec.record(), sink, {2, 10, VectorWidth::automatic});
      },
      testing::ExitedWithCode(7), "");
}

// Signals sent to the process during the sweep are handled on the calling thread, never on a
// worker: the workers block them all.
std::atomic<long> g_signal_thread{0};
void note_signal_thread(int) { g_signal_thread = syscall(SYS_gettid); }

class SignallingSink : public RowSink<float> {
 public:
  void write_row(const SpectrumRow<float>&) override {
    if (++rows_ != 1) return;
    // Held back on this thread while it is sent, the signal can only be taken by a worker that
    // does not block it; after a pause it is released here.
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    kill(getpid(), SIGUSR1);
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
  }

 private:
  int rows_ = 0;
};

TEST(VectorSweepRows, SignalsReachTheCallingThread) {
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = note_signal_thread;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &previous);
  g_signal_thread = 0;

  // Enough work that the worker is still integrating while the signal is held back.
  Samples rec = make_record(kCapacity, 9u, 5.0f);
  SignallingSink sink;
  sweep_spectra(0.05f, rec.record(), sink, {2, 5, VectorWidth::automatic});
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_EQ(g_signal_thread.load(), syscall(SYS_gettid));
}

}  // namespace
}  // namespace engine
