// The screened path of RotD against the reference that folds every sample: the same bits, in
// the program's numerics and in double (with and without oversampling), over orbits built to be
// awkward (no motion, a line, a circle, a spiral, polarised motion, one sample, components of
// other lengths, values that are not numbers) and over every shared record at the program's 500
// periods; and the screen's ellipse against the fold it spares, on points placed at its edge.
#include "engine/rotd_screen.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/double_response.h"
#include "engine/rotd.h"

namespace {

constexpr int kAngles = engine::kRotdAngles;

// Coordinates stay in double for both numerics. A float run rounds them through as_real first, so
// a stored value can be a float's value held exactly in a double.
struct Point {
  double x = 0, y = 0;
};

// The angle lanes as the kernels hold them: lane j carries angle j and its mirror N - j.
template <class Real>
struct Lanes {
  // With 180 angles this is 91 lanes, 0 to 90. Lane 30 also serves angle 150, so the forward and
  // mirror values together cover the half turn.
  int lanes = kAngles / 2 + 1;
  std::vector<double> cos, sin;
  Lanes() {
    for (int j = 0; j < lanes; ++j) {
      // The float directions are rounded to float before they are widened. Computing them in
      // double here would give other products than float directions do, and a comparison to the
      // last bit would mean nothing.
      if constexpr (std::is_same_v<Real, float>) {
        cos.push_back(engine::rotd_direction<float>(kAngles, j).cos);
        sin.push_back(engine::rotd_direction<float>(kAngles, j).sin);
      } else {
        cos.push_back(engine::rotd_direction<double>(kAngles, j).cos);
        sin.push_back(engine::rotd_direction<double>(kAngles, j).sin);
      }
    }
  }
  // The kernels' rotated values of a point, forward lanes then mirror lanes: in the program's
  // numerics float coordinates, the products exact in double and the sum rounded once; in double
  // each product rounded too.
  void values(const Point& p, std::vector<double>& forward, std::vector<double>& mirror) const {
    // Both outputs are reset on each call, so callers can reuse their buffers, and a lane without
    // a mirror reads as 0, which can never raise a peak.
    forward.assign(lanes, 0.0);
    mirror.assign(lanes, 0.0);
    for (int j = 0; j < lanes; ++j) {
      // Two floats have 24-bit significands, so their product needs at most 48 bits and fits a
      // double's 53 exactly. With double inputs this line rounds.
      const double u = cos[j] * p.x;
      const double v = sin[j] * p.y;
      forward[j] = std::fabs(u + v);
      // Angle N - j has cosine -cos[j] and the same sine, hence v - u. Lane 0 is left out because
      // its mirror at 180 degrees repeats angle 0, and lane 90 because it is its own mirror.
      if (j > 0 && j < kAngles - j) mirror[j] = std::fabs(v - u);
    }
  }
};

template <class Real>
Point as_real(Point p) {
  return {static_cast<Real>(p.x), static_cast<Real>(p.y)};
}

// Peaks of an orbit, then points at the fitted ellipse's edge (just inside and just outside, in
// every direction) and scattered about: every point the ellipse passes as inside must leave
// every peak as it is.
template <class Real>
void expect_screen_spares_only_points_that_raise_nothing(const std::vector<Point>& orbit) {
  const Lanes<Real> lanes;
  std::vector<double> forward(lanes.lanes, 0.0), mirror(lanes.lanes, 0.0), f, m;
  for (const Point& raw : orbit) {
    lanes.values(as_real<Real>(raw), f, m);
    for (int j = 0; j < lanes.lanes; ++j) {
      // Peaks start at 0 and the values are magnitudes, so this is the plain fold over every point
      // of the orbit, and it is what the ellipse is fitted to and judged by.
      forward[j] = std::max(forward[j], f[j]);
      mirror[j] = std::max(mirror[j], m[j]);
    }
  }
  const engine::rotd_screen::Ellipse e = engine::rotd_screen::fit_ellipse<Real>(
      lanes.cos.data(), lanes.sin.data(), lanes.lanes, kAngles, forward.data(), mirror.data());
  // A t of 0 means no ellipse was fitted. Going on would put every edge probe at the origin and
  // test nothing, so the helper returns here.
  ASSERT_GT(e.t, 0) << "no ellipse fitted";
  // b2 multiplies x * y once, so it holds the whole cross term, not half of it. A point counts as
  // inside when this form is below e.t.
  auto q = [&](const Point& p) {
    return (e.a * p.x) * p.x + (e.b2 * p.x) * p.y + (e.d * p.y) * p.y;
  };
  std::vector<Point> probes;
  // The fixed seed gives the same scattered probes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  // The largest coordinate of the orbit sets the size of the square the scattered probes fill, so
  // they suit an orbit of size 1e-30 as well as one of size 1.
  double scale = 0;
  for (const Point& p : orbit) scale = std::max({scale, std::fabs(p.x), std::fabs(p.y)});
  for (int k = 0; k < 20000; ++k) {
    const double a = 2 * std::numbers::pi * k / 20000;
    const Point direction{std::cos(a), std::sin(a)};
    // The form grows with the square of the distance, so this is the distance at which it equals
    // t. With a = d = 1, b2 = 0 and t = 4, the edge is at 2 in every direction.
    const double edge = std::sqrt(e.t / q(direction));
    // Rounding to float mostly merges the four closest factors into one point, while 1 - 2^-20
    // lies about 8 to 16 float steps inside. In double the factors next to 1 try the last bits of
    // the comparison.
    for (const double f : {1 - 0x1p-20, 1 - 0x1p-45, 1 - 0x1p-52, 1.0, 1 + 0x1p-52}) {
      probes.push_back({direction.x * edge * f, direction.y * edge * f});
    }
    probes.push_back({unit(random) * scale, unit(random) * scale});
  }
  int spared = 0;
  for (const Point& raw : probes) {
    // The probe is rounded before it is tested against the ellipse, because rounding can carry it
    // across the edge. It is judged on the side where it lands.
    const Point p = as_real<Real>(raw);
    // Written as a negated less-than, so a point exactly on the edge, or one whose form is not a
    // number, is not counted as spared.
    if (!(q(p) < e.t)) continue;
    ++spared;
    lanes.values(p, f, m);
    for (int j = 0; j < lanes.lanes; ++j) {
      // Equality is allowed, since folding a value equal to the peak leaves the peak unchanged.
      // One unit in the last place above it fails.
      ASSERT_LE(f[j], forward[j]) << "lane " << j << " at (" << p.x << ", " << p.y << ")";
      ASSERT_LE(m[j], mirror[j]) << "mirror lane " << j;
    }
  }
  // There are 120000 probes, six for each direction. Without this floor an ellipse that passed no
  // point at all would satisfy the loop above.
  EXPECT_GT(spared, 20000) << "the ellipse spares almost nothing";
}

// Nine turns of an ellipse with radii rx and ry, rotated by turn radians. The size grows linearly
// from 1 to nearly 1 + growth, so a growth of 3 ends just short of four times the start.
std::vector<Point> ellipse_orbit(int n, double rx, double ry, double turn, double growth) {
  std::vector<Point> points;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * 9 * k / n;
    const double r = 1 + growth * k / n;
    const Point p{r * rx * std::cos(a), r * ry * std::sin(a)};
    points.push_back(
        {p.x * std::cos(turn) - p.y * std::sin(turn), p.x * std::sin(turn) + p.y * std::cos(turn)});
  }
  return points;
}

