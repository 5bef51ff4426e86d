// The oscillator response: coefficients, histories and peaks to the bit, the degenerate sample
// counts, the peak rule with not-a-number, and the physical behaviour of free and forced motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/oscillator_response.h"
#include "engine/spectrum_sweep.h"

namespace engine {
namespace {

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Written into the work arrays before a call, to see which elements the call touched.
constexpr std::uint32_t kSentinel = 0x7F8BADBAu;  // a signalling NaN nobody computes

struct Response {
  std::vector<float> acc, vel, dis;
  float sa = -1, sv = -1, sd = -1;
};

Response run_resp(float h, float w, float dt, std::int32_t nn, const std::vector<float>& ddy,
                  std::size_t capacity) {
  Response r;
  r.acc.assign(capacity, from_bits(kSentinel));
  r.vel.assign(capacity, from_bits(kSentinel));
  r.dis.assign(capacity, from_bits(kSentinel));
  std::vector<float> record = ddy;
  record.resize(capacity, 0.0f);
  resp(h, w, dt, nn, record, r.acc, r.vel, r.dis, static_cast<std::int32_t>(capacity), r.sa, r.sv,
       r.sd);
  return r;
}

// ---------------------------------------------------------------------------------------------
// The worked example: h = 0.05, w = 6.283185 (period 1 s), dt = 0.01.

TEST(RespCoefficients, WorkedExampleToTheBit) {
  const RespCoefficients c = resp_coefficients(0.05f, kOmegaNumerator, 0.01f);
  struct Case {
    const char* name;
    float value;
    double printed;  // six significant digits as published for the example
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"a11", c.a11, 0.998031, 0x3F7F7EF4u},     {"a12", c.a12, 0.00996209, 0x3C23380Au},
      {"a21", c.a21, -0.393288, 0xBEC95CFCu},    {"a22", c.a22, 0.991772, 0x3F7DE4BDu},
      {"b11", c.b11, -3.32365e-05, 0xB80B6776u}, {"b12", c.b12, -1.66423e-05, 0xB78B9AFAu},
      {"b21", c.b21, -0.00497421, 0xBBA2FEB6u},  {"b22", c.b22, -0.00498788, 0xBBA3715Du},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_NEAR(k.value, k.printed, std::fabs(k.printed) * 5e-6);
    EXPECT_EQ(bits(k.value), k.expected);
  }
  // The intermediate quantities, pinned so that a change of evaluation order shows at once.
  const std::uint32_t intermediates[] = {bits(c.w2), bits(c.hw),   bits(c.wd),   bits(c.wdt),
                                         bits(c.e),  bits(c.cwdt), bits(c.swdt), bits(c.ss),
                                         bits(c.cc), bits(c.s1),   bits(c.c1),   bits(c.s2),
                                         bits(c.c2), bits(c.s3),   bits(c.c3)};
  const std::uint32_t expected[] = {0x421DE9E5u, 0x3EA0D97Bu, 0x40C8CF78u, 0x3D8084C7u,
                                    0x3F7F3270u, 0x3F7F7F01u, 0x3D806F30u, 0xC0C90BADu,
                                    0x3DA3D5E5u, 0x39A41AE9u, 0x3C2379C2u, 0x360BF811u,
                                    0x3851124Du, 0x358C2BCBu, 0x38516D14u};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(intermediates[i], expected[i]) << "intermediate #" << i;
  }
}

struct Sample {
  double acc, vel, dis;  // as published, six significant digits (samples 2 ... 5 only)
  std::uint32_t acc_bits, vel_bits, dis_bits;
};

struct WorkedExample {
  std::string name;
  std::vector<float> ddy;
  Sample samples[5];
  double sa, sv, sd;
  std::uint32_t sa_bits, sv_bits, sd_bits;
};

class RespWorkedExample : public testing::TestWithParam<WorkedExample> {};

