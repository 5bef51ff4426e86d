// The companions' one orchestration: its blocks change no value (the engine's own results over
// every period at once), the stop hook ends the work after a block, and a request the engine
// cannot take comes back as a problem with nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "companion/computation.h"
#include "engine/rotd.h"
#include "engine/spectrum_sweep.h"
#include "engine/worker_threads.h"

namespace {

std::vector<double> motion(std::size_t samples, double phase) {
  std::vector<double> a(samples);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = std::sin(0.013 * k + phase) * std::cos(0.0007 * k);
  return a;
}

std::vector<double> periods(std::size_t count) {
  std::vector<double> t(count);
  for (std::size_t i = 0; i < count; ++i) t[i] = 0.02 + 0.01 * i;
  return t;
}

// A double RotD of many periods runs in several blocks (its per-angle peaks fill 64 MB at
// 23 000 periods), each screened; every value is the engine's reference of one call over all
// the periods, its angles folded over every sample.
TEST(CompanionComputation, BlocksOfPeriodsChangeNoValue) {
  const std::vector<double> a1 = motion(300, 0), a2 = motion(300, 1), t = periods(60000);
  const std::vector<double> percentiles{0, 50, 100};
  std::vector<double> psa(percentiles.size() * t.size());
  ASSERT_TRUE(companion::rotd_spectra<double>(
      {{a1, 1, a1.size()}, {a2, 1, a2.size()}, a1.size(), 0.01, 0.05, t, percentiles,
       engine::kRotdAngles, false},
      {psa, {}}));
  const engine::Record<double> record{0.01, 300, {a1, a2, {}}};
  std::vector<double> whole(psa.size());
  engine::RotdOptions every_sample;
  every_sample.every_sample = true;
  ASSERT_EQ(engine::rotd_spectra<double>(0.05, record, t, percentiles, whole, {}, every_sample),
            engine::RotdStatus::ok);
  EXPECT_EQ(psa, whole);

  const std::vector<double> dampings{0.02, 0.05};
  const std::size_t size = dampings.size() * t.size();
  std::vector<double> sa(size), sv(size), sd(size), pa(size), pv(size);
  ASSERT_TRUE(companion::response_spectra<double>({{a1, 1, a1.size()}, 0.01, dampings, t},
                                                  {sa, sv, sd, pa, pv}));
  for (std::size_t k = 0; k < dampings.size(); ++k) {
    const std::vector<engine::SpectrumRow<double>> rows = engine::sweep_spectra<double>(
        dampings[k], engine::Record<double>{0.01, 300, {a1, {}, {}}}, t);
    for (std::size_t i = 0; i < t.size(); ++i) {
      ASSERT_EQ(sd[k * t.size() + i], rows[i].sd[0]) << k << " " << i;
      ASSERT_EQ(pa[k * t.size() + i], engine::pseudo_spectral_acceleration(t[i], rows[i].sd[0]));
    }
  }
}

// The hook is asked after each block on the calling thread; true ends the work there.
TEST(CompanionComputation, TheStopHookEndsTheWorkAfterABlock) {
  // Blocks of about kBlockSampleSteps a thread: 100 periods a thread of 10^6 samples.
  const std::vector<double> a = motion(1000000, 0);
  const std::vector<double> t =
      periods(static_cast<std::size_t>(engine::available_processors()) * 400);
  const std::vector<double> dampings{0.05};
  std::vector<double> sa(t.size(), -1), sv(t.size()), sd(t.size()), pa(t.size()), pv(t.size());
  int asked = 0;
  const base::Status stopped = companion::response_spectra<double>(
      {{a, 1, a.size()}, 0.01, dampings, t}, {sa, sv, sd, pa, pv}, [&] { return ++asked == 1; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.problem().message, companion::kStopped);
  EXPECT_EQ(asked, 1);
  EXPECT_GT(sa.front(), 0) << "the first block is done";
  EXPECT_EQ(sa.back(), -1) << "no block after the stop";

  std::vector<measures::IntensityMeasures> values(1);
  asked = 0;
  EXPECT_TRUE(companion::intensity_measures({{a, 1, a.size()}, 0.01, 0}, values, [&] {
    return ++asked > 1;
  }));
  EXPECT_EQ(asked, 1) << "one block, asked once";
}

// Requests the engine cannot take: a problem each, nothing written.
TEST(CompanionComputation, ARequestTheEngineCannotTakeIsAProblem) {
  const std::vector<double> a = motion(100, 0), t = periods(3);
  struct Case {
    const char* what;
    std::vector<double> percentiles;
    int angles;
    std::size_t samples;
    std::size_t psa_size;
  };
  for (const Case& c : std::vector<Case>{{"a percentile above 100", {50, 101}, 180, 100, 6},
                                         {"a percentile not a number", {NAN}, 180, 100, 3},
                                         {"no angle", {50}, 0, 100, 3},
                                         {"more samples than a component has", {50}, 180, 101, 3},
                                         {"an output of the wrong size", {50}, 180, 100, 4}}) {
    SCOPED_TRACE(c.what);
    std::vector<double> psa(c.psa_size, -1);
    const base::Status status = companion::rotd_spectra<double>(
        {{a, 1, a.size()}, {a, 1, a.size()}, c.samples, 0.01, 0.05, t, c.percentiles, c.angles,
         false},
        {psa, {}});
    EXPECT_FALSE(status);
    EXPECT_EQ(psa, std::vector<double>(c.psa_size, -1));
  }
}

}  // namespace
