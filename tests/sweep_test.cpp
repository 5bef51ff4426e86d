// The period grid and the reference sweep: periods and frequencies to the bit, rows in order
// with the right column mapping, each row handed over before the next period is integrated.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/oscillator_response.h"
#include "engine/spectrum_sweep.h"

namespace engine {
namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(SweepGrid, ConstantsHaveTheirBitPatterns) {
  EXPECT_EQ(bits(kPeriodStep), 0x3C23D70Au);
  EXPECT_EQ(bits(kOmegaNumerator), 0x40C90FDAu);
  EXPECT_NE(bits(kOmegaNumerator), bits(static_cast<float>(2 * M_PI)));
}

TEST(SweepGrid, PeriodAndOmegaToTheBit) {
  struct Case {
    int j;
    double period;  // the exact float value
    std::uint32_t period_bits;
    double omega;
    std::uint32_t omega_bits;
  };
  const Case cases[] = {
      {1, 0.009999999776482582, 0x3C23D70Au, 628.3185424804688, 0x441D1463u},
      // 5 x 0.01f lies halfway between two floats: the even (lower) one is taken.
      {5, 0.04999999701976776, 0x3D4CCCCCu, 125.66370391845703, 0x42FB53D1u},
      {7, 0.07000000029802322, 0x3D8F5C29u, 89.7597885131836, 0x42B38503u},
      {10, 0.09999999403953552, 0x3DCCCCCCu, 62.831851959228516, 0x427B53D1u},
      {20, 0.19999998807907104, 0x3E4CCCCCu, 31.415925979614258, 0x41FB53D1u},
      {29, 0.28999999165534973, 0x3E947AE1u, 21.666154861450195, 0x41AD5449u},
      {100, 1.0, 0x3F800000u, 6.283185005187988, 0x40C90FDAu},
      {320, 3.1999998092651367, 0x404CCCCCu, 1.9634953737258911, 0x3FFB53D1u},
      {500, 5.0, 0x40A00000u, 1.2566369771957397, 0x3FA0D97Bu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("j = " + std::to_string(c.j));
    const float period = program_period(c.j);
    const float omega = program_omega(period);
    EXPECT_EQ(bits(period), c.period_bits);
    EXPECT_EQ(static_cast<double>(period), c.period);
    EXPECT_EQ(bits(omega), c.omega_bits);
    EXPECT_EQ(static_cast<double>(omega), c.omega);
  }
}

TEST(SweepGrid, TheProgramsGridIsSweepPeriod) {
  const std::span<const float> grid = program_periods();
  ASSERT_EQ(grid.size(), static_cast<std::size_t>(kPeriodCount));
  for (int j = 1; j <= kPeriodCount; ++j) ASSERT_EQ(bits(grid[j - 1]), bits(program_period(j)));
}

TEST(SweepGrid, PeriodIsNeverAccumulated) {
  // Adding the step 500 times drifts away from j x step; the grid must not.
  float accumulated = 0;
  int differing = 0;
  for (int j = 1; j <= kPeriodCount; ++j) {
    accumulated += kPeriodStep;
    const float expected =
        static_cast<float>(static_cast<double>(j) * static_cast<double>(kPeriodStep));
    ASSERT_EQ(bits(program_period(j)), bits(expected)) << "j = " << j;
    if (bits(accumulated) != bits(expected)) ++differing;
  }
  EXPECT_GT(differing, 0);  // the check above would see an accumulating grid
}

// Keeps every row; optionally calls `on_row` after taking a row (with the row's number).
class RecordingSink : public RowSink<float> {
 public:
  void write_row(const SpectrumRow<float>& row) override {
    rows.push_back(row);
    if (on_row) on_row(static_cast<int>(rows.size()));
  }
  std::vector<SpectrumRow<float>> rows;
  std::function<void(int)> on_row;
};

struct Samples {
  std::vector<float> ddy[3];
  explicit Samples(std::int32_t nn) {
    for (auto& c : ddy) c.assign(std::max<std::int32_t>(nn, 1), 0.0f);
  }
  Record<float> record(float dt, std::int32_t nn) const {
    return {dt, nn, {ddy[0], ddy[1], ddy[2]}};
  }
};

// The peaks resp gives for one component at one period.
struct Peaks {
  float sa, sv, sd;
};
Peaks resp_peaks(float h, float period, float dt, std::int32_t nn, std::span<const float> ddy) {
  const std::size_t length = static_cast<std::size_t>(std::max<std::int32_t>(nn, 1));
  std::vector<float> acc(length), vel(length), dis(length);
  Peaks p{};
  resp(h, program_omega(period), dt, nn, ddy, acc, vel, dis, static_cast<std::int32_t>(length),
       p.sa, p.sv, p.sd);
  return p;
}

void expect_row(const SpectrumRow<float>& row, int c, const Peaks& p) {
  ASSERT_EQ(bits(row.sa[c]), bits(p.sa)) << "component " << c + 1;
  ASSERT_EQ(bits(row.sv[c]), bits(p.sv)) << "component " << c + 1;
  ASSERT_EQ(bits(row.sd[c]), bits(p.sd)) << "component " << c + 1;
}

TEST(Sweep, RowsInOrderWithComponentsInTheirColumns) {
  const std::int32_t nn = 40;
  Samples rec(nn);
  // Three different records, so that a swapped component or quantity cannot go unseen.
  for (std::int32_t k = 0; k < nn; ++k) {
    rec.ddy[0][k] = static_cast<float>(std::sin(0.7 * k));
    rec.ddy[1][k] = k == 3 ? 5.0f : 0.0f;
    rec.ddy[2][k] = static_cast<float>(0.01 * k * k) - 3.0f;
  }
  const float h = 0.05f, dt = 0.02f;
  RecordingSink sink;
  reference_sweep(h, rec.record(dt, nn), sink);
  ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(kPeriodCount));
  for (int j = 1; j <= kPeriodCount; ++j) {
    SCOPED_TRACE("j = " + std::to_string(j));
    const SpectrumRow<float>& row = sink.rows[j - 1];
    ASSERT_EQ(bits(row.period), bits(program_period(j)));
    for (int c = 0; c < 3; ++c) expect_row(row, c, resp_peaks(h, row.period, dt, nn, rec.ddy[c]));
  }
}

// Any list of periods: rows in the list's order, each carrying its period as given and the peaks
// resp gives at program_omega(period); repeats, zero, negative and non-finite periods included.
TEST(Sweep, AnyListOfPeriods) {
  const std::int32_t nn = 60;
  Samples rec(nn);
  for (std::int32_t k = 0; k < nn; ++k) {
    for (int c = 0; c < 3; ++c) rec.ddy[c][k] = static_cast<float>(std::cos(0.4 * k * (c + 1)));
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float periods[] = {2.0f,   0.01f, 2.0f, 0.0f,
                           -1.0f,  inf,   -inf, std::numeric_limits<float>::quiet_NaN(),
                           1e-38f, 0.37f, 1e30f};
  RecordingSink sink;
  reference_sweep(0.05f, rec.record(0.01f, nn), periods, sink);
  ASSERT_EQ(sink.rows.size(), std::size(periods));
  for (std::size_t i = 0; i < std::size(periods); ++i) {
    SCOPED_TRACE("period #" + std::to_string(i));
    const SpectrumRow<float>& row = sink.rows[i];
    ASSERT_EQ(bits(row.period), bits(periods[i]));
    for (int c = 0; c < 3; ++c) {
      expect_row(row, c, resp_peaks(0.05f, periods[i], 0.01f, nn, rec.ddy[c]));
    }
  }
  EXPECT_EQ(std::memcmp(&sink.rows[0], &sink.rows[2], sizeof(SpectrumRow<float>)), 0);  // a repeat
}

// Each row goes out before the next period's integrations begin: a change the sink makes to the
// record after row 250 shows from row 251 on, and not before.
TEST(Sweep, EachRowIsHandedOverBeforeTheNextPeriodStarts) {
  const std::int32_t nn = 30;
  Samples rec(nn);
  for (std::int32_t k = 0; k < nn; ++k) rec.ddy[1][k] = static_cast<float>(std::cos(0.3 * k));
  const std::vector<float> before = rec.ddy[1];
  RecordingSink sink;
  sink.on_row = [&rec](int row) {
    if (row == 250) rec.ddy[1][7] = 9.0f;
  };
  reference_sweep(0.05f, rec.record(0.01f, nn), sink);
  const std::vector<float> after = rec.ddy[1];
  ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(kPeriodCount));
  for (int j : {1, 249, 250, 251, 500}) {
    SCOPED_TRACE("j = " + std::to_string(j));
    const float period = program_period(j);
    expect_row(sink.rows[j - 1], 1,
               resp_peaks(0.05f, period, 0.01f, nn, j <= 250 ? before : after));
  }
}

// A record of fewer than three components (as other tools read them): an absent component is not
// integrated and has zero peaks; the present ones are exactly as in a full record.
TEST(Sweep, AbsentComponentsHaveZeroPeaks) {
  const std::int32_t nn = 25;
  Samples rec(nn);
  for (std::int32_t k = 0; k < nn; ++k) {
    for (int c = 0; c < 3; ++c) rec.ddy[c][k] = static_cast<float>(std::sin(0.5 * k + c));
  }
  for (int mask = 0; mask < 8; ++mask) {
    SCOPED_TRACE("components present: mask " + std::to_string(mask));
    Record<float> record = rec.record(0.01f, nn);
    for (int c = 0; c < 3; ++c) {
      if (!(mask & (1 << c))) record.ddy[c] = {};
    }
    RecordingSink sink;
    reference_sweep(0.05f, record, sink);
    ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(kPeriodCount));
    for (int j : {1, 77, 500}) {
      const SpectrumRow<float>& row = sink.rows[j - 1];
      ASSERT_EQ(bits(row.period), bits(program_period(j)));
      for (int c = 0; c < 3; ++c) {
        const Peaks expected = (mask & (1 << c))
                                   ? resp_peaks(0.05f, row.period, 0.01f, nn, rec.ddy[c])
                                   : Peaks{0, 0, 0};
        expect_row(row, c, expected);
      }
    }
  }
}

TEST(Sweep, FewerThanTwoSamplesGiveFiveHundredRowsOfZeroPeaks) {
  for (std::int32_t nn : {0, 1}) {
    SCOPED_TRACE("nn = " + std::to_string(nn));
    Samples rec(nn);
    rec.ddy[0][0] = 3.0f;
    rec.ddy[1][0] = -1.0f;
    rec.ddy[2][0] = 0.5f;
    RecordingSink sink;
    reference_sweep(0.05f, rec.record(0.01f, nn), sink);
    ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(kPeriodCount));
    for (int j = 1; j <= kPeriodCount; ++j) {
      const SpectrumRow<float>& row = sink.rows[j - 1];
      ASSERT_EQ(bits(row.period), bits(program_period(j)));
      for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(bits(row.sa[c]), 0u) << "j = " << j;
        ASSERT_EQ(bits(row.sv[c]), 0u) << "j = " << j;
        ASSERT_EQ(bits(row.sd[c]), 0u) << "j = " << j;
      }
    }
  }
}

}  // namespace
}  // namespace engine
