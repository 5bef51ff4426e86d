// Double precision from rest: the oscillator of the sweeps (one damped single-degree-of-freedom
// oscillator driven by one component of ground acceleration, the acceleration linear between
// samples), with every quantity a double and the oscillator at rest (u = v = 0) at the first
// sample. This is the companions' "double" numerics; the program's own numbers (every named
// quantity a float, the start of resp) are in oscillator_response.h and stay as they are.
//
// The step. Over an interval of length s from state (x, v) with ground accelerations g0 at its
// start and g1 at its end, the exact solution of x'' + 2 h w x' + w^2 x = -g(t) is
//   x' = a11*x + a12*v + b11*g0 + b12*g1
//   v' = a21*x + a22*v + b21*g0 + b22*g1
// and the absolute acceleration there is -(2 h w v' + w^2 x'). The coefficients are those of the
// method written for a double, in a form that keeps its digits when w*s is small (see
// rest_coefficients).
//
// Oversampling. With Oversampling::automatic an oscillator of period T < 10 dt is integrated at
// the step dt/k, k = ceil(10 dt / T) (evaluated in double, at most kMaxOversample), over the
// record linearly interpolated between its samples: sub-step j of the interval from sample m to
// m+1 ends at g(m) + (g(m+1) - g(m))*(j/k), the last at g(m+1) itself. The excitation is the same
// piecewise-linear function, so only peaks between the samples are added. The interpolated
// record is never stored: the kernels form its values as they step.
#pragma once

#include <cstdint>
#include <span>

namespace engine {

// The coefficients of one step of length s (see the header comment), with 2 h w and w^2 for the
// absolute acceleration.
struct RestCoefficients {
  double a11 = 0, a12 = 0, a21 = 0, a22 = 0;
  double b11 = 0, b12 = 0, b21 = 0, b22 = 0;
  double hw2 = 0, w2 = 0;
};

// The coefficients for damping factor h, circular frequency w and step s, all doubles.
// With sigma = h w, wd = w sqrt((1-h)(1+h)), e = exp(-sigma s):
//   a12 = e sin(wd s)/wd, a11 = e cos(wd s) + sigma a12, a22 = e cos(wd s) - sigma a12,
//   a21 = -w^2 a12;
// G1 and G2, the integrals over [0, s] of the impulse response g(u) = e^(-sigma u) sin(wd u)/wd
// and of u g(u), give the load weights
//   b11 = -G2/s, b12 = -(G1 - G2/s), b21 = -(a12 - G1/s), b22 = -G1/s.
// For w s >= 1, G1 = (1 - a22 - 2 sigma a12)/w^2 and G2 = (a12 - s a22 - 2 sigma (s a12 - G1))/w^2
// (the oscillator's equation integrated once, and once against u); below, where those
// differences would cancel, both come from the Taylor series of g, summed to full precision.
// Never fails and checks nothing (callers check their inputs): for a not-a-number input, w or s
// 0 or infinite, or h = 1, some coefficient is not-a-number or infinite and travels on; other
// values outside 0 <= h < 1, w > 0, s > 0 give what the formulas give.
RestCoefficients rest_coefficients(double h, double w, double s);

// Circular frequency 2 pi / T with the double nearest pi.
double circular_frequency(double period);

// Pseudo-spectral values in double: w^2 sd and w sd with w = circular_frequency(T).
double pseudo_spectral_acceleration(double period, double sd);
double pseudo_spectral_velocity(double period, double sd);

enum class Oversampling { none, automatic };

// The largest number of sub-steps per interval: periods shorter than dt/102.4 are integrated at
// dt/1024 (any shorter step would take time without bound as T goes to 0).
inline constexpr int kMaxOversample = 1024;

// Sub-steps per interval for period T and interval dt: 1 for Oversampling::none, for T >= 10 dt,
// and for any T or dt that is not a positive finite number; otherwise min(ceil(10 dt/T),
// kMaxOversample).
int oversample_factor(double dt, double period, Oversampling oversampling);

}  // namespace engine
