// The screen's ellipse fit (rotd_screen.h).
#include "engine/rotd_screen.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace engine::rotd_screen {
namespace {

// Flatter ellipses are drawn towards a circle: the form's rounding then stays a relative error
// below 16u/kFlattest of its value.
constexpr double kFlattest = 0x1p-11;
// delta: every exact projection of a skipped point is at most (1 - delta) of its peak.
constexpr double kDelta = 0x1p-30;
// Room in T for the rounding of the form (< 2^-37 relative) and of T's own computation.
constexpr double kRoom = 1 - 0x1p-34;
constexpr int kFitStride = 3;

}  // namespace

template <class Real>
Ellipse fit_ellipse(const double* cos, const double* sin, int lanes, int angles,
                    const double* forward, const double* mirror) {
  struct Direction {
    double c, s, peak;
  };
  // C by weighted least squares on the support: d^T C d = peak^2 is linear in (cxx, cxy, cyy),
  // with the features (c^2, 2cs, s^2); an ellipse's own peaks give it back exactly. A second fit
  // weighs the directions where the first reaches furthest past its peak, and the larger of the
  // two ellipses that fit inside is kept.
  double smallest = std::numeric_limits<double>::infinity();
  auto each_direction = [&](auto&& visit) {
    for (int j = 0; j < lanes; ++j) {
      visit(Direction{cos[j], sin[j], forward[j]});
      if (j > 0 && j < angles - j) visit(Direction{-cos[j], sin[j], mirror[j]});
    }
  };
  // The fits look at every kFitStride-th lane; the ellipse's size is set from every direction.
  auto some_directions = [&](auto&& visit) {
    for (int j = 0; j < lanes; j += kFitStride) {
      visit(Direction{cos[j], sin[j], forward[j]});
      if (j > 0 && j < angles - j) visit(Direction{-cos[j], sin[j], mirror[j]});
    }
  };
  // A not-a-number peak is replaced by the next value folded into it: no sample may be left out.
  bool finite = true;
  each_direction([&](const Direction& d) {
    smallest = std::min(smallest, d.peak);
    finite = finite && std::isfinite(d.peak);
  });
  if (!finite || !(smallest > 0)) return {};
  auto det3 = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  struct Form {
    double xx = 0, xy = 0, yy = 0;
    double reach(const Direction& d) const {
      return xx * d.c * d.c + 2 * xy * d.c * d.s + yy * d.s * d.s;
    }
    bool ellipse() const { return xx > 0 && yy > 0 && xx * yy > xy * xy; }
  };
  auto fit = [&](auto weight) {
    double g[3][3] = {}, r[3] = {};
    some_directions([&](const Direction& d) {
      const double w = weight(d);
      const double f[3] = {d.c * d.c, 2 * d.c * d.s, d.s * d.s};
      for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) g[i][k] += w * f[i] * f[k];
        r[i] += w * f[i] * d.peak * d.peak;
      }
    });
    const double whole = det3(g);
    double solution[3];
    for (int column = 0; column < 3; ++column) {  // Cramer's rule
      double m[3][3];
      for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) m[i][k] = k == column ? r[i] : g[i][k];
      }
      solution[column] = det3(m) / whole;
    }
    return Form{solution[0], solution[1], solution[2]};
  };
  // The furthest reach past the peaks, and the area measure (1/sqrt(det C)) / that reach.
  auto furthest = [&](const Form& c) {
    double most = 0;
    some_directions(
        [&](const Direction& d) { most = std::max(most, c.reach(d) / (d.peak * d.peak)); });
    return most;
  };
  auto area = [&](const Form& c) {
    return 1 / (furthest(c) * std::sqrt(c.xx * c.yy - c.xy * c.xy));
  };
  Form best = fit([](const Direction&) { return 1.0; });
  if (best.ellipse()) {
    const double most = furthest(best);
    const Form first = best;
    const Form second = fit([&](const Direction& d) {
      const double ratio = first.reach(d) / (d.peak * d.peak * most);
      const double r2 = ratio * ratio, r4 = r2 * r2;
      return r4 * r4;
    });
    if (second.ellipse() && area(second) > area(first)) best = second;
  }
  double cxx = best.xx, cxy = best.xy, cyy = best.yy;
  // Not an ellipse (too few directions, peaks of no ellipse's shape): the peaks' moments.
  if (!best.ellipse()) {
    cxx = cxy = cyy = 0;
    each_direction([&](const Direction& d) {
      const double p2 = d.peak * d.peak;
      cxx += p2 * d.c * d.c;
      cxy += p2 * d.c * d.s;
      cyy += p2 * d.s * d.s;
    });
  }
  if (!(smallest > 0) || !std::isfinite(cxx + cxy + cyy)) return {};
  const double trace = cxx + cyy;
  cxx += kFlattest * trace;
  cyy += kFlattest * trace;
  const double det = cxx * cyy - cxy * cxy;
  if (!(det > 0) || !std::isfinite(det)) return {};
  double t = std::numeric_limits<double>::infinity();
  each_direction([&](const Direction& d) {
    const double reach = cxx * d.c * d.c + 2 * cxy * d.c * d.s + cyy * d.s * d.s;  // d^T C d
    const double bound = d.peak * (1 - kDelta);
    t = std::min(t, det * bound * bound / reach);
  });
  t *= kRoom;
  if (!(t > 0) || !std::isfinite(t)) return {};
  if constexpr (std::is_same_v<Real, double>) {
    // A point inside has |P|^2 <= T/lambda_min(adj C) <= T*trace(C)/det(C); its projections'
    // rounding, at most 3u|P|, must stay within delta times the smallest peak (with room 2).
    const double unit = 0x1p-53;
    const double radius2 = t * (cxx + cyy) / det;
    if (!(36 * unit * unit * radius2 <= kDelta * kDelta * smallest * smallest)) return {};
  }
  // adj(C) = [[cyy, -cxy], [-cxy, cxx]].
  return {cyy, -2 * cxy, cxx, t};
}

template Ellipse fit_ellipse<float>(const double*, const double*, int, int, const double*,
                                    const double*);
template Ellipse fit_ellipse<double>(const double*, const double*, int, int, const double*,
                                     const double*);

}  // namespace engine::rotd_screen
