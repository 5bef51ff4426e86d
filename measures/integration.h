// The motion of the acceleration that runs linearly between its samples a_k at the times k·dt:
// the exact velocity and displacement at the samples, from the values at the step before.
#pragma once

#include <cstddef>
#include <span>

namespace measures {

// Velocity v and displacement u at one sample.
struct Motion {
  double v = 0;
  double u = 0;
};

// The motion one step of `dt` after `m`, over which the acceleration runs linearly from a0 to a1:
//   u' = u + v·dt + (2a0 + a1)·dt²/6,  v' = v + (a0 + a1)·dt/2.
inline Motion next_motion(Motion m, double a0, double a1, double dt) {
  return {m.v + (a0 + a1) * dt / 2, m.u + m.v * dt + (2 * a0 + a1) * dt * dt / 6};
}

// velocity[k], displacement[k] of the samples `acceleration` at the step `dt`, from rest at the
// first sample (both spans as long as `acceleration`).
inline void integrate_from_rest(std::span<const double> acceleration, double dt,
                                std::span<double> velocity, std::span<double> displacement) {
  Motion m;
  for (std::size_t k = 0; k < acceleration.size(); ++k) {
    if (k > 0) m = next_motion(m, acceleration[k - 1], acceleration[k], dt);
    velocity[k] = m.v;
    displacement[k] = m.u;
  }
}

}  // namespace measures
