// Measures of a horizontal pair beyond the RotD percentiles, from the per-angle values of
// rotd_peaks (rows of N values per period, angle k at k*180/N degrees, any
// quantity: PSA of the displacement peaks, SA, SD), in the numerics of `Real` (float: every
// value rounded once from its double evaluation; double: unrounded).
//  - The angle of RotD00 and of RotD100: the first angle k*180/N (0 <= k < N) whose value is the
//    row's least, or its largest.
//  - GMRotD(theta): the geometric mean sqrt(v(theta)*v(theta + 90)) of the two orthogonal
//    components rotated by theta, for theta = k*180/N, 0 <= k < N/2 (N even: theta + 90 degrees
//    is angle k + N/2); GMRotD50 its median over those N/2 angles (the percentile rule of
//    rotd.h).
//  - GMRotI50, orientation-independent with one angle for every period: the angle theta* that
//    minimises the spread of GMRotD over the periods, penalty(theta) = sum over the periods of
//    (GMRotD(theta, T)/GMRotD50(T) - 1)^2 (the periods whose GMRotD50 is 0 or not finite left
//    out), the first such angle; GMRotI50(T) = GMRotD(theta*, T).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/rotd.h"

namespace engine {

template <class Real>
struct RotdAngleMeasures {
  std::vector<double> rotd00_angle;   // degrees, per period
  std::vector<double> rotd100_angle;  // degrees, per period
  std::vector<Real> gmrotd50;         // per period
  std::vector<Real> gmroti50;         // per period
  double gmroti50_angle = 0;          // degrees, theta*
};

// The measures of `values` (rows of `angles` values, one row per period). Statuses:
// bad_angle_count (angles outside 2 ... kRotdMaxAngles, or odd: no orthogonal pairs);
// bad_output_size (values.size() not a multiple of angles). A row holding not-a-number has
// not-a-number angles and geometric means, and no part in the choice of theta*.
template <class Real>
RotdStatus rotd_angle_measures(std::span<const Real> values, int angles,
                               RotdAngleMeasures<Real>& out);

}  // namespace engine
