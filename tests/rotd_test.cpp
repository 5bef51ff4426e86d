// RotD against a brute force that rotates the record itself (a(theta) = float(a1*cos + a2*sin)
// per sample) and runs the reference sweep once per angle; the exact cases (the axes, a zero
// second component, equal components, too short records); the bounds the percentiles must keep;
// the percentile rule on known values; the directions; the statuses.
#include "engine/rotd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/spectrum_sweep.h"

namespace engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The reference sweep's rows.
std::vector<SpectrumRow<float>> sweep_rows(float h, const Record<float>& record,
                                           std::span<const float> periods) {
  struct Rows : RowSink<float> {
    void write_row(const SpectrumRow<float>& row) override { kept.push_back(row); }
    std::vector<SpectrumRow<float>> kept;
  } rows;
  reference_sweep(h, record, periods, rows);
  return rows.kept;
}

// Two horizontal components of nn samples; an empty one is absent.
struct Pair {
  std::vector<float> a1, a2;
  float dt = 0.01f;
  std::int32_t nn = 0;
  Record<float> record() const { return {dt, nn, {a1, a2, {}}}; }
};

// Filtered noise, the two components partly correlated (so the peaks depend on the angle in
// no simple way) and of different strengths.
Pair make_pair(std::int32_t nn, std::uint32_t seed) {
  Pair r;
  r.nn = nn;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  float s1 = 0, s2 = 0;
  for (std::int32_t m = 0; m < std::max<std::int32_t>(nn, 1); ++m) {
    s1 = 0.6f * s1 + uniform(random);
    s2 = 0.3f * s2 + 0.5f * uniform(random) + 0.4f * s1;
    r.a1.push_back(3.0f * s1);
    r.a2.push_back(3.0f * s2);
  }
  return r;
}

// Per-angle peaks, period i and angle k at [i*angles + k].
struct AnglePeaks {
  std::vector<float> sd, sa;
};

AnglePeaks rotd(float h, const Pair& r, std::span<const float> periods, const RotdOptions& o) {
  AnglePeaks p;
  p.sd.assign(periods.size() * o.angles, -1.0f);
  p.sa.assign(periods.size() * o.angles, -1.0f);
  EXPECT_EQ(rotd_peaks(h, r.record(), periods, p.sd, p.sa, o), RotdStatus::ok);
  return p;
}

// The brute force: each angle's rotated record through the reference sweep (three angles per
// sweep, one per component column). An absent component is zeros.
AnglePeaks rotated_records(float h, const Pair& r, std::span<const float> periods, int angles) {
  AnglePeaks p;
  p.sd.resize(periods.size() * angles);
  p.sa.resize(periods.size() * angles);
  const std::size_t length = static_cast<std::size_t>(std::max<std::int32_t>(r.nn, 1));
  for (int first = 0; first < angles; first += 3) {
    std::vector<float> rotated[3];
    for (int c = 0; c < 3 && first + c < angles; ++c) {
      const RotdDirection<float> d = rotd_direction<float>(angles, first + c);
      rotated[c].resize(length);
      for (std::size_t m = 0; m < length; ++m) {
        const double a1 = r.a1.empty() ? 0.0 : r.a1[m];
        const double a2 = r.a2.empty() ? 0.0 : r.a2[m];
        rotated[c][m] = static_cast<float>(a1 * d.cos + a2 * d.sin);
      }
    }
    const std::vector<SpectrumRow<float>> rows =
        sweep_rows(h, Record<float>{r.dt, r.nn, {rotated[0], rotated[1], rotated[2]}}, periods);
    for (std::size_t i = 0; i < periods.size(); ++i) {
      for (int c = 0; c < 3 && first + c < angles; ++c) {
        p.sd[i * angles + first + c] = rows[i].sd[c];
        p.sa[i * angles + first + c] = rows[i].sa[c];
      }
    }
  }
  return p;
}

// The components' own peaks from the reference sweep (row i: sd[0], sd[1], sa[0], sa[1]).
std::vector<SpectrumRow<float>> component_rows(float h, const Pair& r,
                                               std::span<const float> periods) {
  return sweep_rows(h, r.record(), periods);
}

