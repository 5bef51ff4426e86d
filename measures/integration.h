// The motion of the acceleration that runs linearly between its samples a_k at the times k·dt:
// the exact velocity and displacement at the samples, from the values at the step before.
#pragma once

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


}  // namespace measures
