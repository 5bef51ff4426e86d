// The double-precision recurrence, written once and compiled once per instruction set: each
// double_kernel_*.cpp selects its target, defines kLanes (doubles per register) and kVectors
// (independent registers per group) in an unnamed namespace of engine::double_kernel, and then
// includes this file. Everything here has internal linkage.
//
// The sub-steps: for k > 1 the excitation at the end of sub-step j (1 <= j < k) of the interval
// from g0 to g1 is g0 + (g1 - g0)*f_j with f_j = j/k in double; the last sub-step ends at g1.
// These are formed once per sub-step for every lane (all lanes share the component and k).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/double_kernel.h"

namespace engine::double_kernel {
namespace {

typedef double vd __attribute__((vector_size(kLanes * sizeof(double))));
typedef std::uint64_t vdu __attribute__((vector_size(kLanes * sizeof(double))));
constexpr int kGroup = kLanes * kVectors;
static_assert(kVectors >= 1 && kVectors <= 8);

// Every lane v. v - 0 keeps the sign of a zero.
inline vd splat(double v) { return v - vd{}; }

// Magnitudes: the sign bit cleared, as fabs does (for a not-a-number too).
inline vd magnitude(vd v) {
  return reinterpret_cast<vd>(reinterpret_cast<vdu>(v) & ~(vdu{} + (std::uint64_t{1} << 63)));
}

// The peak rule for magnitudes, `peak >= m ? peak : m`, as `peak > m ? peak : m` (equal values
// are the same bits; a peak is never -0): the processor's maximum with the peak first.
inline vd peak_of(vd peak, vd m) { return peak > m ? peak : m; }

template <int Vectors>
struct Oscillators {
  vd a11[Vectors], a12[Vectors], a21[Vectors], a22[Vectors];
  vd b11[Vectors], b12[Vectors], b21[Vectors], b22[Vectors];
  vd hw2[Vectors], w2[Vectors];
  vd x[Vectors], v[Vectors];
  vd sa[Vectors], sv[Vectors], sd[Vectors];

  // Lanes past the batch's end repeat its last oscillator; their results are dropped.
  explicit Oscillators(const OscillatorBatch& batch) {
    for (int r = 0; r < Vectors; ++r) {
      for (int lane = 0; lane < kLanes; ++lane) {
        const DoubleCoefficients& c =
            batch.coefficients[std::min(r * kLanes + lane, batch.count - 1)];
        a11[r][lane] = c.a11;
        a12[r][lane] = c.a12;
        a21[r][lane] = c.a21;
        a22[r][lane] = c.a22;
        b11[r][lane] = c.b11;
        b12[r][lane] = c.b12;
        b21[r][lane] = c.b21;
        b22[r][lane] = c.b22;
        hw2[r][lane] = c.hw2;
        w2[r][lane] = c.w2;
      }
      x[r] = vd{};
      v[r] = vd{};
      sa[r] = vd{};
      sv[r] = vd{};
      sd[r] = vd{};
    }
  }

  // One (sub-)step of register r, from ground acceleration g0 to g1.
  inline void step_register(int r, vd g0, vd g1) {
    const vd xf = x[r];
    const vd vf = v[r];
    x[r] = a12[r] * vf + a11[r] * xf + b12[r] * g1 + b11[r] * g0;
    v[r] = a22[r] * vf + a21[r] * xf + b22[r] * g1 + b21[r] * g0;
    sa[r] = peak_of(sa[r], magnitude(hw2[r] * v[r] + w2[r] * x[r]));
    sv[r] = peak_of(sv[r], magnitude(v[r]));
    sd[r] = peak_of(sd[r], magnitude(x[r]));
  }

  // One step of every register, all lanes driven alike. Unrolled in full, so that every
  // register's state stays in a register.
  inline void step(vd g0, vd g1) {
#pragma GCC unroll 16
    for (int r = 0; r < Vectors; ++r) step_register(r, g0, g1);
  }

  // One sub-step of every register, each lane with its own excitation.
  inline void step(const vd* g0, const vd* g1) {
#pragma GCC unroll 16
    for (int r = 0; r < Vectors; ++r) step_register(r, g0[r], g1[r]);
  }
};

template <int Vectors>
void integrate_vectors(const OscillatorBatch& batch) {
  Oscillators<Vectors> o(batch);
  if (batch.nn >= 2) {
    const double* ddy = batch.ddy;
    const int k = std::clamp(batch.substeps, 1, kMaxOversample);
    if (k <= 1) {
      vd g0 = splat(ddy[0]);
      for (std::int64_t m = 1; m < batch.nn; ++m) {
        const vd g1 = splat(ddy[m]);
        o.step(g0, g1);
        g0 = g1;
      }
    } else {
      // Per lane: g0 + (g1 - g0)*(j/k), the operations of one lane's excitation alike in every
      // lane, so that a period's peaks do not depend on the lanes it shares a register with.
      double fraction[kMaxOversample];
      for (int j = 1; j < k; ++j) fraction[j] = static_cast<double>(j) / k;
      const double* lane[Vectors * kLanes];
      for (int i = 0; i < Vectors * kLanes; ++i) {
        lane[i] = batch.lane_ddy[std::min(i, batch.count - 1)];
      }
      vd start[Vectors] = {}, end[Vectors] = {}, rise[Vectors], g0[Vectors], g1[Vectors];
      for (std::int64_t m = 1; m < batch.nn; ++m) {
        for (int r = 0; r < Vectors; ++r) {
          for (int l = 0; l < kLanes; ++l) {
            start[r][l] = lane[r * kLanes + l][m - 1];
            end[r][l] = lane[r * kLanes + l][m];
          }
          rise[r] = end[r] - start[r];
          g0[r] = start[r];
        }
        for (int j = 1; j < k; ++j) {
          const vd f = splat(fraction[j]);
          for (int r = 0; r < Vectors; ++r) g1[r] = start[r] + rise[r] * f;
          o.step(g0, g1);
          for (int r = 0; r < Vectors; ++r) g0[r] = g1[r];
        }
        o.step(g0, end);
      }
    }
  }
  for (int r = 0; r < Vectors; ++r) {
    for (int lane = 0; lane < kLanes; ++lane) {
      const int index = r * kLanes + lane;
      if (index >= batch.count) break;
      batch.sa[index] = o.sa[r][lane];
      batch.sv[index] = o.sv[r][lane];
      batch.sd[index] = o.sd[r][lane];
    }
  }
}

// Integrates a group with as many registers as it fills (1 ... kVectors).
template <int... I>
void dispatch(const OscillatorBatch& group, std::integer_sequence<int, I...>) {
  const int vectors = (group.count + kLanes - 1) / kLanes;
  ((vectors == I + 1 ? integrate_vectors<I + 1>(group) : void()), ...);
}

// A batch of any count (1 ... kMaxGroup) in groups of kGroup oscillators.
void integrate_groups(const OscillatorBatch& batch) {
  for (int first = 0; first < batch.count; first += kGroup) {
    OscillatorBatch group = batch;
    group.coefficients += first;
    if (group.lane_ddy != nullptr) group.lane_ddy += first;
    group.count = std::min(kGroup, batch.count - first);
    group.sa += first;
    group.sv += first;
    group.sd += first;
    dispatch(group, std::make_integer_sequence<int, kVectors>{});
  }
}

}  // namespace
}  // namespace engine::double_kernel