TEST(RotdScreen, TheEllipseSparesOnlyPointsThatRaiseNoPeak) {
  // Each orbit spans two directions, so no angle's peak is 0 and a fit can exist; a straight line
  // could not be used here. The tiny values are ordinary floats, but their squares, near 1e-59,
  // can be held in double and not in float.
  const struct {
    const char* name;
    std::vector<Point> orbit;
  } orbits[] = {
      {"a circle", ellipse_orbit(5000, 1, 1, 0, 0)},
      {"a spiral", ellipse_orbit(20000, 1, 1, 0, 3)},
      {"an ellipse turned", ellipse_orbit(8000, 2.5, 0.7, 0.3, 0)},
      {"a flat ellipse", ellipse_orbit(8000, 1, 1e-3, 1.1, 0.5)},
      {"tiny values", ellipse_orbit(4000, 3e-30, 1e-30, 2.0, 1)},
      {"a square's corners", {{1, 1}, {-1, 1}, {1e-3, 1}, {1, -0.999}}},
  };
  for (const auto& o : orbits) {
    SCOPED_TRACE(o.name);
    expect_screen_spares_only_points_that_raise_nothing<float>(o.orbit);
    expect_screen_spares_only_points_that_raise_nothing<double>(o.orbit);
  }
}

TEST(RotdScreen, NoEllipseWhileAPeakIsZeroOrNotANumber) {
  const Lanes<double> lanes;
  for (const double bad :
       {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::vector<double> forward(lanes.lanes, 1.0), mirror(lanes.lanes, 1.0);
    // A single unusable lane among peaks of 1 must be enough to refuse the fit, since the ellipse
    // has to hold for every angle at once.
    forward[17] = bad;
    const engine::rotd_screen::Ellipse e = engine::rotd_screen::fit_ellipse<double>(
        lanes.cos.data(), lanes.sin.data(), lanes.lanes, kAngles, forward.data(), mirror.data());
    EXPECT_EQ(e.t, 0) << bad;
  }
}

// RotD through the engine, screened against every sample.

struct Pair {
  std::vector<double> a1, a2;
  // The sample count is kept apart from the vectors' lengths, so a test can ask for fewer samples
  // than the components hold.
  std::int64_t nn = 0;
  double dt = 0.01;
};

Pair generated(const char* kind) {
  Pair p;
  const std::string k = kind;
  const int n = 3000;
  p.nn = n;
  for (int m = 0; m < n; ++m) {
    const double t = 0.01 * m;
    // The envelope rises linearly over 5 s, holds until 15 s, then falls by a factor e every 5 s:
    // at 20 s it is about 0.37.
    const double env = std::min(t / 5, 1.0) * std::exp(-std::max(t - 15, 0.0) / 5);
    const double u =
        env * (std::sin(7.1 * t) + 0.4 * std::sin(2.3 * t + 1) + 0.2 * std::sin(31 * t));
    const double v = env * (std::cos(5.3 * t) + 0.5 * std::sin(1.7 * t) - 0.3 * std::cos(23 * t));
    if (k == "zeros") {
      p.a1.push_back(0);
      p.a2.push_back(0);
    } else if (k == "line") {
      p.a1.push_back(u);
      p.a2.push_back(0.5 * u);
    } else if (k == "polarised") {
      p.a1.push_back(u);
      // The small term gives the line a width of about 1e-7. Near the largest values that is
      // around half a float step, so float mostly rounds it away while double keeps it.
      p.a2.push_back(-2 * u + 1e-7 * v);
    } else if (k == "circle") {
      p.a1.push_back(std::sin(3 * t));
      p.a2.push_back(std::cos(3 * t));
    } else if (k == "spiral") {
      p.a1.push_back(t * std::sin(3 * t));
      p.a2.push_back(t * std::cos(3 * t));
    } else {
      // Any kind not named above lands here, "broadband" among them, so a misspelt kind would
      // quietly run this case.
      p.a1.push_back(u);
      p.a2.push_back(v);
    }
  }
  return p;
}

std::vector<double> some_periods(double dt) {
  std::vector<double> periods;
  // The first four follow the time step, from half of it to nine times it (0.005 to 0.09 s at 0.01
  // s), so periods shorter than the sampling are covered too.
  for (const double t : {0.5 * dt, dt, 2.5 * dt, 9 * dt, 0.1, 0.2, 0.33, 0.5, 0.75, 1.0, 1.5, 2.0,
                         3.0, 5.0, 7.0, 10.0, 20.0}) {
    periods.push_back(t);
  }
  return periods;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  // Comparing bytes lets a not-a-number match itself, which == would not, and tells -0 from 0. The
  // sizes are compared first, so memcmp stays within both vectors.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Program numerics: per-angle peaks of sd and sa, screened against every sample.
void expect_program_screened_exact(const Pair& p, std::span<const double> periods_d,
                                   std::span<const float> a1f, std::span<const float> a2f,
                                   std::int32_t nn) {
  std::vector<float> periods(periods_d.begin(), periods_d.end());
  const engine::Record<float> record{static_cast<float>(p.dt), nn, {a1f, a2f, {}}};
  std::vector<float> sd[2], sa[2];
  // Index 0 holds the screened run and index 1 the reference. every_sample is the one option that
  // differs, so a difference in bits comes from the screening.
  for (int reference = 0; reference < 2; ++reference) {
    engine::RotdOptions options;
    options.every_sample = reference == 1;
    options.threads = 2;
    // One row of kAngles peaks per period; the engine writes into the spans it is given, so the
    // sizes must be set before the call.
    sd[reference].resize(periods.size() * kAngles);
    sa[reference].resize(periods.size() * kAngles);
    ASSERT_EQ(
        engine::RotdStatus::ok,
        engine::rotd_peaks<float>(0.05f, record, periods, sd[reference], sa[reference], options));
  }
  EXPECT_TRUE(same_bits(sd[0], sd[1])) << "sd, program numerics";
  EXPECT_TRUE(same_bits(sa[0], sa[1])) << "sa, program numerics";
}

void expect_double_screened_exact(const Pair& p, std::span<const double> periods,
                                  std::span<const double> a1, std::span<const double> a2,
                                  std::int64_t nn, engine::Oversampling oversampling) {
  const engine::Record<double> record{p.dt, nn, {a1, a2, {}}};
  std::vector<double> sd[2], sa[2];
  for (int reference = 0; reference < 2; ++reference) {
    engine::RotdOptions options;
    options.every_sample = reference == 1;
    options.threads = 2;
    // Both runs get the same oversampling, so the reference is folded from the same kind of
    // response as the screened run.
    options.oversampling = oversampling;
    sd[reference].resize(periods.size() * kAngles);
    sa[reference].resize(periods.size() * kAngles);
    ASSERT_EQ(
        engine::RotdStatus::ok,
        engine::rotd_peaks<double>(0.05, record, periods, sd[reference], sa[reference], options));
  }
  const bool oversampled = oversampling == engine::Oversampling::automatic;
  EXPECT_TRUE(same_bits(sd[0], sd[1])) << "sd, double, oversampled " << oversampled;
  EXPECT_TRUE(same_bits(sa[0], sa[1])) << "sa, double, oversampled " << oversampled;
}

void expect_screened_exact(const Pair& p, std::span<const double> periods, std::int64_t nn,
                           bool second_present = true) {
  // The float copies are owned here because the helpers take spans, so they must live until the
  // calls below return.
  const std::vector<float> a1f(p.a1.begin(), p.a1.end()), a2f(p.a2.begin(), p.a2.end());
  const std::span<const float> second_f =
      second_present ? std::span<const float>(a2f) : std::span<const float>();
  const std::span<const double> second =
      second_present ? std::span<const double>(p.a2) : std::span<const double>();
  expect_program_screened_exact(p, periods, a1f, second_f, static_cast<std::int32_t>(nn));
  // With the program's numerics above, each call makes three comparisons, or six engine runs.
  for (const auto o : {engine::Oversampling::none, engine::Oversampling::automatic}) {
    expect_double_screened_exact(p, periods, p.a1, second, nn, o);
  }
}

TEST(RotdScreened, SameBitsAsEverySampleOnAwkwardOrbits) {
  for (const char* kind : {"zeros", "line", "polarised", "circle", "spiral", "broadband"}) {
    SCOPED_TRACE(kind);
    const Pair p = generated(kind);
    expect_screened_exact(p, some_periods(p.dt), p.nn);
  }
}

TEST(RotdScreened, SameBitsForShortRecordsAndComponentsOfOtherLengths) {
  Pair p = generated("broadband");
  const std::vector<double> periods = some_periods(p.dt);
  for (const std::int64_t nn : {0, 1, 2, 3, 700}) {
    SCOPED_TRACE("nn = " + std::to_string(nn));
    expect_screened_exact(p, periods, nn);  // components longer than nn: the rest is not read
  }
  SCOPED_TRACE("second component absent");
  expect_screened_exact(p, periods, p.nn, false);
}

TEST(RotdScreened, NotANumberAndInfinityTakeTheReferencePath) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Pair p = generated("broadband");
    // The bad value comes at 12.34 s, after more than a thousand finite samples, so peaks are
    // already established when it arrives. The results must then agree even in the bits of any
    // not-a-number.
    p.a2[1234] = bad;
    expect_screened_exact(p, some_periods(p.dt), p.nn);
  }
}

