// The candidates of an orbit's directional peaks: of the points (x_k, y_k) of a pair of
// histories, the few that can be the largest |c*x + s*y| for some direction (c, s), kept as the
// points stream in, so that a peak over every direction is the same fold over the candidates
// that it is over all the points, to the bit.
//
// The peak of a direction is the largest value of a linear function over the points and their
// mirrors (-x_k, -y_k), reached at a vertex of their convex hull K. A point is dropped only when
// it lies, provably, in (1 - rho)*K for the fixed rho = kHullMargin: then its exact projection
// is at least rho*h(d) below the support h(d) of K in every direction d, and rounding cannot let
// it win (see hull_fold_exact). Everything on or near the boundary (vertices, collinear runs on
// edges, points an ulp inside) stays. The tests that drop a point are rigorous in floating point
// (the hull itself may be built inexactly; a wrong hull only keeps more points), and each proves
// that (1 + rho')*P lies in the hull of points already seen (rho' = rho/(1 - rho)):
//  - an ellipse q(P) = a*x^2 + b2*x*y + d*y^2 < t strictly left of every edge line of the hull
//    polygon (a point strictly left of every edge of a closed polygon lies in the hull of its
//    vertices: the edges' angles seen from it sum to a positive multiple of 2 pi); the kernels
//    apply it, vectorised over periods, before a point reaches the filter;
//  - a polygon W of 2*kSlabs hull vertices, every few of the hull's first half and their
//    mirrors, as slabs |nx*x + ny*y| < tau (its edge lines, past the rounding of the sum, for
//    points within a disc): also applied by the kernels to what the ellipse lets through;
//  - the triangle of the origin and a hull edge (the origin is in K, the midpoint of a point and
//    its mirror), found by the point's angle among the vertices'.
// A hull of the points seen only grows, so what is dropped stays dropped rightly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace engine::orbit_hull {

struct Point {
  double x = 0;
  double y = 0;
};

// rho: points within this relative distance of the hull's boundary are kept.
inline constexpr double kHullMargin = 0x1p-26;

class OrbitFilter {
 public:
  // Points kept beyond this count make the filter give up (an orbit on a line, where every
  // point is on the boundary): the caller then takes the peaks over every point.
  static constexpr std::size_t kMaxKept = 4096;

  // Forgets every point: an empty orbit, no hull.
  void clear();

  // The ellipse q(x, y) = (a*x)*x + (b2*x)*y + (d*y)*y < t (evaluated so, in double) inside
  // which a point is in (1 - rho)*K and need not be added; t = 0 before the first hull.
  struct Ellipse {
    double a = 0, b2 = 0, d = 0, t = 0;
  };
  const Ellipse& ellipse() const { return ellipse_; }

  // The slabs: a point with x*x + y*y < r2 and |nx[i]*x + ny[i]*y| < tau[i] for every i
  // (evaluated so) is in (1 - rho)*K. r2 = 0 before the first hull of enough vertices.
  static constexpr int kSlabs = 8;
  struct Slabs {
    double r2 = 0;
    double nx[kSlabs] = {}, ny[kSlabs] = {}, tau[kSlabs] = {};
  };
  const Slabs& slabs() const { return slabs_; }

  // Adds a point (any finite or non-finite pair), unless the hull so far proves it inside. A
  // non-finite or out-of-range coordinate, or too many kept points, makes the filter fail:
  // failed() from then on.
  // (Out of line: the kernels call it from code compiled for several instruction sets.)
  void add(double x, double y);

  // Brings the hull and ellipse up to date when enough points came since the last update.
  void refresh() {
    if (!failed_ && points_.size() >= pruned_size_ + kWorthAPrune) prune();
  }

  // Prunes once more and hands back the kept points (every hull vertex among them); empty
  // when the filter failed.
  std::span<const Point> finish();

  bool failed() const { return failed_; }

 private:
  void prune();
  bool inside_hull(const Point& p);
  void fit_ellipse();
  void fit_slabs();

  std::vector<Point> points_;
  std::vector<Point> sorted_;
  std::vector<Point> chain_;
  std::vector<Point> polygon_;  // the last hull, counter-clockwise from its least angle
  std::vector<double> angle_;   // the vertices' pseudo-angles, increasing (empty: no wedges)
  std::size_t last_wedge_ = 0;  // where the last point fell: the next is often near
  Ellipse ellipse_;
  Slabs slabs_;
  std::size_t next_prune_ = kFirstPrune;
  std::size_t pruned_size_ = 0;  // points kept at the last prune
  bool failed_ = false;
  static constexpr std::size_t kFirstPrune = 64;
  static constexpr std::size_t kWorthAPrune = 16;
};

// Whether a fold over the kept points of an orbit is the fold over all of them, to the bit, in
// the numerics of `Real`. With float histories (coordinates and direction cosines floats, each
// rotated value formed in double and rounded once) the rounding error is relative and the margin
// always covers it. With double histories each product is rounded too, an error up to about
// 2u*|P| (u = 2^-53), which the margin covers in every direction whose peak is not far below the
// largest magnitude: `smallest_peak` is the least of the computed peaks over the directions,
// `largest_coordinate_sum` the largest |x| + |y| of the kept points (0: every value is 0).
template <class Real>
bool hull_fold_exact(double smallest_peak, double largest_coordinate_sum);

}  // namespace engine::orbit_hull
