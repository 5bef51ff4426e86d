// The period grid and the reference sweep: periods and frequencies to the bit, rows in order
// with the right column mapping, each row handed over before the next period is integrated.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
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
    const float period = sweep_period(c.j);
    const float omega = sweep_omega(period);
    EXPECT_EQ(bits(period), c.period_bits);
    EXPECT_EQ(static_cast<double>(period), c.period);
    EXPECT_EQ(bits(omega), c.omega_bits);
    EXPECT_EQ(static_cast<double>(omega), c.omega);
  }
}

TEST(SweepGrid, PeriodIsNeverAccumulated) {
  // Adding the step 500 times drifts away from j x step; the grid must not.
  float accumulated = 0;
  int differing = 0;
  for (int j = 1; j <= kPeriodCount; ++j) {
    accumulated += kPeriodStep;
    const float expected =
        static_cast<float>(static_cast<double>(j) * static_cast<double>(kPeriodStep));
    ASSERT_EQ(bits(sweep_period(j)), bits(expected)) << "j = " << j;
    if (bits(accumulated) != bits(expected)) ++differing;
  }
  EXPECT_GT(differing, 0);  // the check above would see an accumulating grid
}

// Keeps every row, and what the work arrays held at the moment the row was handed over.
class RecordingSink : public RowSink {
 public:
  RecordingSink(std::span<const float> vel, std::int32_t nn) : vel_(vel), nn_(nn) {}
  void write_row(const SpectrumRow& row) override {
    rows.push_back(row);
    last_velocity.push_back(vel_[nn_ > 0 ? nn_ - 1 : 0]);
  }
  std::vector<SpectrumRow> rows;
  std::vector<float> last_velocity;

 private:
  std::span<const float> vel_;
  std::int32_t nn_;
};

struct Record {
  std::vector<float> ddy[3];
  std::vector<float> acc, vel, dis;
  explicit Record(std::int32_t nn) {
    for (int c = 0; c < 3; ++c) ddy[c].assign(std::max<std::int32_t>(nn, 1), 0.0f);
    acc.assign(kCapacity, 0.0f);
    vel.assign(kCapacity, 0.0f);
    dis.assign(kCapacity, 0.0f);
  }
};

TEST(Sweep, RowsInOrderWithComponentsInTheirColumns) {
  const std::int32_t nn = 40;
  Record rec(nn);
  // Three different records, so that a swapped component or quantity cannot go unseen.
  for (std::int32_t k = 0; k < nn; ++k) {
    rec.ddy[0][k] = static_cast<float>(std::sin(0.7 * k));
    rec.ddy[1][k] = k == 3 ? 5.0f : 0.0f;
    rec.ddy[2][k] = static_cast<float>(0.01 * k * k) - 3.0f;
  }
  const float h = 0.05f, dt = 0.02f;
  RecordingSink sink(rec.vel, nn);
  sweep_spectra(h, dt, nn, rec.ddy[0], rec.ddy[1], rec.ddy[2], rec.acc, rec.vel, rec.dis, sink);
  ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(kPeriodCount));

  std::vector<float> acc(nn), vel(nn), dis(nn);
  for (int j = 1; j <= kPeriodCount; ++j) {
    SCOPED_TRACE("j = " + std::to_string(j));
    const SpectrumRow& row = sink.rows[j - 1];
    ASSERT_EQ(bits(row.period), bits(sweep_period(j)));
    const float omega = sweep_omega(row.period);
    for (int c = 0; c < 3; ++c) {
      float sa, sv, sd;
      resp(h, omega, dt, nn, rec.ddy[c], acc, vel, dis, nn, sa, sv, sd);
      ASSERT_EQ(bits(row.sa[c]), bits(sa)) << "component " << c + 1;
      ASSERT_EQ(bits(row.sv[c]), bits(sv)) << "component " << c + 1;
      ASSERT_EQ(bits(row.sd[c]), bits(sd)) << "component " << c + 1;
    }
    // At hand-over the work arrays hold component 3 of this very period: the row went out
    // before the next period's integrations began.
    ASSERT_EQ(bits(sink.last_velocity[j - 1]), bits(vel[nn - 1]));
  }
}

TEST(Sweep, FewerThanTwoSamplesGiveFiveHundredRowsOfZeroPeaks) {
  for (std::int32_t nn : {0, 1}) {
    SCOPED_TRACE("nn = " + std::to_string(nn));
    Record rec(nn);
    rec.ddy[0][0] = 3.0f;
    rec.ddy[1][0] = -1.0f;
    rec.ddy[2][0] = 0.5f;
    RecordingSink sink(rec.vel, nn);
    sweep_spectra(0.05f, 0.01f, nn, rec.ddy[0], rec.ddy[1], rec.ddy[2], rec.acc, rec.vel, rec.dis,
                  sink);
    ASSERT_EQ(sink.rows.size(), static_cast<std::size_t>(kPeriodCount));
    for (int j = 1; j <= kPeriodCount; ++j) {
      const SpectrumRow& row = sink.rows[j - 1];
      ASSERT_EQ(bits(row.period), bits(sweep_period(j)));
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