TEST_P(RespWorkedExample, HistoriesAndPeaksToTheBit) {
  const WorkedExample& ex = GetParam();
  const Response r = run_resp(0.05f, kOmegaNumerator, 0.01f, 5, ex.ddy, 8);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("sample " + std::to_string(k + 1));
    const Sample& s = ex.samples[k];
    if (k > 0) {
      EXPECT_NEAR(r.acc[k], s.acc, std::fabs(s.acc) * 5e-6);
      EXPECT_NEAR(r.vel[k], s.vel, std::fabs(s.vel) * 5e-6);
      EXPECT_NEAR(r.dis[k], s.dis, std::fabs(s.dis) * 5e-6);
    }
    EXPECT_EQ(bits(r.acc[k]), s.acc_bits);
    EXPECT_EQ(bits(r.vel[k]), s.vel_bits);
    EXPECT_EQ(bits(r.dis[k]), s.dis_bits);
  }
  EXPECT_NEAR(r.sa, ex.sa, ex.sa * 5e-6);
  EXPECT_NEAR(r.sv, ex.sv, ex.sv * 5e-6);
  EXPECT_NEAR(r.sd, ex.sd, ex.sd * 5e-6);
  EXPECT_EQ(bits(r.sa), ex.sa_bits);
  EXPECT_EQ(bits(r.sv), ex.sv_bits);
  EXPECT_EQ(bits(r.sd), ex.sd_bits);
  for (std::size_t k = 5; k < 8; ++k) {  // nothing beyond sample nn is touched
    EXPECT_EQ(bits(r.acc[k]), kSentinel);
    EXPECT_EQ(bits(r.vel[k]), kSentinel);
    EXPECT_EQ(bits(r.dis[k]), kSentinel);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, RespWorkedExample,
    testing::Values(
        // A unit pulse at sample 2. Sample 1 is zero, so vel(1) = -(0 * dt) is a negative zero.
        WorkedExample{
            "PulseAtSample2",
            {0, 1, 0, 0, 0},
            {{0, 0, 0, 0x00000000u, 0x80000000u, 0x00000000u},
             {0.00379099, -0.00498788, -1.66423e-05, 0x3B787234u, 0xBBA3715Du, 0xB78B9AFAu},
             {0.0101590, -0.00991450, -9.95357e-05, 0x3C2671D8u, 0xBC227070u, 0xB8D0BDD7u},
             {0.0139746, -0.00979378, -0.000198109, 0x3C64F5DFu, 0xBC207612u, 0xB94FBB75u},
             {0.0177114, -0.00963527, -0.000295285, 0x3C911788u, 0xBC1DDD44u, 0xB99AD086u}},
            0.0177114,
            0.00991450,
            0.000295285,
            0x3C911788u,
            0x3C227070u,
            0x399AD086u},
        // The only non-zero sample is the first: its own values (acc(1) = 0.00628318,
        // vel(1) = -0.01) are not counted, the free vibration after it is.
        WorkedExample{
            "PulseAtSample1",
            {1, 0, 0, 0, 0},
            {{0, 0, 0, 0x3BCDE32Du, 0xBC23D70Au, 0x00000000u},
             {0.0146019, -0.0148919, -0.000132857, 0x3C6F3CB2u, 0xBC73FD44u, 0xB90B4FA6u},
             {0.0203385, -0.0147171, -0.000280951, 0x3CA69CFEu, 0xBC712026u, 0xB9934C8Cu},
             {0.0259592, -0.0144855, -0.000427011, 0x3CD4A87Bu, 0xBC6D54C6u, 0xB9DFE06Cu},
             {0.0314426, -0.0141984, -0.000570476, 0x3D00C9FBu, 0xBC68A074u, 0xBA158C04u}},
            0.0314426,
            0.0148919,
            0.000570476,
            0x3D00C9FBu,
            0x3C73FD44u,
            0x3A158C04u}),
    [](const testing::TestParamInfo<WorkedExample>& info) { return info.param.name; });

