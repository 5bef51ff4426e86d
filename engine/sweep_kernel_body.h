// The batched recurrence, written once and compiled once per instruction set: each
// sweep_kernel_*.cpp selects its target, defines kLanes (doubles per register) and kVectors
// (independent registers per group, to hide the latency of the recurrence) in an unnamed
// namespace of engine::sweep_kernel, and then includes this file. Everything here has internal
// linkage, so the differently compiled copies never meet at link time.
//
// Exactness: a lane does what resp does for one oscillator, operation for operation:
//   x   = float(a12*dxf + a11*xf + b12*ddym + b11*ddyf)      (double, left to right)
//   dx  = float(a22*dxf + a21*xf + b22*ddym + b21*ddyf)
//   ddx = float(-((hw + hw)*dx) - w2*x)
// with every float widened exactly to double before use. hw + hw is formed once per oscillator
// in double; it is exact, so the value is the one resp forms at every step. The build forbids
// contraction (-ffp-contract=off), so no product is fused into a sum in any of the copies.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/sweep_kernel.h"

namespace engine::sweep_kernel {
namespace {

typedef double vd __attribute__((vector_size(kLanes * sizeof(double))));
typedef float vf __attribute__((vector_size(kLanes * sizeof(float))));
typedef std::uint32_t vu __attribute__((vector_size(kLanes * sizeof(float))));
constexpr int kGroup = kLanes * kVectors;

// A float vector widened exactly to double.
inline vd widen(vf v) {
#ifdef SPECTRA_KERNEL_AVX512
  // One instruction, where the generic conversion would go through two halves.
  // (The all-lanes mask form sidesteps a false uninitialised-value warning of the plain one.)
  return reinterpret_cast<vd>(_mm512_maskz_cvtps_pd(0xFF, reinterpret_cast<__m256>(v)));
#else
  return __builtin_convertvector(v, vd);
#endif
}

// The peak rule, `peak >= magnitude ? peak : magnitude`, for magnitudes (sign bit clear).
// Written as `peak > magnitude ? peak : magnitude`, which picks the same bits: the two differ
// only when peak == magnitude, and two equal non-negative floats are the same float (a peak is
// +0 or a magnitude, never -0). A comparison with not-a-number is false in both forms, so a
// not-a-number magnitude replaces the peak and a later magnitude replaces a not-a-number peak.
// This form is the processor's maximum instruction with its operand order.
inline vf peak_of(vf peak, vf magnitude) { return peak > magnitude ? peak : magnitude; }

void integrate_groups(const OscillatorBatch& batch) {
  const vu magnitude_bits = vu{} + 0x7FFFFFFFu;  // clears the sign, as fabs does

  for (int first = 0; first < batch.count; first += kGroup) {
    // Coefficients per lane. Lanes past the end of the batch repeat its last oscillator, so they
    // compute nothing that the real lanes do not; their results are dropped.
    vd a11[kVectors], a12[kVectors], a21[kVectors], a22[kVectors];
    vd b11[kVectors], b12[kVectors], b21[kVectors], b22[kVectors];
    vd hw2[kVectors], w2[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      for (int lane = 0; lane < kLanes; ++lane) {
        const int index = std::min(first + v * kLanes + lane, batch.count - 1);
        const RespCoefficients& c = batch.coefficients[index];
        a11[v][lane] = c.a11;
        a12[v][lane] = c.a12;
        a21[v][lane] = c.a21;
        a22[v][lane] = c.a22;
        b11[v][lane] = c.b11;
        b12[v][lane] = c.b12;
        b21[v][lane] = c.b21;
        b22[v][lane] = c.b22;
        hw2[v][lane] = static_cast<double>(c.hw) + static_cast<double>(c.hw);
        w2[v][lane] = c.w2;
      }
    }

    // State (float values held widened) and peaks. x - 0 keeps the sign of a zero.
    vd x[kVectors], dx[kVectors];
    vf sa[kVectors], sv[kVectors], sd[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      x[v] = vd{};
      dx[v] = static_cast<double>(batch.initial_velocity) - vd{};
      sa[v] = vf{};
      sv[v] = vf{};
      sd[v] = vf{};
    }

    if (batch.nn >= 2) {
      vd ddyf = static_cast<double>(batch.ddy[0]) - vd{};
      for (std::int32_t m = 1; m < batch.nn; ++m) {
        const vd ddym = static_cast<double>(batch.ddy[m]) - vd{};
        for (int v = 0; v < kVectors; ++v) {
          const vd dxf = dx[v];
          const vd xf = x[v];
          const vf x_new = __builtin_convertvector(
              a12[v] * dxf + a11[v] * xf + b12[v] * ddym + b11[v] * ddyf, vf);
          const vf dx_new = __builtin_convertvector(
              a22[v] * dxf + a21[v] * xf + b22[v] * ddym + b21[v] * ddyf, vf);
          x[v] = widen(x_new);
          dx[v] = widen(dx_new);
          const vf ddx = __builtin_convertvector(-(hw2[v] * dx[v]) - w2[v] * x[v], vf);
          const vf ddx_mag = reinterpret_cast<vf>(reinterpret_cast<vu>(ddx) & magnitude_bits);
          const vf dx_mag = reinterpret_cast<vf>(reinterpret_cast<vu>(dx_new) & magnitude_bits);
          const vf x_mag = reinterpret_cast<vf>(reinterpret_cast<vu>(x_new) & magnitude_bits);
          sa[v] = peak_of(sa[v], ddx_mag);
          sv[v] = peak_of(sv[v], dx_mag);
          sd[v] = peak_of(sd[v], x_mag);
        }
        ddyf = ddym;
      }
    }

    for (int v = 0; v < kVectors; ++v) {
      for (int lane = 0; lane < kLanes; ++lane) {
        const int index = first + v * kLanes + lane;
        if (index >= batch.count) break;
        batch.sa[index] = sa[v][lane];
        batch.sv[index] = sv[v][lane];
        batch.sd[index] = sd[v][lane];
      }
    }
  }
}

}  // namespace
}  // namespace engine::sweep_kernel
