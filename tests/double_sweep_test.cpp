// The double-precision sweep (double precision from rest, with and without oversampling) against
// the quadruple-precision model of tests/models/double_model.h: real and synthetic records over
// periods from far below the interval to far beyond the record, and the cases where the
// formulas are at their edges (no damping, damping near 1, periods at and below the interval,
// very long periods, one or two samples, a not-a-number). Then what must hold between the
// engine's own results: every width and thread count the same bits, oversampling only adding
// peaks, the sub-step rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/spectrum_sweep.h"
#include "tests/models/double_model.h"

namespace engine {
namespace {

constexpr double kTolerance = 1e-9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A record file of the project's format (time, then up to three components per line).
struct Columns {
  double dt = 0;
  std::vector<double> c[3];
  Record<double> record() const {
    return {dt, static_cast<std::int64_t>(c[0].size()), {c[0], c[1], c[2]}};
  }
};

Columns read_columns(const std::string& path, double dt) {
  Columns out;
  out.dt = dt;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const char* p = line.data();
    const char* end = p + line.size();
    for (int column = -1; column < 3 && p < end; ++column) {
      const char* comma = std::find(p, end, ',');
      double value = 0;
      std::from_chars(p, comma, value);
      if (column >= 0) out.c[column].push_back(value);
      p = comma + 1;
    }
  }
  return out;
}

// |engine - exact| <= tolerance * max(|exact|, floor), or both not-a-number. The floor, 1e-3 of
// the quantity's scale (so an absolute 1e-12 of it), matters only where the exact peak all but
// vanishes: undamped with T a whole fraction of dt, the oscillator's velocity is exactly 0 at
// every sample, and the engine's is what the rounding of 2 pi/T (sin(w dt) is some 1e-15 instead
// of 0) makes of it over thousands of samples, up to some 4e-14 of the scale: no relative bound
// can take that.
::testing::AssertionResult near(double engine, double exact, double scale, const char* what,
                                double period) {
  if (std::isnan(exact) && std::isnan(engine)) return ::testing::AssertionSuccess();
  const double relative = std::fabs(engine - exact) / std::max(std::fabs(exact), 1e-3 * scale);
  if (relative <= kTolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " at T = " << period << ": engine " << engine
                                       << ", model " << exact << ", relative " << relative;
}

// Every row and component of the sweep against the model. Prints the largest relative
// difference seen (not asserted beyond the bound: for the record of how far below it they stay).
void expect_model(double h, const Record<double>& record, const std::vector<double>& periods,
                  Oversampling oversampling) {
  SweepOptions options;
  options.oversampling = oversampling;
  const std::vector<SpectrumRow<double>> rows = sweep_spectra(h, record, periods, options);
  ASSERT_EQ(rows.size(), periods.size());
  const std::size_t nn = static_cast<std::size_t>(std::max<std::int64_t>(record.nn, 0));
  double worst_relative = 0;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    EXPECT_EQ(rows[i].period, periods[i]);
    for (int c = 0; c < 3; ++c) {
      if (record.ddy[c].empty()) {
        EXPECT_EQ(rows[i].sd[c], 0.0);
        continue;
      }
      const model::Peaks exact = model::peaks(h, periods[i], record.dt, record.ddy[c].first(nn),
                                              oversampling == Oversampling::automatic);
      // The scales: the peak ground acceleration, over w and over w^2.
      double pga = 0;
      for (std::size_t m = 0; m < nn; ++m) pga = std::max(pga, std::fabs(record.ddy[c][m]));
      const double w = circular_frequency(periods[i]);
      EXPECT_TRUE(near(rows[i].sa[c], exact.sa, pga, "sa", periods[i]));
      EXPECT_TRUE(near(rows[i].sv[c], exact.sv, pga / w, "sv", periods[i]));
      EXPECT_TRUE(near(rows[i].sd[c], exact.sd, pga / (w * w), "sd", periods[i]));
      for (const auto& [e, m] : {std::pair{rows[i].sa[c], exact.sa},
                                 {rows[i].sv[c], exact.sv},
                                 {rows[i].sd[c], exact.sd}}) {
        if (std::fabs(m) > 1e-20 && std::isfinite(m)) {
          worst_relative = std::max(worst_relative, std::fabs(e - m) / std::fabs(m));
        }
      }
    }
  }
  std::cout << "largest relative difference from the model: " << worst_relative << "\n";
}

// Periods from well below the interval to far beyond the record: every sub-step count of the
// rule up to 20, the boundary 10 dt on both sides, the series' range (w s < 1) and beyond.
std::vector<double> periods_for(double dt) {
  return {0.5 * dt, dt,  1.3 * dt, 2 * dt, 3.7 * dt, 5 * dt, 9.99 * dt, 10 * dt, 10.01 * dt, 0.15,
          0.2,      0.5, 1,        2,      5,        10,     20,        100,     1000};
}

struct RealRecord {
  const char* path;
  double dt;
};

class DoubleSweepRecords : public ::testing::TestWithParam<RealRecord> {};

TEST_P(DoubleSweepRecords, EveryComponentAgreesWithTheModelWithAndWithoutOversampling) {
  const RealRecord r = GetParam();
  if (!std::filesystem::exists(r.path)) GTEST_SKIP() << r.path << " is not on this machine";
  const Columns columns = read_columns(r.path, r.dt);
  ASSERT_GT(columns.c[2].size(), 100u);
  for (const double h : {0.05, 0.0, 0.2}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    expect_model(h, columns.record(), periods_for(r.dt), Oversampling::none);
    expect_model(h, columns.record(), periods_for(r.dt), Oversampling::automatic);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, DoubleSweepRecords,
    ::testing::Values(RealRecord{SPECTRA_SOURCE_DIR "/examples/sample.csv", 0.01},
                      RealRecord{SPECTRA_SOURCE_DIR "/examples/sample005.csv", 0.005},
                      RealRecord{"/work/shared/data/elcentro.csv", 0.01},
                      RealRecord{"/work/shared/data/corralitos.csv", 0.005},
                      RealRecord{"/work/shared/data/sylmar.csv", 0.02}));

// A short record with a sharp pulse: the hard cases need no long record to show.
std::vector<double> pulse_record(std::size_t n) {
  std::vector<double> a(n);
  for (std::size_t m = 0; m < n; ++m) {
    const double t = 0.01 * static_cast<double>(m);
    a[m] = std::sin(7.3 * t) * std::exp(-0.4 * t) + (m == 37 ? 2.5 : 0.0) - 0.3 * std::cos(41 * t);
  }
  return a;
}

struct HardCase {
  const char* name;
  double h, period, dt;
  std::size_t samples;
};

class DoubleSweepHardCases : public ::testing::TestWithParam<HardCase> {};

TEST_P(DoubleSweepHardCases, AgreesWithTheModel) {
  const HardCase c = GetParam();
  const std::vector<double> a = pulse_record(c.samples);
  const Record<double> record{c.dt, static_cast<std::int64_t>(a.size()), {a, {}, {}}};
  expect_model(c.h, record, {c.period}, Oversampling::none);
  expect_model(c.h, record, {c.period}, Oversampling::automatic);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoubleSweepHardCases,
    ::testing::Values(HardCase{"Undamped", 0.0, 0.7, 0.01, 1500},
                      HardCase{"UndampedAtTwiceTheInterval", 0.0, 0.02, 0.01, 800},
                      HardCase{"DampingNearOne", 0.999999, 0.5, 0.01, 800},
                      HardCase{"DampingNearOneShortPeriod", 0.999, 0.013, 0.01, 800},
                      HardCase{"PeriodJustAboveTheInterval", 0.05, 0.0100001, 0.01, 800},
                      HardCase{"PeriodAtTheInterval", 0.05, 0.01, 0.01, 800},
                      HardCase{"PeriodFarBelowTheInterval", 0.05, 0.0007, 0.01, 300},
                      HardCase{"PeriodBelowTenIntervals", 0.02, 0.061, 0.01, 800},
                      HardCase{"VeryLongPeriod", 0.05, 1e4, 0.01, 800},
                      HardCase{"VeryLongPeriodUndamped", 0.0, 1e5, 0.01, 800},
                      HardCase{"TwoSamples", 0.05, 0.3, 0.01, 2},
                      HardCase{"ThreeSamplesOversampled", 0.05, 0.004, 0.01, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoubleSweep, FewerThanTwoSamplesGiveZeroPeaks) {
  const std::vector<double> one{3.5};
  for (const std::int64_t nn : {0, 1}) {
    const Record<double> record{0.01, nn, {one, one, {}}};
    for (const Oversampling o : {Oversampling::none, Oversampling::automatic}) {
      SweepOptions options;
      options.oversampling = o;
      const std::vector<double> periods{0.001, 0.5};
      for (const SpectrumRow<double>& row : sweep_spectra(0.05, record, periods, options)) {
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(row.sa[c], 0.0);
          EXPECT_EQ(row.sv[c], 0.0);
          EXPECT_EQ(row.sd[c], 0.0);
        }
      }
    }
  }
}

TEST(DoubleSweep, NotANumberInTheRecordMakesThatComponentsPeaksNotANumber) {
  std::vector<double> a = pulse_record(400), b = pulse_record(400);
  a[150] = kNaN;
  const Record<double> record{0.01, 400, {a, b, {}}};
  const std::vector<double> periods{0.004, 0.05, 1.0};
  for (const Oversampling o : {Oversampling::none, Oversampling::automatic}) {
    SweepOptions options;
    options.oversampling = o;
    for (const SpectrumRow<double>& row : sweep_spectra(0.05, record, periods, options)) {
      EXPECT_TRUE(std::isnan(row.sa[0]) && std::isnan(row.sv[0]) && std::isnan(row.sd[0]));
      EXPECT_TRUE(std::isfinite(row.sa[1]) && std::isfinite(row.sd[1]));  // the other untouched
    }
  }
}

TEST(DoubleSweep, ZeroNotANumberNegativeAndTinyPeriodsAndBadDampingEndWithoutHanging) {
  const std::vector<double> a = pulse_record(200);
  const Record<double> record{0.01, 200, {a, {}, {}}};
  const std::vector<double> periods{0.0, kNaN, -1.0, 1e-300};
  SweepOptions options;
  options.oversampling = Oversampling::automatic;
  const std::vector<SpectrumRow<double>> rows = sweep_spectra(0.05, record, periods, options);
  EXPECT_TRUE(std::isnan(rows[0].sd[0]));
  EXPECT_TRUE(std::isnan(rows[1].sd[0]));
  EXPECT_TRUE(std::isnan(sweep_spectra(kNaN, record, periods, options)[3].sd[0]));
}

TEST(DoubleSweep, EveryWidthAndThreadCountGivesTheSameBits) {
  const std::vector<double> a = pulse_record(700), b = pulse_record(500);
  std::vector<double> c(700);
  for (std::size_t m = 0; m < c.size(); ++m) c[m] = a[m] * 0.3 - (m < b.size() ? b[m] : 0.0);
  const Record<double> record{0.01, 500, {a, {}, c}};
  std::vector<double> periods;
  for (int j = 1; j <= 97; ++j) periods.push_back(0.003 * j * j);  // k from 34 down to 1
  for (const Oversampling o : {Oversampling::none, Oversampling::automatic}) {
    SweepOptions options;
    options.oversampling = o;
    options.threads = 1;
    options.width = VectorWidth::baseline;
    const std::vector<SpectrumRow<double>> expected = sweep_spectra(0.05, record, periods, options);
    for (const VectorWidth width :
         {VectorWidth::automatic, VectorWidth::avx2, VectorWidth::avx512}) {
      for (const int threads : {1, 2, 3}) {
        options.width = width;
        options.threads = threads;
        const std::vector<SpectrumRow<double>> rows = sweep_spectra(0.05, record, periods, options);
        ASSERT_EQ(
            std::memcmp(rows.data(), expected.data(), rows.size() * sizeof(SpectrumRow<double>)), 0)
            << "width " << static_cast<int>(width) << ", threads " << threads;
      }
    }
  }
}

TEST(DoubleSweep, OversamplingOnlyAddsPeaksAndLeavesLongerPeriodsAlone) {
  const Columns columns = read_columns(SPECTRA_SOURCE_DIR "/examples/sample.csv", 0.01);
  std::vector<double> periods;
  for (int j = 1; j <= 300; ++j) periods.push_back(0.001 * j);
  SweepOptions automatic;
  automatic.oversampling = Oversampling::automatic;
  const std::vector<SpectrumRow<double>> at_samples =
      sweep_spectra(0.05, columns.record(), periods);
  const std::vector<SpectrumRow<double>> oversampled =
      sweep_spectra(0.05, columns.record(), periods, automatic);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      if (periods[i] >= 0.1) {
        EXPECT_EQ(oversampled[i].sd[c], at_samples[i].sd[c]);
        EXPECT_EQ(oversampled[i].sa[c], at_samples[i].sa[c]);
        continue;
      }
      // The sample points are among the sub-steps; their states differ only by rounding.
      EXPECT_GE(oversampled[i].sa[c], at_samples[i].sa[c] * (1 - 1e-12)) << periods[i];
      EXPECT_GE(oversampled[i].sd[c], at_samples[i].sd[c] * (1 - 1e-12)) << periods[i];
    }
  }
}

TEST(DoubleSweep, SubStepRule) {
  struct Case {
    double dt, period;
    Oversampling o;
    int k;
  };
  const Case cases[] = {
      {0.01, 0.1, Oversampling::automatic, 1},     {0.01, 0.2, Oversampling::automatic, 1},
      {0.01, 0.0999, Oversampling::automatic, 2},  {0.01, 0.05, Oversampling::automatic, 2},
      {0.01, 0.01, Oversampling::automatic, 10},   {0.005, 0.01, Oversampling::automatic, 5},
      {0.01, 0.003, Oversampling::automatic, 34},  {0.01, 0.05, Oversampling::none, 1},
      {0.01, 1e-9, Oversampling::automatic, 1024}, {0.01, 0.0, Oversampling::automatic, 1},
      {0.01, -0.05, Oversampling::automatic, 1},   {0.01, kNaN, Oversampling::automatic, 1},
      {kNaN, 0.05, Oversampling::automatic, 1},    {0.0, 0.05, Oversampling::automatic, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oversample_factor(c.dt, c.period, c.o), c.k) << c.dt << " " << c.period;
  }
}

TEST(DoubleSweep, PseudoSpectralValuesUseTwoPiOverThePeriod) {
  EXPECT_DOUBLE_EQ(circular_frequency(0.5), 4 * 3.14159265358979323846);
  const double w = 2 * 3.14159265358979323846 / 0.37;
  EXPECT_EQ(pseudo_spectral_acceleration(0.37, 2.5), w * w * 2.5);
  EXPECT_EQ(pseudo_spectral_velocity(0.37, 2.5), w * 2.5);
}

}  // namespace
}  // namespace engine