TEST(Resp, FirstSampleValuesAsPublished) {
  const Response r = run_resp(0.05f, kOmegaNumerator, 0.01f, 5, {1, 0, 0, 0, 0}, 5);
  EXPECT_NEAR(r.acc[0], 0.00628318, 0.00628318 * 5e-6);
  EXPECT_EQ(r.vel[0], -0.01f);  // the float -0.01, not a double rounded differently
}

// Many samples and many oscillators: the coefficients, peaks and last history values are pinned
// to the bit. A reordered sum, a rounding too many or too few shows here even where the worked
// example cannot see it.
//
// Where the bit patterns in this file come from: they were pinned when the engine was written,
// from an independent model of the same arithmetic that was not kept. tests/models/resp_model.py
// is a model written since from the method alone (Python doubles, each named quantity rounded to
// float by packing it) and reproduces every one of them, the worked examples and fingerprints
// included. To check or extend the tables: python3 tests/models/resp_model.py

std::vector<float> varied_record(std::size_t n) {
  std::uint64_t state = 12345;
  std::vector<float> ddy(n);
  for (float& v : ddy) {
    state = (state * 1103515245u + 12345u) % (1u << 31);
    v = static_cast<float>(static_cast<int>((state >> 8) % 2001) - 1000) / 256.0f;  // exact
  }
  return ddy;
}

TEST(RespGolden, VariedRecordToTheBit) {
  struct Case {
    float h, w, dt;
    std::uint32_t coefficients[8];  // a11, a12, a21, a22, b11, b12, b21, b22
    std::uint32_t peaks[3];         // sa, sv, sd
    std::uint32_t last[3];          // acc, vel, dis of the last sample
  };
  const Case cases[] = {
      {0.05f,
       std::bit_cast<float>(0x40C90FDAu),
       0.01f,
       {0x3F7F7EF4u, 0x3C23380Au, 0xBEC95CFCu, 0x3F7DE4BDu, 0xB80B6776u, 0xB78B9AFAu, 0xBBA2FEB6u,
        0xBBA3715Du},
       {0x40200C9Au, 0x3EC5D361u, 0x3D808AC7u},
       {0xBFC34DBEu, 0x3EAB50F2u, 0x3D087E9Cu}},
      {0.02f,
       std::bit_cast<float>(0x441D1463u),
       0.005f,
       {0xBF706829u, 0x357C2A2Du, 0xBEBDE0B8u, 0xBF7069B5u, 0xB623DD0Au, 0xB625C289u, 0x3A80A2D1u,
        0xBA80C256u},
       {0x4081DC4Bu, 0x3D1F5844u, 0x37382768u},
       {0x3E43CF4Bu, 0x3CD8B321u, 0xB61184B1u}},
      {0.1f,
       std::bit_cast<float>(0x3FA0D97Bu),
       0.02f,
       {0x3F7FEB57u, 0x3CA36965u, 0xBD010652u, 0x3F7EA2C8u, 0xB90B750Au, 0xB88BC478u, 0xBC23469Du,
        0xBC238C30u},
       {0x3FFA330Du, 0x3FB41AD0u, 0x3F9ACB5Du},
       {0x3F9DA6C3u, 0x3F86C125u, 0xBF728FC2u}},
      {0.0f,
       std::bit_cast<float>(0x41AD5449u),
       0.01f,
       {0x3F7A03CEu, 0x3C228FA9u, 0xC0950AEBu, 0x3F7A03CEu, 0xB80B2780u, 0xB78B7BB8u, 0xBBA1EC20u,
        0xBBA33330u},
       {0x412D6EA6u, 0x3EFA8A9Du, 0x3CBD29B6u},
       {0xC1217564u, 0x3BB7FDA2u, 0x3CB01A6Eu}},
      {0.3f,
       std::bit_cast<float>(0x42B38503u),
       0.0125f,
       {0x3F0A2DBEu, 0x3BEFCB4Au, 0xC26BD64Eu, 0x3E152465u, 0xB817E783u, 0xB7AF6250u, 0xBB3417BEu,
        0xBB95BF6Bu},
       {0x40B80F7Fu, 0x3D57241Eu, 0x3A33EFF0u},
       {0xBF09E8AFu, 0x3B33C8F3u, 0x384B8835u}},
      {0.7f,
       3.0f,
       0.05f,
       {0x3F7D5101u, 0x3D3808B6u, 0xBECF09CDu, 0x3F4D01EAu, 0xBA49B967u, 0xB9CF3817u, 0xBCB13BFEu,
        0xBCBED567u},
       {0x3FFD6CAEu, 0x3EEDD6E9u, 0x3E362B70u},
       {0xBF4C4408u, 0x3D43963Fu, 0x3D87EEC0u}},
  };
  const std::vector<float> ddy = varied_record(600);
  ASSERT_EQ(ddy[1], 2.6953125f);
  for (const Case& c : cases) {
    SCOPED_TRACE("h = " + std::to_string(c.h) + ", w = " + std::to_string(c.w) +
                 ", dt = " + std::to_string(c.dt));
    const RespCoefficients k = resp_coefficients(c.h, c.w, c.dt);
    const float got[8] = {k.a11, k.a12, k.a21, k.a22, k.b11, k.b12, k.b21, k.b22};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bits(got[i]), c.coefficients[i]) << "coefficient #" << i;
    const Response r = run_resp(c.h, c.w, c.dt, 600, ddy, 600);
    EXPECT_EQ(bits(r.sa), c.peaks[0]);
    EXPECT_EQ(bits(r.sv), c.peaks[1]);
    EXPECT_EQ(bits(r.sd), c.peaks[2]);
    EXPECT_EQ(bits(r.acc[599]), c.last[0]);
    EXPECT_EQ(bits(r.vel[599]), c.last[1]);
    EXPECT_EQ(bits(r.dis[599]), c.last[2]);
  }
}

