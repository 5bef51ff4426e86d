// The orbit-hull path of RotD against the reference that folds every sample: the same bits, in
// the program's numerics and in double (with and without oversampling), over orbits built to be
// awkward (a point, lines, circles, spirals, polarised motion, points an ulp inside an edge, one
// sample, components of other lengths, values that are not numbers) and over every shared record
// at the program's 500 periods; and the filter itself against a model of the fold.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "engine/orbit_hull.h"
#include "engine/rotd.h"
#include "engine/rotd_double.h"

namespace {

using engine::orbit_hull::OrbitFilter;
using engine::orbit_hull::Point;

constexpr int kAngles = engine::kRotdAngles;

// The kernels' rotated value of a point: in the program's numerics float directions and
// coordinates, the products exact in double and their sum rounded once; in double every product
// and the sum rounded. Directions past 90 degrees are {-cos, sin}, the same double as the
// kernels' mirror lanes form.
template <class Real>
std::vector<double> fold_model(std::span<const Point> points) {
  std::vector<double> peaks(kAngles, 0.0);
  for (int k = 0; k < kAngles; ++k) {
    double c, s;
    if constexpr (std::is_same_v<Real, float>) {
      const engine::RotdDirection d = engine::rotd_direction(kAngles, k);
      c = d.cos;
      s = d.sin;
    } else {
      const engine::RotdDirectionDouble d = engine::rotd_direction_double(kAngles, k);
      c = d.cos;
      s = d.sin;
    }
    for (const Point& p : points) {
      const double v = std::fabs(c * p.x + s * p.y);
      if (!(peaks[k] > v)) peaks[k] = v;
    }
  }
  return peaks;
}

template <class Real>
std::vector<Point> as_real(std::vector<Point> points) {
  for (Point& p : points) p = {static_cast<Real>(p.x), static_cast<Real>(p.y)};
  return points;
}

struct Orbit {
  const char* name;
  std::vector<Point> points;
  // An orbit on a line, or one with more points on its boundary than the filter keeps.
  bool filter_may_fail;
  bool mostly_inside = false;  // the filter must drop most points
};

std::vector<Point> circle(int n, double radius, double turns, double growth) {
  std::vector<Point> points;
  for (int k = 0; k < n; ++k) {
    const double a = 2 * std::numbers::pi * turns * k / n;
    const double r = radius * (1 + growth * k / n);
    points.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return points;
}

// A regular polygon and, on each of its edges, points at the edge and a few ulps either side of
// it, and points a hair inside the vertices: where rounding could let an interior point win.
std::vector<Point> near_degenerate(int sides) {
  std::vector<Point> points;
  for (int i = 0; i < sides; ++i) {
    const double a0 = 2 * std::numbers::pi * i / sides;
    const double a1 = 2 * std::numbers::pi * (i + 1) / sides;
    const Point v0{std::cos(a0), std::sin(a0)};
    const Point v1{std::cos(a1), std::sin(a1)};
    points.push_back(v0);
    for (const double f : {0.25, 0.5, 0.75}) {
      const Point on{v0.x + f * (v1.x - v0.x), v0.y + f * (v1.y - v0.y)};
      for (const double scale : {1.0, 1 + 0x1p-52, 1 - 0x1p-53, 1 - 0x1p-50, 1 - 0x1p-30}) {
        points.push_back({on.x * scale, on.y * scale});
      }
    }
    for (const double scale : {1 - 0x1p-53, 1 - 0x1p-40, 1 - 0x1p-27, 1 - 0x1p-24}) {
      points.push_back({v0.x * scale, v0.y * scale});
    }
  }
  return points;
}

std::vector<Orbit> awkward_orbits() {
  std::vector<Orbit> orbits;
  orbits.push_back({"empty", {}, false});
  orbits.push_back({"one point", {{0.3, -0.7}}, false});
  orbits.push_back({"the origin repeated", std::vector<Point>(500, Point{0, 0}), true});
  std::vector<Point> line, axis, polarised;
  for (int k = 0; k < 6000; ++k) {
    const double u = std::sin(0.01 * k) * (1 + 0.001 * k);
    line.push_back({u, 0.4 * u});
    axis.push_back({u, 0});
    polarised.push_back({u, 0.4 * u + 1e-9 * std::cos(0.37 * k)});
  }
  orbits.push_back({"a line", line, true});
  orbits.push_back({"a line on an axis", axis, true});
  orbits.push_back({"polarised", polarised, true});
  orbits.push_back({"a circle", circle(3000, 1.0, 7, 0), false});
  orbits.push_back({"a circle of every point on it", circle(9000, 1.0, 1, 0), true});
  orbits.push_back({"a spiral", circle(20000, 1.0, 40, 3), false, true});
  orbits.push_back({"a flat ellipse",
                    [] {
                      std::vector<Point> p = circle(8000, 1.0, 11, 0.5);
                      for (Point& q : p) q.y *= 1e-3;
                      return p;
                    }(),
                    false, true});
  orbits.push_back(
      {"a square's edges",
       [] {
         std::vector<Point> p;
         for (int k = 0; k <= 400; ++k) {
           const double u = -1 + k / 200.0;
           for (const Point& q : {Point{u, 1}, Point{u, -1}, Point{1, u}, Point{-1, u}}) {
             p.push_back(q);
           }
         }
         return p;
       }(),
       false});
  orbits.push_back({"near-degenerate polygon", near_degenerate(7), false});
  orbits.push_back({"near-degenerate many-sided", near_degenerate(90), false});
  return orbits;
}

// The filter's candidates fold to the bits of all points, in both numerics; when it gives up
// the caller folds everything, which only orbits on a line may ask for.
template <class Real>
void expect_filter_exact(const Orbit& orbit) {
  const std::vector<Point> points = as_real<Real>(orbit.points);
  OrbitFilter filter;
  filter.clear();
  for (const Point& p : points) filter.add(p.x, p.y);
  const std::span<const Point> kept = filter.finish();
  if (filter.failed()) {
    EXPECT_TRUE(orbit.filter_may_fail) << "the filter gave up";
    return;
  }
  const std::vector<double> all = fold_model<Real>(points);
  const std::vector<double> some = fold_model<Real>(kept);
  double smallest = all[0], largest_sum = 0;
  for (double v : all) smallest = std::min(smallest, v);
  for (const Point& p : kept) largest_sum = std::max(largest_sum, std::fabs(p.x) + std::fabs(p.y));
  if (!engine::orbit_hull::hull_fold_exact<Real>(smallest, largest_sum)) {
    EXPECT_TRUE(orbit.filter_may_fail) << "the margin did not cover the rounding";
    return;
  }
  ASSERT_EQ(0, std::memcmp(all.data(), some.data(), all.size() * sizeof(double)));
  if (orbit.mostly_inside) {
    EXPECT_LT(kept.size(), points.size() / 4) << "the filter kept most points";
  }
}

TEST(OrbitFilter, CandidatesFoldToTheBitsOfEveryPoint) {
  for (const Orbit& orbit : awkward_orbits()) {
    SCOPED_TRACE(orbit.name);
    expect_filter_exact<float>(orbit);
    expect_filter_exact<double>(orbit);
  }
}

TEST(OrbitFilter, NotANumberOrHugeValuesMakeItGiveUp) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    OrbitFilter filter;
    filter.clear();
    for (const Point& p : circle(300, 1.0, 2, 0)) filter.add(p.x, p.y);
    filter.add(bad, 0.5);
    filter.finish();
    EXPECT_TRUE(filter.failed()) << bad;
  }
}

