#include "engine/oscillator_response.h"

#include <cmath>

namespace engine {
namespace {

// Every operand is widened explicitly so that no product or sum is ever formed in float; the
// one rounding per assignment is the float conversion at the store.
inline double d(float v) { return static_cast<double>(v); }
inline float f(double v) { return static_cast<float>(v); }

}  // namespace

RespCoefficients resp_coefficients(float h, float w, float dt) {
  RespCoefficients c;
  c.w2 = f(d(w) * d(w));
  c.hw = f(d(h) * d(w));
  const float r = f(std::sqrt(1.0 - d(h) * d(h)));  // rounded before the multiplication by w
  c.wd = f(d(r) * d(w));
  c.wdt = f(d(c.wd) * d(dt));
  c.e = f(std::exp(-(d(c.hw) * d(dt))));  // hw * dt stays in double
  c.cwdt = f(std::cos(d(c.wdt)));
  c.swdt = f(std::sin(d(c.wdt)));

  c.a11 = f((d(c.hw) * d(c.swdt) / d(c.wd) + d(c.cwdt)) * d(c.e));
  c.a12 = f(d(c.e) * d(c.swdt) / d(c.wd));
  c.a21 = f(-(d(c.e) * d(c.w2) * d(c.swdt) / d(c.wd)));
  c.a22 = f((d(c.cwdt) - d(c.hw) * d(c.swdt) / d(c.wd)) * d(c.e));

  c.ss = f(-(d(c.hw) * d(c.swdt)) - d(c.wd) * d(c.cwdt));
  c.cc = f(-(d(c.hw) * d(c.cwdt)) + d(c.wd) * d(c.swdt));
  c.s1 = f((d(c.e) * d(c.ss) + d(c.wd)) / d(c.w2));
  c.c1 = f((d(c.e) * d(c.cc) + d(c.hw)) / d(c.w2));
  c.s2 = f((d(c.e) * d(dt) * d(c.ss) + d(c.hw) * d(c.s1) + d(c.wd) * d(c.c1)) / d(c.w2));
  c.c2 = f((d(c.e) * d(dt) * d(c.cc) + d(c.hw) * d(c.c1) - d(c.wd) * d(c.s1)) / d(c.w2));
  c.s3 = f(d(dt) * d(c.s1) - d(c.s2));
  c.c3 = f(d(dt) * d(c.c1) - d(c.c2));

  c.b11 = f(-(d(c.s2) / d(c.wdt)));
  c.b12 = f(-(d(c.s3) / d(c.wdt)));
  c.b21 = f((d(c.hw) * d(c.s2) - d(c.wd) * d(c.c2)) / d(c.wdt));
  c.b22 = f((d(c.hw) * d(c.s3) - d(c.wd) * d(c.c3)) / d(c.wdt));
  return c;
}

float resp_initial_velocity(float ddy1, float dt) { return f(-(d(ddy1) * d(dt))); }

void resp(const float& h, const float& w, const float& dt, const std::int32_t& nn,
          std::span<const float> ddy, std::span<float> acc, std::span<float> vel,
          std::span<float> dis, const std::int32_t& nd, float& sa, float& sv, float& sd) {
  (void)nd;  // the capacity is the caller's promise; nothing here checks nn against it
  const RespCoefficients c = resp_coefficients(h, w, dt);

  acc[0] = f((d(h) + d(h)) * d(w) * d(ddy[0]) * d(dt));
  vel[0] = resp_initial_velocity(ddy[0], dt);
  dis[0] = 0;
  float dx = vel[0];
  float x = 0;
  sa = 0;
  sv = 0;
  sd = 0;

  for (std::int32_t m = 2; m <= nn; ++m) {
    const float dxf = dx;
    const float xf = x;
    const float ddym = ddy[m - 1];
    const float ddyf = ddy[m - 2];
    x = f(d(c.a12) * d(dxf) + d(c.a11) * d(xf) + d(c.b12) * d(ddym) + d(c.b11) * d(ddyf));
    // The velocity uses xf, the displacement at the start of the interval.
    dx = f(d(c.a22) * d(dxf) + d(c.a21) * d(xf) + d(c.b22) * d(ddym) + d(c.b21) * d(ddyf));
    const float ddx = f(-((d(c.hw) + d(c.hw)) * d(dx)) - d(c.w2) * d(x));
    acc[m - 1] = ddx;
    vel[m - 1] = dx;
    dis[m - 1] = x;
    update_peak(sa, ddx);
    update_peak(sv, dx);
    update_peak(sd, x);
  }
}

}  // namespace engine