// The whole period grid in one fingerprint (FNV-1a over the little-endian bit patterns, in grid
// order), from the same independent model. Rare roundings, such as the exponential of an
// argument rounded to float first, change a handful of the 4000 coefficients and show here.
std::uint64_t fingerprint(std::span<const float> values, std::uint64_t hash) {
  for (float v : values) {
    const std::uint32_t b = bits(v);
    for (int i = 0; i < 4; ++i) {
      hash ^= (b >> (8 * i)) & 0xFFu;
      hash *= 0x100000001B3u;
    }
  }
  return hash;
}
constexpr std::uint64_t kFingerprintStart = 0xCBF29CE484222325u;

TEST(RespGolden, CoefficientsOverThePeriodGrid) {
  struct Case {
    float h, dt;
    std::uint64_t expected;
  };
  for (const Case& c :
       {Case{0.05f, 0.01f, 0x8045CEDCED099883u}, Case{0.02f, 0.005f, 0xFA102F0C31063ED1u},
        Case{0.2f, 0.02f, 0x5A8FAA2012986894u}}) {
    SCOPED_TRACE("h = " + std::to_string(c.h) + ", dt = " + std::to_string(c.dt));
    std::uint64_t hash = kFingerprintStart;
    for (int j = 1; j <= kPeriodCount; ++j) {
      const RespCoefficients k = resp_coefficients(c.h, program_omega(program_period(j)), c.dt);
      const float v[8] = {k.a11, k.a12, k.a21, k.a22, k.b11, k.b12, k.b21, k.b22};
      hash = fingerprint(v, hash);
    }
    EXPECT_EQ(hash, c.expected);
  }
}

TEST(RespGolden, PeaksOverThePeriodGrid) {
  const std::vector<float> ddy = varied_record(300);
  std::vector<float> acc(300), vel(300), dis(300);
  std::uint64_t hash = kFingerprintStart;
  for (int j = 1; j <= kPeriodCount; ++j) {
    float peaks[3];
    resp(0.05f, program_omega(program_period(j)), 0.01f, 300, ddy, acc, vel, dis, 300, peaks[0],
         peaks[1], peaks[2]);
    hash = fingerprint(peaks, hash);
  }
  EXPECT_EQ(hash, 0x0E83D4317919C4B0u);
}