// ---- RotD through the engine, hull against every sample ----

struct Pair {
  std::vector<double> a1, a2;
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
      p.a2.push_back(-2 * u + 1e-7 * v);
    } else if (k == "circle") {
      p.a1.push_back(std::sin(3 * t));
      p.a2.push_back(std::cos(3 * t));
    } else if (k == "spiral") {
      p.a1.push_back(t * std::sin(3 * t));
      p.a2.push_back(t * std::cos(3 * t));
    } else {
      p.a1.push_back(u);
      p.a2.push_back(v);
    }
  }
  return p;
}

std::vector<double> some_periods(double dt) {
  std::vector<double> periods;
  for (const double t : {0.5 * dt, dt, 2.5 * dt, 9 * dt, 0.1, 0.2, 0.33, 0.5, 0.75, 1.0, 1.5, 2.0,
                         3.0, 5.0, 7.0, 10.0, 20.0}) {
    periods.push_back(t);
  }
  return periods;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// Program numerics: per-angle peaks of sd and sa, hull against every sample.
void expect_program_hull_exact(const Pair& p, std::span<const double> periods_d,
                               std::span<const float> a1f, std::span<const float> a2f,
                               std::int32_t nn) {
  std::vector<float> periods(periods_d.begin(), periods_d.end());
  const engine::Record record{static_cast<float>(p.dt), nn, {a1f, a2f, {}}};
  std::vector<float> sd[2], sa[2];
  for (int reference = 0; reference < 2; ++reference) {
    engine::RotdOptions options;
    options.every_sample = reference == 1;
    options.threads = 2;
    sd[reference].resize(periods.size() * kAngles);
    sa[reference].resize(periods.size() * kAngles);
    ASSERT_EQ(engine::RotdStatus::ok,
              engine::rotd_peaks(0.05f, record, periods, sd[reference], sa[reference], options));
  }
  EXPECT_TRUE(same_bits(sd[0], sd[1])) << "sd, program numerics";
  EXPECT_TRUE(same_bits(sa[0], sa[1])) << "sa, program numerics";
}

void expect_double_hull_exact(const Pair& p, std::span<const double> periods,
                              std::span<const double> a1, std::span<const double> a2,
                              std::int64_t nn, engine::Oversampling oversampling) {
  const engine::DoubleRecord record{p.dt, nn, {a1, a2, {}}};
  std::vector<double> sd[2], sa[2];
  for (int reference = 0; reference < 2; ++reference) {
    engine::RotdDoubleOptions options;
    options.every_sample = reference == 1;
    options.threads = 2;
    options.oversampling = oversampling;
    sd[reference].resize(periods.size() * kAngles);
    sa[reference].resize(periods.size() * kAngles);
    ASSERT_EQ(
        engine::RotdStatus::ok,
        engine::rotd_peaks_double(0.05, record, periods, sd[reference], sa[reference], options));
  }
  const bool oversampled = oversampling == engine::Oversampling::automatic;
  EXPECT_TRUE(same_bits(sd[0], sd[1])) << "sd, double, oversampled " << oversampled;
  EXPECT_TRUE(same_bits(sa[0], sa[1])) << "sa, double, oversampled " << oversampled;
}

void expect_hull_exact(const Pair& p, std::span<const double> periods, std::int64_t nn,
                       bool second_present = true) {
  const std::vector<float> a1f(p.a1.begin(), p.a1.end()), a2f(p.a2.begin(), p.a2.end());
  const std::span<const float> second_f =
      second_present ? std::span<const float>(a2f) : std::span<const float>();
  const std::span<const double> second =
      second_present ? std::span<const double>(p.a2) : std::span<const double>();
  expect_program_hull_exact(p, periods, a1f, second_f, static_cast<std::int32_t>(nn));
  for (const auto o : {engine::Oversampling::none, engine::Oversampling::automatic}) {
    expect_double_hull_exact(p, periods, p.a1, second, nn, o);
  }
}

TEST(RotdHull, SameBitsAsEverySampleOnAwkwardOrbits) {
  for (const char* kind : {"zeros", "line", "polarised", "circle", "spiral", "broadband"}) {
    SCOPED_TRACE(kind);
    const Pair p = generated(kind);
    expect_hull_exact(p, some_periods(p.dt), p.nn);
  }
}

TEST(RotdHull, SameBitsForShortRecordsAndComponentsOfOtherLengths) {
  Pair p = generated("broadband");
  const std::vector<double> periods = some_periods(p.dt);
  for (const std::int64_t nn : {0, 1, 2, 3, 700}) {
    SCOPED_TRACE("nn = " + std::to_string(nn));
    expect_hull_exact(p, periods, nn);  // components longer than nn: the rest is not read
  }
  SCOPED_TRACE("second component absent");
  expect_hull_exact(p, periods, p.nn, false);
}

TEST(RotdHull, NotANumberAndInfinityTakeTheReferencePath) {
  for (const double bad :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Pair p = generated("broadband");
    p.a2[1234] = bad;
    expect_hull_exact(p, some_periods(p.dt), p.nn);
  }
}

// The shared records: t,a1,a2,a3 lines after a header.
bool read_pair(const std::filesystem::path& path, Pair& pair) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  std::vector<double> t;
  while (std::getline(in, line)) {
    double v[4];
    const char* at = line.data();
    const char* end = line.data() + line.size();
    for (int i = 0; i < 4; ++i) {
      const auto r = std::from_chars(at, end, v[i]);
      if (r.ec != std::errc()) return false;
      at = r.ptr + (r.ptr < end ? 1 : 0);
    }
    t.push_back(v[0]);
    pair.a1.push_back(v[1]);
    pair.a2.push_back(v[2]);
  }
  if (t.size() < 2) return false;
  pair.dt = t[1] - t[0];
  pair.nn = static_cast<std::int64_t>(pair.a1.size());
  return true;
}

TEST(RotdHull, SameBitsOnEverySharedRecordAtTheProgramsPeriods) {
  const std::filesystem::path folder = "/work/shared/data";
  if (!std::filesystem::exists(folder))
    GTEST_SKIP() << "the shared records are not on this machine";
  std::vector<double> periods;
  for (int j = 1; j <= engine::kPeriodCount; ++j) periods.push_back(engine::sweep_period(j));
  int records = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".csv") continue;
    SCOPED_TRACE(entry.path().string());
    Pair p;
    ASSERT_TRUE(read_pair(entry.path(), p));
    expect_hull_exact(p, periods, p.nn);
    ++records;
  }
  EXPECT_GT(records, 0);
}

}  // namespace
