// The screen of the RotD kernels: which samples of a pair's orbit can still raise a per-angle
// peak. The peaks so far bound the orbit's convex hull from outside in every direction of the
// angle grid: a point P with |cos_k*x + sin_k*y| <= peak_k for every angle k, rounding included,
// leaves every peak as it is, to the bit (a peak is the largest of its values; an equal value is
// the same bits). An ellipse inside that polygon of support lines, shrunk past the rounding of
// the projections, proves it for whole registers of periods in a few operations:
//   q(P) = (a*x)*x + (b2*x)*y + (d*y)*y < t   (evaluated so, in double)
// and only the points outside it are folded into the angles. The peaks only grow, so an ellipse
// fitted once stays valid for the rest of the record; a later fit is larger.
//
// The fit. C is fitted to the peaks by least squares on the support, d^T C d = peak^2 (linear
// in C's three entries; an ellipse's own peaks give it back), then again with the directions
// weighted by how far the first fit reaches past their peaks, the larger ellipse kept; drawn
// towards a circle where flatter than kFlattest. The form is P^T adj(C) P, whose ellipse {q < T}
// reaches sqrt(T d^T C d / det C) in direction d. T = min_k det(C) (peak_k (1 - delta))^2 /
// (d_k^T C d_k) over every direction keeps every exact projection of a point inside at most
// (1 - delta) peak_k, and delta covers the rounding of the projection: relative (at most u) in
// the program's numerics (float directions and coordinates, one rounding of the sum), at most
// 3u|P| in double (each product rounded too), which the fit checks against the smallest peak
// over the ellipse's largest radius. A peak 0 or not finite: t = 0 (no point is skipped; a
// not-a-number peak is replaced by the next value folded into it).
#pragma once

namespace engine::rotd_screen {

struct Ellipse {
  double a = 0, b2 = 0, d = 0, t = 0;
};

// The directions of lanes j = 0 ... lanes-1 are (cos[j], sin[j]) with peak forward[j] and, when
// 0 < j < angles - j, also (-cos[j], sin[j]) with peak mirror[j] (the kernels' angle lanes).
// `Real` is the numerics of the rotated values: float (the program's) or double.
template <class Real>
Ellipse fit_ellipse(const double* cos, const double* sin, int lanes, int angles,
                    const double* forward, const double* mirror);

}  // namespace engine::rotd_screen