// Some of the program's grid, the shortest and the longest periods included.
std::vector<float> some_periods() {
  std::vector<float> periods;
  for (int j = 1; j <= kPeriodCount; j += 13) periods.push_back(program_period(j));
  periods.push_back(program_period(kPeriodCount));
  return periods;
}

// Tolerance of the brute-force comparison. The two computations round differently: the brute
// force rounds each rotated sample to float and then every step of one oscillator's state; the
// combination rounds the states of both components' oscillators and then the rotated value. Each
// float rounding is at most half a unit in the last place (2^-24 relative) of a value as large as
// the components' responses, and the recurrence carries every rounding on through the
// oscillator's memory, where it grows like the number of steps it lasts (a decay of a few hundred
// steps for 5 % damping). So the differences are a small multiple of 2^-24 times the components'
// peaks -- not of the rotated peak itself, which may be small where the components cancel. The
// bound: 2^-24 * 64 * (peak1 + peak2), between twice and eight times the largest difference seen
// in each case (26 units for the undamped oscillator, 8 to 22 for the damped ones).
constexpr double kUlpsOfComponents = 64.0;

struct Case {
  std::string name;
  float h = 0.05f;
  float dt = 0.01f;
  std::int32_t nn = 1500;
  int angles = 180;
  std::function<void(Pair&)> edit = nullptr;
  std::vector<float> periods = some_periods();
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RotdAgainstRotatedRecords : public testing::TestWithParam<Case> {};

TEST_P(RotdAgainstRotatedRecords, AgreesToFloatRoundingAndExactlyOnTheAxes) {
  const Case& tc = GetParam();
  Pair r = make_pair(tc.nn, 77u + static_cast<std::uint32_t>(tc.nn));
  r.dt = tc.dt;
  if (tc.edit) tc.edit(r);
  const int n = tc.angles;
  const AnglePeaks fast = rotd(tc.h, r, tc.periods, {n, 0, VectorWidth::automatic});
  const AnglePeaks brute = rotated_records(tc.h, r, tc.periods, n);
  const std::vector<SpectrumRow<float>> components = component_rows(tc.h, r, tc.periods);

  double worst = 0;  // the largest difference seen, in units of 2^-24 (peak1 + peak2)
  for (std::size_t i = 0; i < tc.periods.size(); ++i) {
    SCOPED_TRACE("period " + std::to_string(tc.periods[i]));
    const SpectrumRow<float>& row = components[i];
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE("angle " + std::to_string(k));
      const std::size_t at = i * n + k;
      // On the axes the rotated value is a component's own response, to the bit.
      // (Unless the other component's response is not finite: 0 times it is not-a-number.)
      const int c = k == 0 ? 0 : 1;
      if ((k == 0 || 2 * k == n) && std::isfinite(row.sd[1 - c]) && std::isfinite(row.sa[1 - c])) {
        ASSERT_EQ(bits(fast.sd[at]), bits(row.sd[c]));
        ASSERT_EQ(bits(fast.sa[at]), bits(row.sa[c]));
      }
      const float pairs[2][3] = {{fast.sd[at], brute.sd[at], row.sd[0] + row.sd[1]},
                                 {fast.sa[at], brute.sa[at], row.sa[0] + row.sa[1]}};
      for (const auto& [got, want, scale] : pairs) {
        if (std::isnan(want) || std::isinf(want)) {
          ASSERT_EQ(std::isnan(got), std::isnan(want)) << got << " " << want;
          continue;
        }
        const double difference = std::fabs(static_cast<double>(got) - want);
        const double unit = std::ldexp(static_cast<double>(scale), -24);
        ASSERT_LE(difference, kUlpsOfComponents * unit) << got << " " << want;
        if (unit > 0) worst = std::max(worst, difference / unit);
      }
    }
  }
  RecordProperty("worst_difference_in_component_ulps", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(
    Records, RotdAgainstRotatedRecords,
    testing::Values(
        Case{"Default"}, Case{"Undamped", 0.0f}, Case{"HeavilyDamped", 0.7f},
        Case{"FineInterval", 0.02f, 0.005f, 2000},
        Case{"WholeGrid", 0.05f, 0.01f, 400, 36, nullptr,
             std::vector<float>(program_periods().begin(), program_periods().end())},
        // Angle counts: one (0 degrees only), odd ones (no 90 degrees, an unpaired last lane),
        // even ones whose lanes fill no whole register.
        Case{"OneAngle", 0.05f, 0.01f, 600, 1}, Case{"TwoAngles", 0.05f, 0.01f, 600, 2},
        Case{"ThreeAngles", 0.05f, 0.01f, 600, 3}, Case{"SevenAngles", 0.05f, 0.01f, 600, 7},
        Case{"HundredEightyOneAngles", 0.05f, 0.01f, 600, 181},
        Case{"SevenHundredTwentyAngles", 0.05f, 0.01f, 300, 720},
        // Longer than one chunk of the kernel by one sample, and exactly two.
        Case{"ChunkPlusOne", 0.05f, 0.01f, 514}, Case{"TwoChunks", 0.05f, 0.01f, 1025},
        Case{"TwoSamples", 0.05f, 0.01f, 2}, Case{"ThreeSamples", 0.05f, 0.01f, 3},
        Case{"SecondComponentAbsent", 0.05f, 0.01f, 800, 180, [](Pair& r) { r.a2.clear(); }},
        Case{"FirstComponentAbsent", 0.05f, 0.01f, 800, 180, [](Pair& r) { r.a1.clear(); }},
        // Not-a-number and infinite samples: every angle meets them (cos or sin is never zero
        // for both), as the rotated records do.
        Case{"NotANumber", 0.05f, 0.01f, 600, 180, [](Pair& r) { r.a1[300] = kNaN; }},
        Case{"Infinity", 0.05f, 0.01f, 600, 180, [](Pair& r) { r.a2[10] = -kInf; }},
        Case{"Overdamped", 1.5f, 0.01f, 300},
        Case{"ExtremePeriods",
             0.05f,
             0.01f,
             300,
             180,
             nullptr,
             {0.5f, 0.0f, -1.0f, 1e-30f, 1e30f, kInf, kNaN, 20.0f}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Every register width and thread count gives the same bits.
TEST(Rotd, SameBitsForEveryWidthAndThreadCount) {
  const Pair r = make_pair(1300, 5u);
  const std::vector<float> periods = some_periods();
  const AnglePeaks reference = rotd(0.05f, r, periods, {180, 1, VectorWidth::baseline});
  for (const VectorWidth width :
       {VectorWidth::automatic, VectorWidth::baseline, VectorWidth::avx2, VectorWidth::avx512}) {
    if (!vector_width_supported(width)) continue;
    for (const int threads : {0, 1, 2, 3}) {
      SCOPED_TRACE("width " + std::to_string(static_cast<int>(width)) + ", threads " +
                   std::to_string(threads));
      const AnglePeaks p = rotd(0.05f, r, periods, {180, threads, width});
      for (std::size_t i = 0; i < p.sd.size(); ++i) {
        ASSERT_EQ(bits(p.sd[i]), bits(reference.sd[i])) << i;
        ASSERT_EQ(bits(p.sa[i]), bits(reference.sa[i])) << i;
      }
    }
  }
}

// Without acceleration only the displacements are computed, the same ones.
TEST(Rotd, DisplacementsAloneAreTheSame) {
  const Pair r = make_pair(700, 6u);
  const std::vector<float> periods = some_periods();
  const AnglePeaks both = rotd(0.05f, r, periods, {});
  std::vector<float> sd(both.sd.size());
  ASSERT_EQ(rotd_peaks(0.05f, r.record(), periods, sd, {}), RotdStatus::ok);
  for (std::size_t i = 0; i < sd.size(); ++i) ASSERT_EQ(bits(sd[i]), bits(both.sd[i])) << i;
}

// A second component without motion: the rotated response is cos(theta) times the first one's,
// exactly, since cos*x1 + sin*0 is the product cos*x1 itself.
TEST(Rotd, SecondComponentWithoutMotionScalesTheFirst) {
  const std::vector<float> periods = some_periods();
  for (const bool absent : {false, true}) {
    for (const int n : {180, 7}) {
      SCOPED_TRACE(std::string(absent ? "absent" : "zeros") + ", angles " + std::to_string(n));
      Pair r = make_pair(900, 8u);
      if (absent) {
        r.a2.clear();
      } else {
        std::fill(r.a2.begin(), r.a2.end(), 0.0f);
      }
      const AnglePeaks p = rotd(0.05f, r, periods, {n, 0, VectorWidth::automatic});
      const std::vector<SpectrumRow<float>> rows = component_rows(0.05f, r, periods);
      const float percentiles[] = {0, 50, 100};
      std::vector<float> psa(3 * periods.size());
      ASSERT_EQ(rotd_psa_percentiles(periods, p.sd, n, percentiles, psa), RotdStatus::ok);
      for (std::size_t i = 0; i < periods.size(); ++i) {
        for (int k = 0; k < n; ++k) {
          const double c = std::fabs(rotd_direction<float>(n, k).cos);
          ASSERT_EQ(bits(p.sd[i * n + k]), bits(static_cast<float>(c * rows[i].sd[0]))) << k;
          ASSERT_EQ(bits(p.sa[i * n + k]), bits(static_cast<float>(c * rows[i].sa[0]))) << k;
        }
        // RotD100 is the component's own PSA; RotD0 is 0 where 90 degrees is one of the angles.
        const float psa1 = pseudo_spectral_acceleration(periods[i], rows[i].sd[0]);
        EXPECT_EQ(bits(psa[2 * periods.size() + i]), bits(psa1));
        if (n % 2 == 0) {
          EXPECT_EQ(psa[i], 0.0f);
        }
        EXPECT_LT(psa[i], psa1 * std::sin(std::numbers::pi / (2 * n)) * 1.0001);
      }
    }
  }
}

// Equal components: the motion is along 45 degrees. The rotated response is (cos + sin) times
// either component's, exactly; at 135 degrees it vanishes.
TEST(Rotd, EqualComponentsMoveAlongTheDiagonal) {
  Pair r = make_pair(900, 9u);
  r.a2 = r.a1;
  const std::vector<float> periods = some_periods();
  const int n = 180;
  const AnglePeaks p = rotd(0.05f, r, periods, {});
  const std::vector<SpectrumRow<float>> rows = component_rows(0.05f, r, periods);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    for (int k = 0; k < n; ++k) {
      const RotdDirection<float> d = rotd_direction<float>(n, k);
      const double factor = std::fabs(static_cast<double>(d.cos) + d.sin);
      ASSERT_EQ(bits(p.sd[i * n + k]), bits(static_cast<float>(factor * rows[i].sd[0]))) << k;
      ASSERT_EQ(bits(p.sa[i * n + k]), bits(static_cast<float>(factor * rows[i].sa[0]))) << k;
    }
    EXPECT_EQ(p.sd[i * n + 135], 0.0f);
    const float* row = &p.sd[i * n];
    EXPECT_EQ(std::max_element(row, row + n) - row, 45);
  }
}

// The percentiles keep their order with the components' own spectra: 0 and 90 degrees are among
// the angles, so RotD100 is at least the larger PSA and RotD0 at most the smaller.
TEST(Rotd, PercentilesBoundedByTheComponents) {
  const Pair r = make_pair(3000, 10u);
  const float percentiles[] = {0, 50, 100, 84.1f};
  const std::size_t count = kPeriodCount;
  std::vector<float> psa(4 * count), sa(4 * count);
  ASSERT_EQ(rotd_spectra(0.05f, r.record(), percentiles, psa, sa), RotdStatus::ok);
  const std::vector<SpectrumRow<float>> rows = component_rows(0.05f, r, program_periods());
  int rotd0_below = 0, rotd100_above = 0;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("period " + std::to_string(rows[i].period));
    const float psa1 = pseudo_spectral_acceleration(rows[i].period, rows[i].sd[0]);
    const float psa2 = pseudo_spectral_acceleration(rows[i].period, rows[i].sd[1]);
    const float rotd0 = psa[i], rotd50 = psa[count + i], rotd100 = psa[2 * count + i];
    ASSERT_GE(rotd100, std::max(psa1, psa2));
    ASSERT_LE(rotd0, std::min(psa1, psa2));
    ASSERT_LE(rotd0, rotd50);
    ASSERT_LE(rotd50, psa[3 * count + i]);
    ASSERT_LE(psa[3 * count + i], rotd100);
    ASSERT_GE(sa[2 * count + i], std::max(rows[i].sa[0], rows[i].sa[1]));
    ASSERT_LE(sa[i], std::min(rows[i].sa[0], rows[i].sa[1]));
    ASSERT_LE(sa[i], sa[count + i]);
    ASSERT_LE(sa[count + i], sa[2 * count + i]);
    if (rotd0 < std::min(psa1, psa2)) ++rotd0_below;
    if (rotd100 > std::max(psa1, psa2)) ++rotd100_above;
  }
  // The bounds are not met by accident of equality everywhere: the rotations do reach beyond.
  EXPECT_GT(rotd0_below, 250);
  EXPECT_GT(rotd100_above, 250);
}

// One call is the two steps: the peaks, then their percentiles.
TEST(Rotd, SpectraArePercentilesOfThePeaks) {
  const Pair r = make_pair(800, 11u);
  const std::vector<float> periods = some_periods();
  const float percentiles[] = {50, 100, 0, 50};
  const RotdOptions options{90, 2, VectorWidth::automatic};
  std::vector<float> psa(4 * periods.size()), sa(psa.size());
  ASSERT_EQ(rotd_spectra(0.05f, r.record(), periods, percentiles, psa, sa, options),
            RotdStatus::ok);
  const AnglePeaks p = rotd(0.05f, r, periods, options);
  std::vector<float> psa_expected(psa.size()), sa_expected(sa.size());
  ASSERT_EQ(rotd_psa_percentiles(periods, p.sd, 90, percentiles, psa_expected), RotdStatus::ok);
  ASSERT_EQ(rotd_percentiles(p.sa, 90, percentiles, sa_expected), RotdStatus::ok);
  for (std::size_t i = 0; i < psa.size(); ++i) {
    ASSERT_EQ(bits(psa[i]), bits(psa_expected[i])) << i;
    ASSERT_EQ(bits(sa[i]), bits(sa_expected[i])) << i;
  }
  // Without acceleration the PSA is the same.
  std::vector<float> psa_alone(psa.size());
  ASSERT_EQ(rotd_spectra(0.05f, r.record(), periods, percentiles, psa_alone, {}, options),
            RotdStatus::ok);
  for (std::size_t i = 0; i < psa.size(); ++i) ASSERT_EQ(bits(psa_alone[i]), bits(psa[i])) << i;
}

// Fewer than two samples: no step, every peak 0 (whatever the samples hold).
TEST(Rotd, NoStepNoPeak) {
  const std::vector<float> periods = some_periods();
  for (const std::int32_t nn : {0, 1, -5}) {
    SCOPED_TRACE("nn " + std::to_string(nn));
    Pair r = make_pair(nn, 12u);
    r.a1[0] = 7.0f;
    r.a2[0] = kNaN;
    const AnglePeaks p = rotd(0.05f, r, periods, {});
    for (std::size_t i = 0; i < p.sd.size(); ++i) {
      ASSERT_EQ(bits(p.sd[i]), 0u) << i;
      ASSERT_EQ(bits(p.sa[i]), 0u) << i;
    }
    Pair empty;
    empty.nn = nn;
    const AnglePeaks q = rotd(0.05f, empty, periods, {});
    EXPECT_TRUE(std::all_of(q.sd.begin(), q.sd.end(), [](float v) { return bits(v) == 0u; }));
  }
}

// A record of many chunks, long ones past the interactive capacity included, at a few periods.
TEST(Rotd, LongRecordAgreesWithRotatedRecords) {
  const Pair r = make_pair(40000, 13u);
  const std::vector<float> periods = {0.05f, 0.3f, 1.0f, 4.0f};
  const AnglePeaks fast = rotd(0.05f, r, periods, {12, 0, VectorWidth::automatic});
  const AnglePeaks brute = rotated_records(0.05f, r, periods, 12);
  const std::vector<SpectrumRow<float>> rows = component_rows(0.05f, r, periods);
  for (std::size_t i = 0; i < periods.size(); ++i) {
    for (int k = 0; k < 12; ++k) {
      const double unit = std::ldexp(static_cast<double>(rows[i].sd[0] + rows[i].sd[1]), -24);
      ASSERT_NEAR(fast.sd[i * 12 + k], brute.sd[i * 12 + k], kUlpsOfComponents * unit) << k;
    }
    ASSERT_EQ(bits(fast.sd[i * 12]), bits(rows[i].sd[0]));
    ASSERT_EQ(bits(fast.sd[i * 12 + 6]), bits(rows[i].sd[1]));
  }
}

// ---------------------------------------------------------------------------------------------
// The percentile rule.

TEST(RotdPercentiles, LinearInterpolationBetweenOrderStatistics) {
  struct Case {
    std::vector<float> row;  // in no order
    float percentile;
    float expected;
  };
  const Case cases[] = {
      {{4, 1, 3, 2}, 0, 1},
      {{4, 1, 3, 2}, 100, 4},
      {{4, 1, 3, 2}, 50, 2.5f},  // r = 1.5: between the two middle values
      {{4, 1, 3, 2}, 25, 1.75f},
      {{4, 1, 3, 2}, 10, 1.3f},  // r = 0.3 (in double), float(1 + 0.3*1)
      {{4, 1, 3, 2}, 200.0f / 3.0f, 3.0f},
      {{5, 1, 9}, 50, 5},  // odd count: the middle value itself
      {{5, 1, 9}, 75, 7},
      {{2.5f}, 0, 2.5f},  // one angle: every percentile is its value
      {{2.5f}, 37, 2.5f},
      {{2.5f}, 100, 2.5f},
      {{3, 3, 3, 3}, 41, 3},
      {{kInf, 1}, 50, kInf},
      {{kInf, kInf, 0}, 75, kInf},  // equal neighbours: no inf - inf
      {{kInf, 1, 0}, 25, 0.5f},
      {{1, kNaN, 3}, 0, kNaN},  // a not-a-number makes every percentile not-a-number
      {{1, kNaN, 3}, 100, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("percentile " + std::to_string(c.percentile) + " of " +
                 std::to_string(c.row.size()) + " values");
    float out = -1;
    ASSERT_EQ(rotd_percentiles(c.row, static_cast<int>(c.row.size()),
                               std::span<const float>(&c.percentile, 1), std::span<float>(&out, 1)),
              RotdStatus::ok);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(out)) << out;
    } else {
      EXPECT_EQ(bits(out), bits(c.expected)) << out;
    }
  }
}

TEST(RotdPercentiles, ShapedPercentilesByRows) {
  // Two rows of five; the output is (percentiles, rows).
  const float values[] = {5, 4, 3, 2, 1, 10, 30, 20, 50, 40};
  const float percentiles[] = {100, 0, 50};
  float out[6] = {};
  ASSERT_EQ(rotd_percentiles(values, 5, percentiles, out), RotdStatus::ok);
  const float expected[] = {5, 50, 1, 10, 3, 30};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(RotdPercentiles, PseudoAccelerationUsesTwoPi) {
  // omega = float(2 pi / 1) = 6.2831854820251465 and omega^2 rounds to 39.47842025756836; the
  // sweeps' numerator 6.283185 would give 39.47841262817383.
  EXPECT_EQ(static_cast<double>(pseudo_spectral_acceleration(1.0f, 1.0f)), 39.47842025756836);
  EXPECT_EQ(pseudo_spectral_acceleration(2.0f, 0.0f), 0.0f);
  // Per value, then the percentile: the PSA of the median displacement for an odd count.
  const float periods[] = {0.5f};
  const float sd[] = {0.3f, 0.1f, 0.2f};
  const float fifty = 50;
  float out = 0;
  ASSERT_EQ(rotd_psa_percentiles(periods, sd, 3, std::span<const float>(&fifty, 1),
                                 std::span<float>(&out, 1)),
            RotdStatus::ok);
  EXPECT_EQ(bits(out), bits(pseudo_spectral_acceleration(0.5f, 0.2f)));
}

// ---------------------------------------------------------------------------------------------
// The directions.

TEST(RotdDirections, AxesDiagonalsAndSymmetries) {
  EXPECT_EQ(bits(rotd_direction<float>(180, 0).cos), bits(1.0f));
  EXPECT_EQ(bits(rotd_direction<float>(180, 0).sin), bits(0.0f));
  EXPECT_EQ(bits(rotd_direction<float>(180, 90).cos), bits(0.0f));
  EXPECT_EQ(bits(rotd_direction<float>(180, 90).sin), bits(1.0f));
  EXPECT_EQ(rotd_direction<float>(180, 45).cos, rotd_direction<float>(180, 45).sin);
  EXPECT_EQ(rotd_direction<float>(180, 45).cos, static_cast<float>(std::sqrt(0.5)));
  EXPECT_EQ(rotd_direction<float>(180, 30).sin, 0.5f);
  EXPECT_EQ(rotd_direction<float>(180, 60).cos, 0.5f);
  EXPECT_EQ(rotd_direction<float>(180, 1).cos,
            static_cast<float>(std::cos(std::numbers::pi / 180)));
  EXPECT_EQ(rotd_direction<float>(180, 1).sin,
            static_cast<float>(std::sin(std::numbers::pi / 180)));
  EXPECT_EQ(rotd_direction<float>(180, 179).cos, -rotd_direction<float>(180, 1).cos);
  EXPECT_EQ(rotd_direction<float>(1, 0).cos, 1.0f);
  for (const int n : {1, 2, 3, 4, 7, 8, 90, 180, 181, 360, 1000}) {
    SCOPED_TRACE("angles " + std::to_string(n));
    for (int k = 0; k < n; ++k) {
      const RotdDirection<float> d = rotd_direction<float>(n, k);
      // Close to the exact direction, and of unit length to float rounding.
      const double theta = std::numbers::pi * k / n;
      ASSERT_NEAR(d.cos, std::cos(theta), 6e-8) << k;
      ASSERT_NEAR(d.sin, std::sin(theta), 6e-8) << k;
      ASSERT_GE(d.sin, 0.0f) << k;
      if (k > 0 && 2 * k != n) {
        const RotdDirection<float> mirror = rotd_direction<float>(n, n - k);
        ASSERT_EQ(bits(mirror.cos), bits(-d.cos)) << k;
        ASSERT_EQ(bits(mirror.sin), bits(d.sin)) << k;
      }
      if (n % 2 == 0 && 2 * k <= n) {
        const RotdDirection<float> complement = rotd_direction<float>(n, n / 2 - k);
        ASSERT_EQ(bits(complement.cos), bits(d.sin)) << k;
        ASSERT_EQ(bits(complement.sin), bits(d.cos)) << k;
      }
    }
  }
  for (const auto& [n, k] : {std::pair{0, 0}, {180, 180}, {180, -1}, {-3, 0}}) {
    EXPECT_EQ(rotd_direction<float>(n, k).cos, 0.0f);
    EXPECT_EQ(rotd_direction<float>(n, k).sin, 0.0f);
  }
}

// ---------------------------------------------------------------------------------------------
// Statuses: each refused before anything is written.

TEST(RotdStatuses, RefusedWithNothingWritten) {
  const Pair good = make_pair(100, 14u);
  Pair short_second = good;
  short_second.a2.resize(99);
  const float periods[] = {0.1f, 1.0f};
  const float fine[] = {50, 100};
  const float negative[] = {50, -0.5f};
  const float above[] = {100.5f};
  const float not_a_number[] = {kNaN};
  constexpr float kUntouched = -7.0f;

  struct Case {
    std::string name;
    const Pair& record;
    int angles;
    std::span<const float> percentiles;
    std::size_t peaks_size, sa_size, out_size, sa_out_size;
    RotdStatus peaks_status, spectra_status;
  };
  const std::size_t n = 180;
  const Case cases[] = {
      {"ok", good, 180, fine, 2 * n, 2 * n, 4, 4, RotdStatus::ok, RotdStatus::ok},
      {"no acceleration", good, 180, fine, 2 * n, 0, 4, 0, RotdStatus::ok, RotdStatus::ok},
      {"no angle", good, 0, fine, 0, 0, 4, 0, RotdStatus::bad_angle_count,
       RotdStatus::bad_angle_count},
      {"too many angles", good, kRotdMaxAngles + 1, fine, 2 * (kRotdMaxAngles + 1), 0, 4, 0,
       RotdStatus::bad_angle_count, RotdStatus::bad_angle_count},
      {"negative percentile", good, 180, negative, 2 * n, 0, 4, 0, RotdStatus::ok,
       RotdStatus::bad_percentile},
      {"percentile above 100", good, 180, above, 2 * n, 0, 2, 0, RotdStatus::ok,
       RotdStatus::bad_percentile},
      {"not-a-number percentile", good, 180, not_a_number, 2 * n, 0, 2, 0, RotdStatus::ok,
       RotdStatus::bad_percentile},
      {"short component", short_second, 180, fine, 2 * n, 0, 4, 0, RotdStatus::short_component,
       RotdStatus::short_component},
      {"peaks too small", good, 180, fine, 2 * n - 1, 0, 4, 4, RotdStatus::bad_output_size,
       RotdStatus::ok},
      {"acceleration peaks too large", good, 180, fine, 2 * n, 2 * n + 1, 4, 0,
       RotdStatus::bad_output_size, RotdStatus::ok},
      {"percentiles too small", good, 180, fine, 2 * n, 0, 3, 0, RotdStatus::ok,
       RotdStatus::bad_output_size},
      {"acceleration percentiles too small", good, 180, fine, 2 * n, 0, 4, 1, RotdStatus::ok,
       RotdStatus::bad_output_size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RotdOptions options{c.angles, 1, VectorWidth::automatic};
    std::vector<float> sd(c.peaks_size, kUntouched), sa(c.sa_size, kUntouched);
    EXPECT_EQ(rotd_peaks(0.05f, c.record.record(), periods, sd, sa, options), c.peaks_status);
    std::vector<float> psa(c.out_size, kUntouched), sa_out(c.sa_out_size, kUntouched);
    EXPECT_EQ(rotd_spectra(0.05f, c.record.record(), periods, c.percentiles, psa, sa_out, options),
              c.spectra_status);
    const auto untouched = [](const std::vector<float>& v) {
      return std::all_of(v.begin(), v.end(), [](float x) { return x == kUntouched; });
    };
    if (c.peaks_status != RotdStatus::ok) {
      EXPECT_TRUE(untouched(sd) && untouched(sa));
    }
    if (c.spectra_status != RotdStatus::ok) {
      EXPECT_TRUE(untouched(psa) && untouched(sa_out));
    }
    EXPECT_STRNE(rotd_status_message(c.spectra_status), "");
  }

  // The percentile functions check their own inputs likewise.
  const float values[] = {1, 2, 3, 4, 5, 6};
  float out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  EXPECT_EQ(rotd_percentiles(values, 4, fine, std::span<float>(out, 2)),
            RotdStatus::bad_output_size);  // six values are not rows of four
  EXPECT_EQ(rotd_percentiles(values, 3, fine, std::span<float>(out, 3)),
            RotdStatus::bad_output_size);
  EXPECT_EQ(rotd_percentiles(values, 3, negative, std::span<float>(out, 4)),
            RotdStatus::bad_percentile);
  EXPECT_EQ(rotd_percentiles(values, 0, fine, std::span<float>(out, 4)),
            RotdStatus::bad_angle_count);
  EXPECT_EQ(rotd_psa_percentiles(periods, values, 4, fine, std::span<float>(out, 4)),
            RotdStatus::bad_output_size);
  EXPECT_TRUE(std::all_of(out, out + 4, [](float x) { return x == kUntouched; }));
  EXPECT_EQ(rotd_percentiles(values, 3, fine, std::span<float>(out, 4)), RotdStatus::ok);
  EXPECT_EQ(out[0], 2.0f);  // row 1 percentile 50
  EXPECT_EQ(out[3], 6.0f);  // row 2 percentile 100
}

}  // namespace
}  // namespace engine
