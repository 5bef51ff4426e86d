// The orbit filter: a monotone-chain hull of the points and their mirrors, rebuilt whenever the
// points added since the last one match those kept, and the rigorous tests that drop a point.
#include "engine/orbit_hull.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::orbit_hull {
namespace {

// A relative error bound for a two-product cross term (and its sum with another), with room: the
// exact value of a - b from rounded differences and products is within (3u + 16u^2)(|a| + |b|).
constexpr double kCrossError = 0x1p-48;
// Absolute room for products that fall below the normal range (each loses at most 2^-1075).
constexpr double kUnderflow = 0x1p-1000;
// Coordinates beyond this magnitude could overflow the cross products: the filter gives up.
constexpr double kLargest = 0x1p400;
// The points tested are scaled by 1 + rho' (so a dropped point P has (1 + rho')*P in K):
// rho = rho'/(1 + rho') >= 2^-27.
constexpr double kScale = kHullMargin;

double cross(const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; }
double cross_error(const Point& a, const Point& b) {
  return kCrossError * (std::fabs(a.x * b.y) + std::fabs(a.y * b.x)) + kUnderflow;
}

// Whether (1 + rho')*p lies, provably, in the closed triangle of the origin, a and b (a before b
// counter-clockwise).
bool in_scaled_triangle(const Point& p, const Point& a, const Point& b) {
  if (cross(a, p) < cross_error(a, p) || cross(p, b) < cross_error(p, b)) return false;
  const double ex = b.x - a.x;
  const double ey = b.y - a.y;
  const double dx = p.x - a.x;
  const double dy = p.y - a.y;
  const double inside = (ex * dy - ey * dx) + kScale * (ex * p.y - ey * p.x);
  const double error = kCrossError * (std::fabs(ex * dy) + std::fabs(ey * dx) +
                                      std::fabs(ex * p.y) + std::fabs(ey * p.x)) +
                       kUnderflow;
  return inside >= error;
}

// A value increasing with the angle of p about the origin over [-pi, pi), cheaper than atan2.
double pseudo_angle(const Point& p) {
  const double r = p.x / (std::fabs(p.x) + std::fabs(p.y));  // -1 ... 1
  return p.y < 0 ? r - 1 : 1 - r;                            // -2 ... 2
}

// Ellipses flatter than this are rounded towards a circle, so that the rounding of the
// ellipse's form stays a tiny relative error (about 16u times this ratio).
constexpr double kFlattest = 0x1p-11;
// The relative room given to the ellipse's t for that rounding and the rounding of t itself.
constexpr double kEllipseShrink = 1 - 0x1p-30;

bool usable(const Point& p) { return std::fabs(p.x) <= kLargest && std::fabs(p.y) <= kLargest; }

}  // namespace

void OrbitFilter::clear() {
  points_.clear();
  polygon_.clear();
  angle_.clear();
  ellipse_ = {};
  slabs_ = {};
  next_prune_ = kFirstPrune;
  pruned_size_ = 0;
  failed_ = false;
}

void OrbitFilter::add(double x, double y) {
  if (failed_) return;
  const Point p{x, y};
  if (inside_hull(p)) return;
  points_.push_back(p);
  if (points_.size() >= next_prune_) prune();
}

std::span<const Point> OrbitFilter::finish() {
  if (!failed_) prune();
  if (failed_) return {};
  return points_;
}

// Whether (1 + rho')*p lies, provably, in the triangle of the origin and an edge of the last
// hull: the edge of p's wedge or a neighbour (for angles near a vertex's).
bool OrbitFilter::inside_hull(const Point& p) {
  const std::size_t vertices = angle_.size();
  if (vertices < 3 || !usable(p)) return false;
  const double a = pseudo_angle(p);
  std::size_t w = last_wedge_ < vertices ? last_wedge_ : 0;
  const bool in_last = angle_[w] <= a && (w + 1 == vertices || a < angle_[w + 1]);
  if (!in_last) {
    const std::size_t at = static_cast<std::size_t>(
        std::upper_bound(angle_.begin(), angle_.end(), a) - angle_.begin());
    w = (at + vertices - 1) % vertices;
    last_wedge_ = w;
  }
  if (in_scaled_triangle(p, polygon_[w], polygon_[(w + 1) % vertices])) return true;
  const std::size_t before = (w + vertices - 1) % vertices, after = (w + 1) % vertices;
  return in_scaled_triangle(p, polygon_[before], polygon_[w]) ||
         in_scaled_triangle(p, polygon_[after], polygon_[(after + 1) % vertices]);
}