// The shared records: t,a1,a2,a3 lines after a header.
bool read_pair(const std::filesystem::path& path, Pair& pair) {
  std::ifstream in(path);
  std::string line;
  // Drops the header. A file that cannot be opened or is empty fails here as well.
  if (!std::getline(in, line)) return false;
  std::vector<double> t;
  while (std::getline(in, line)) {
    double v[4];
    const char* at = line.data();
    const char* end = line.data() + line.size();
    // All four fields must parse, though the last is not used. A short or blank line leaves
    // nothing to read and rejects the whole file.
    for (int i = 0; i < 4; ++i) {
      const auto r = std::from_chars(at, end, v[i]);
      if (r.ec != std::errc()) return false;
      // Steps over one separator, whatever character it is, but never past the end of the line.
      at = r.ptr + (r.ptr < end ? 1 : 0);
    }
    t.push_back(v[0]);
    pair.a1.push_back(v[1]);
    pair.a2.push_back(v[2]);
  }
  if (t.size() < 2) return false;
  // The step is taken from the first two times alone; later times are not checked against it.
  pair.dt = t[1] - t[0];
  pair.nn = static_cast<std::int64_t>(pair.a1.size());
  return true;
}

TEST(RotdScreened, SameBitsOnEverySharedRecordAtTheProgramsPeriods) {
  const std::filesystem::path folder = "/work/shared/data";
  if (!std::filesystem::exists(folder))
    GTEST_SKIP() << "the shared records are not on this machine";
  std::vector<double> periods;
  for (int j = 1; j <= engine::kPeriodCount; ++j) periods.push_back(engine::program_period(j));
  int records = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".csv") continue;
    SCOPED_TRACE(entry.path().string());
    // A new Pair for each file, because read_pair appends to the vectors without clearing them.
    Pair p;
    ASSERT_TRUE(read_pair(entry.path(), p));
    expect_screened_exact(p, periods, p.nn);
    ++records;
  }
  // A missing folder skips the test, but a folder without any .csv file fails it, so the test
  // cannot pass having compared nothing.
  EXPECT_GT(records, 0);
}

}  // namespace
