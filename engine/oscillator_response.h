// Oscillator response: one damped single-degree-of-freedom oscillator driven by one component of
// ground acceleration, integrated exactly for an acceleration that is linear between samples.
//
// Numeric rule for everything here: every named quantity is a float; the right side of each
// assignment is evaluated in double, in the written order, and rounded to float once on store.
// The spectrum table's digits depend on this rule, so nothing may be reordered or fused.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

namespace engine {

// The per-call constants of the recurrence. They depend only on the damping factor, the
// circular frequency and the interval, in the order computed.
struct RespCoefficients {
  float w2 = 0, hw = 0, wd = 0, wdt = 0, e = 0, cwdt = 0, swdt = 0;
  float a11 = 0, a12 = 0, a21 = 0, a22 = 0;
  float ss = 0, cc = 0, s1 = 0, c1 = 0, s2 = 0, c2 = 0, s3 = 0, c3 = 0;
  float b11 = 0, b12 = 0, b21 = 0, b22 = 0;
};

// Computes the transition (a11 ... a22) and load weights (b11 ... b22) for damping factor h,
// circular frequency w and interval dt. Never fails: outside 0 <= h < 1, w > 0, dt > 0 the
// results are infinite or not-a-number and travel on.
RespCoefficients resp_coefficients(float h, float w, float dt);

// Relative velocity at sample 1: the state the recurrence starts from.
float resp_initial_velocity(float ddy1, float dt);

// One step of the peak rule: the peak keeps its value when it is >= the candidate's magnitude,
// otherwise takes that magnitude. A comparison with not-a-number is never >=, so a not-a-number
// candidate replaces the peak and a later finite candidate replaces a not-a-number peak.
inline void update_peak(float& peak, float candidate) {
  const float magnitude = std::fabs(candidate);
  if (!(peak >= magnitude)) peak = magnitude;
}

// Integrates the oscillator (damping h, circular frequency w, interval dt) over samples
// 1 ... nn of ddy (element k-1 is sample k) and returns the peaks of samples 2 ... nn: absolute
// acceleration sa, relative velocity sv, relative displacement sd (all 0 when nn < 2).
// Writes the histories acc, vel, dis for samples 1 ... max(nn, 1); element 0 of every array is
// touched even when nn is 0. nd is the arrays' declared capacity; the caller guarantees
// 1 <= nn <= nd or nn < 1 with arrays of at least one element. Checks nothing.
//
// Why this shape (twelve arguments, scalars by reference, the histories, the unused nd): resp is
// the engine's reference routine. Its arguments and statements are those of the documented
// method, one for one, so that it can be checked against the method line by line, and the vector
// kernels are checked against it bit for bit. It is kept for that, not for convenience: callers
// go through reference_sweep or sweep_spectra, which own whatever arrays it needs.
void resp(const float& h, const float& w, const float& dt, const std::int32_t& nn,
          std::span<const float> ddy, std::span<float> acc, std::span<float> vel,
          std::span<float> dis, const std::int32_t& nd, float& sa, float& sv, float& sd);

}  // namespace engine