void OrbitFilter::prune() {
  const std::size_t m = points_.size();
  if (m == 0) return;
  for (const Point& p : points_) {
    if (!usable(p)) {  // not-a-number fails the comparison too
      failed_ = true;
      points_.clear();
      return;
    }
  }
  // Monotone chain over the points and their mirrors, counter-clockwise; collinear and
  // repeated points are left out of the vertices (they stay among the points, tested below).
  sorted_.resize(2 * m);
  for (std::size_t i = 0; i < m; ++i) {
    sorted_[i] = points_[i];
    sorted_[m + i] = {-points_[i].x, -points_[i].y};
  }
  std::sort(sorted_.begin(), sorted_.end(),
            [](const Point& p, const Point& q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
  chain_.resize(2 * sorted_.size() + 1);
  std::size_t k = 0;
  auto turns_left = [](const Point& o, const Point& a, const Point& b) {
    return cross({a.x - o.x, a.y - o.y}, {b.x - o.x, b.y - o.y}) > 0;
  };
  for (const Point& p : sorted_) {
    while (k >= 2 && !turns_left(chain_[k - 2], chain_[k - 1], p)) --k;
    chain_[k++] = p;
  }
  const std::size_t lower = k + 1;
  for (std::size_t j = sorted_.size() - 1; j-- > 0;) {
    while (k >= lower && !turns_left(chain_[k - 2], chain_[k - 1], sorted_[j])) --k;
    chain_[k++] = sorted_[j];
  }
  const std::size_t vertices = k - 1;  // the last repeats the first

  // The polygon from its least pseudo-angle; wedges only when the angles then increase (a
  // polygon around the origin).
  polygon_.assign(chain_.begin(), chain_.begin() + static_cast<std::ptrdiff_t>(vertices));
  angle_.clear();
  if (vertices >= 3) {
    std::size_t start = 0;
    for (std::size_t v = 1; v < vertices; ++v) {
      if (pseudo_angle(polygon_[v]) < pseudo_angle(polygon_[start])) start = v;
    }
    std::rotate(polygon_.begin(), polygon_.begin() + static_cast<std::ptrdiff_t>(start),
                polygon_.end());
    for (const Point& v : polygon_) angle_.push_back(pseudo_angle(v));
    if (!std::is_sorted(angle_.begin(), angle_.end())) angle_.clear();
  }
  fit_ellipse();
  fit_slabs();

  // Vertices are on the boundary and never pass the strict test; neither does any point
  // within the margin of it.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (!inside_hull(points_[i])) points_[kept++] = points_[i];
  }
  points_.resize(kept);
  if (kept > kMaxKept) {
    failed_ = true;
    points_.clear();
    return;
  }
  pruned_size_ = kept;
  next_prune_ = kept + std::max(kFirstPrune, kept);
}

// The ellipse of the vertices' second moments, C = sum v v^T: q(P) = P^T adj(C) P, scaled to
// lie strictly left of every edge line. For the edge from A to B, with the normal
// n = (By - Ay, Ax - Bx) and c = cross(A, B) > 0, the edge line is n.P = c and the ellipse
// P^T M P <= t reaches n.P = sqrt(t n^T M^-1 n); so t < c^2 / (n^T M^-1 n) for every edge.
void OrbitFilter::fit_ellipse() {
  if (angle_.size() < 3) return;  // keeps the last one (still inside the hull, which grew)
  double cxx = 0, cxy = 0, cyy = 0;
  for (const Point& v : polygon_) {
    cxx += v.x * v.x;
    cxy += v.x * v.y;
    cyy += v.y * v.y;
  }
  const double round = kFlattest * (cxx + cyy);
  cxx += round;
  cyy += round;
  // M = [[a, b], [b, d]] = adj(C); M^-1 = [[d, -b], [-b, a]] / (a*d - b*b).
  const double a = cyy, b = -cxy, d = cxx;
  const double det = a * d - b * b;
  if (!(det > 0) || !std::isfinite(det)) return;
  double t = std::numeric_limits<double>::infinity();
  const std::size_t vertices = polygon_.size();
  for (std::size_t i = 0; i < vertices; ++i) {
    const Point& p = polygon_[i];
    const Point& q = polygon_[(i + 1) % vertices];
    const double c = cross(p, q) - cross_error(p, q);
    if (!(c > 0)) return;
    const double nx = q.y - p.y, ny = p.x - q.x;
    const double form = d * nx * nx - 2 * b * nx * ny + a * ny * ny;
    t = std::min(t, c * c * det / form);
  }
  if (!(t > 0) || !std::isfinite(t)) return;
  const Ellipse fitted{a, 2 * b, d, t * kEllipseShrink / ((1 + kScale) * (1 + kScale))};
  // The hull only grows: a new ellipse replaces the old one.
  ellipse_ = fitted;
}

// W: vertex j*step of the hull (j < kSlabs, all in its first half) and the mirrors, a closed
// polygon of points of the orbit. The slab of edge A to B: n = (By - Ay, Ax - Bx) and
// c = cross(A, B); P is strictly left of the edge and of its mirror when |n.P| < c. The computed
// n~.P differs from n.P by at most 3u*|n~|_1*|P| (the rounding of n, of both products and of
// their sum), |P| < 2*rb within the disc; so tau = c/(1 + rho') less 8u*|n~|_1*2*rb, with room.
void OrbitFilter::fit_slabs() {
  const std::size_t vertices = angle_.size();
  if (vertices < 2 * kSlabs || vertices % 2 != 0) return;  // keeps the last ones
  const std::size_t half = vertices / 2;
  const std::size_t step = half / kSlabs;
  Point w[kSlabs + 1];
  double rb = 0;
  for (int j = 0; j < kSlabs; ++j) {
    w[j] = polygon_[static_cast<std::size_t>(j) * step];
    rb = std::max(rb, std::fabs(w[j].x) + std::fabs(w[j].y));
  }
  w[kSlabs] = {-w[0].x, -w[0].y};
  // The disc x^2 + y^2 < rb^2 holds W (|P| <= |x| + |y|); a point that passes has |P| < 2*rb.
  Slabs fitted;
  fitted.r2 = rb * rb;
  for (int j = 0; j < kSlabs; ++j) {
    const Point& a = w[j];
    const Point& b = w[j + 1];
    const double c = cross(a, b) - cross_error(a, b);
    if (!(c > 0)) return;
    fitted.nx[j] = b.y - a.y;
    fitted.ny[j] = a.x - b.x;
    const double norm = std::fabs(fitted.nx[j]) + std::fabs(fitted.ny[j]);
    fitted.tau[j] = (c / (1 + kScale) - 0x1p-50 * norm * (2 * rb)) * (1 - 0x1p-40);
    if (!(fitted.tau[j] > 0)) return;
  }
  slabs_ = fitted;
}

template <>
bool hull_fold_exact<float>(double smallest_peak, double) {
  return !std::isnan(smallest_peak);
}

template <>
bool hull_fold_exact<double>(double smallest_peak, double largest_coordinate_sum) {
  if (largest_coordinate_sum == 0) return true;  // every value is an exact 0
  const double unit = 0x1p-53;
  const double error = 2.001 * unit * largest_coordinate_sum + kUnderflow;
  // rho*(h - E) >= 2E with h >= smallest_peak - E: the margin outweighs twice the error.
  return (smallest_peak - error) * 0x1p-27 >= 2 * error * (1 + 0x1p-20);
}

}  // namespace engine::orbit_hull