// ---------------------------------------------------------------------------------------------
// Fewer than two samples: no loop pass, peaks exactly +0, sample 1 still written.

TEST(Resp, FewerThanTwoSamplesGivesZeroPeaksAndWritesSampleOne) {
  struct Case {
    std::int32_t nn;
    float ddy1;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{0, 2.5f}, Case{1, 2.5f}, Case{1, -3.0f}}) {
    SCOPED_TRACE("nn = " + std::to_string(c.nn) + ", ddy(1) = " + std::to_string(c.ddy1));
    const float h = 0.05f, w = 10.0f, dt = 0.02f;
    // Sample 2 is large: it must not leak into anything.
    const Response r = run_resp(h, w, dt, c.nn, {c.ddy1, 1000.0f, -1000.0f}, 4);
    EXPECT_EQ(bits(r.sa), 0u);
    EXPECT_EQ(bits(r.sv), 0u);
    EXPECT_EQ(bits(r.sd), 0u);
    const float acc1 = static_cast<float>((double(h) + double(h)) * w * c.ddy1 * dt);
    const float vel1 = static_cast<float>(-(double(c.ddy1) * dt));
    EXPECT_EQ(bits(r.acc[0]), bits(acc1));
    EXPECT_EQ(bits(r.vel[0]), bits(vel1));
    EXPECT_EQ(bits(r.dis[0]), 0u);
    for (std::size_t k = 1; k < 4; ++k) {
      EXPECT_EQ(bits(r.acc[k]), kSentinel);
      EXPECT_EQ(bits(r.vel[k]), kSentinel);
      EXPECT_EQ(bits(r.dis[k]), kSentinel);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The peak rule.

TEST(PeakRule, KeepsOldUnlessNotGreaterOrEqual) {
  struct Case {
    float peak, candidate;
    float expected;
  };
  const Case cases[] = {
      {0.0f, 2.0f, 2.0f},  {2.0f, 1.0f, 2.0f},  {2.0f, -3.0f, 3.0f}, {2.0f, -2.0f, 2.0f},
      {0.0f, -0.0f, 0.0f}, {0.0f, kNaN, kNaN},  {5.0f, kNaN, kNaN},  {kNaN, 1.0f, 1.0f},
      {kNaN, 0.0f, 0.0f},  {kNaN, -kNaN, kNaN}, {1.0f, -kInf, kInf}, {kInf, kNaN, kNaN},
      {kNaN, -kInf, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.peak) + " <- " + std::to_string(c.candidate));
    float peak = c.peak;
    update_peak(peak, c.candidate);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(peak));
      EXPECT_FALSE(std::signbit(peak));  // a magnitude: never a negative not-a-number
    } else {
      EXPECT_EQ(bits(peak), bits(c.expected));
    }
  }
}

TEST(Resp, NotANumberOrInfiniteSampleReachesThePeaks) {
  struct Case {
    const char* name;
    std::vector<float> ddy;
  };
  // A large finite response first, then the bad sample: the peak must still be replaced.
  const Case cases[] = {
      {"NaN last", {0, 50, -50, 50, kNaN}},
      {"NaN first", {kNaN, 0, 0, 0, 0}},
      {"negative NaN", {0, 50, -kNaN, 0, 0}},
      {"infinity", {0, 50, kInf, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response r = run_resp(0.05f, kOmegaNumerator, 0.01f, 5, c.ddy, 5);
    EXPECT_TRUE(std::isnan(r.sa));
    EXPECT_TRUE(std::isnan(r.sv));
    EXPECT_TRUE(std::isnan(r.sd));
    EXPECT_FALSE(std::signbit(r.sa) || std::signbit(r.sv) || std::signbit(r.sd));
  }
}

TEST(Resp, OutsideTheDomainGivesNotANumberPeaks) {
  struct Case {
    const char* name;
    float h, dt;
  };
  for (const Case& c : {Case{"critical damping", 1.0f, 0.01f}, Case{"h > 1", 1.5f, 0.01f},
                        Case{"dt = 0", 0.05f, 0.0f}}) {
    SCOPED_TRACE(c.name);
    const Response r = run_resp(c.h, kOmegaNumerator, c.dt, 4, {0.5f, 1, -1, 2}, 4);
    EXPECT_TRUE(std::isnan(r.sa) || std::isinf(r.sa));
    EXPECT_TRUE(std::isnan(r.sv) || std::isinf(r.sv));
    EXPECT_TRUE(std::isnan(r.sd) || std::isinf(r.sd));
  }
}

// ---------------------------------------------------------------------------------------------
// Physical behaviour.

TEST(Resp, UndampedFreeVibrationKeepsItsAmplitude) {
  const float w = kOmegaNumerator, dt = 0.01f;
  const RespCoefficients c = resp_coefficients(0.0f, w, dt);
  EXPECT_EQ(bits(c.hw), 0u);
  EXPECT_EQ(c.e, 1.0f);
  EXPECT_EQ(bits(c.wd), bits(w));
  EXPECT_EQ(bits(c.a11), bits(c.cwdt));
  EXPECT_EQ(bits(c.a22), bits(c.cwdt));

  // Twenty cycles of free vibration after a pulse at sample 1.
  const std::int32_t nn = 2000;
  std::vector<float> ddy(nn, 0.0f);
  ddy[0] = 1.0f;
  auto amplitude = [](const std::vector<float>& v, int from, int to) {
    float peak = 0;
    for (int k = from; k < to; ++k) peak = std::max(peak, std::fabs(v[k]));
    return peak;
  };
  const Response undamped = run_resp(0.0f, w, dt, nn, ddy, nn);
  const float early = amplitude(undamped.dis, 1, 1000);
  const float late = amplitude(undamped.dis, 1000, nn);
  EXPECT_GT(early, 0.0f);
  EXPECT_NEAR(late / early, 1.0, 1e-4);
  // The energy of the free vibration stays put from step to step.
  const double w2 = double(w) * w;
  const double e0 =
      w2 * undamped.dis[1] * undamped.dis[1] + double(undamped.vel[1]) * undamped.vel[1];
  for (int k = 2; k < nn; ++k) {
    const double ek =
        w2 * undamped.dis[k] * undamped.dis[k] + double(undamped.vel[k]) * undamped.vel[k];
    ASSERT_NEAR(ek / e0, 1.0, 1e-4) << "sample " << k + 1;
  }
  // With damping the same motion dies away: exp(-0.05 * 2 pi * 10) over ten cycles.
  const Response damped = run_resp(0.05f, w, dt, nn, ddy, nn);
  EXPECT_NEAR(amplitude(damped.dis, 1000, nn) / amplitude(damped.dis, 1, 1000),
              std::exp(-0.05 * 2 * M_PI * 10), 0.01);
}

TEST(Resp, ConstantRecordSettlesWithOvershoot) {
  const float c = 2.0f, h = 0.05f, w = kOmegaNumerator, dt = 0.01f;
  const std::int32_t nn = 4000;  // forty periods: the transient has died down by 1e-5
  const Response r = run_resp(h, w, dt, nn, std::vector<float>(nn, c), nn);
  const double w2 = double(w) * w;
  const double settled = -c / w2;
  EXPECT_NEAR(r.dis[nn - 1], settled, std::fabs(settled) * 1e-3);
  EXPECT_NEAR(r.acc[nn - 1], c, c * 1e-3);
  // A suddenly applied constant load overshoots by exp(-pi h / sqrt(1 - h^2)) of the static
  // value (0.854 for h = 0.05).
  const double overshoot = 1.0 + std::exp(-M_PI * h / std::sqrt(1.0 - double(h) * h));
  EXPECT_NEAR(r.sd, overshoot * std::fabs(settled), std::fabs(settled) * 0.02);
  EXPECT_NEAR(r.sa, overshoot * c, c * 0.02);
  EXPECT_GT(r.sd, std::fabs(settled) * 1.5);
  EXPECT_GT(r.sa, c * 1.5);
}

}  // namespace
}  // namespace engine
