// The sweep's kernel, written once for both precisions and compiled once per instruction set
// (kernel_bodies.h). A lane does what one oscillator's recurrence does, operation for operation,
// under one of two step rules:
//
// The program's rule (float): a lane does what resp does,
//   x   = float(a12*dxf + a11*xf + b12*ddym + b11*ddyf)      (double, left to right)
//   dx  = float(a22*dxf + a21*xf + b22*ddym + b21*ddyf)
//   ddx = float(-((hw + hw)*dx) - w2*x)
// with every float widened exactly to double before use, so the peaks agree with resp bit for
// bit. The build forbids contraction (-ffp-contract=off), so no product is fused into a sum.
// Two steps take fewer instructions than resp's statements and give the same peaks to the bit:
// - The acceleration is formed without its sign, s = (hw + hw)*dx + w2*x in double. Both
//   products are exact (a float times a float, or times twice a float, fits a double), and
//   rounding to nearest is symmetric, so s is ddx's double with the opposite sign, up to the sign
//   of a zero or of a not-a-number; the peak takes magnitudes, which drop both.
// - The acceleration peak is kept in double, over |s|, and rounded to float once at the end. The
//   rounding to float is monotonic, so the largest of the rounded magnitudes is the rounding of
//   the largest magnitude (a magnitude that overflows float rounds to infinity either way). A
//   not-a-number candidate replaces the peak and a later non-not-a-number candidate replaces a
//   not-a-number peak, in double as in float, so the peak is not-a-number after the same
//   candidates, with the bits of the same candidate: rounding a not-a-number to float keeps its
//   leading payload bits, which is what rounding each candidate on its own gives.
// The velocity and displacement peaks stay in float; the two are packed into one register of
// twice the lanes so that one magnitude and one maximum serve both.
//
// The rule of double precision from rest (double): the same two sums unrounded, from x = v = 0,
// and |hw2*v' + w2*x'|, |v'|, |x'| folded into the peaks after every (sub-)step. With k > 1
// sub-steps the excitation at the end of sub-step j of the interval from g0 to g1 is
// g0 + (g1 - g0)*(j/k), the last g1, formed alike in every lane, so that a period's peaks do not
// depend on the lanes it shares a register with.
//
// The samples are taken to double a run at a time (float: widened, a register's worth per
// instruction, rather than one per step).
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/kernels.h"

namespace engine::kernels {
namespace {

constexpr int kSweepGroup = group_of(SweepBatch<float>::kGroups);
constexpr int kSweepVectors = kSweepGroup / kLanes;
constexpr int kWidenRun = 256;  // samples taken to double at a time
static_assert(kSweepVectors >= 1 && kSweepVectors <= 8 && kSweepGroup % kLanes == 0);

// The state and peaks of `Vectors` registers of oscillators under the step rule of T.
template <class T, int Vectors>
struct Oscillators;

template <int Vectors>
struct Oscillators<float, Vectors> : StepConstants<Vectors> {
  vd x[Vectors], v[Vectors];
  vd sa[Vectors];    // acceleration peaks, in double until the end
  vf2 svd[Vectors];  // velocity and displacement peaks

  explicit Oscillators(const SweepBatch<float>& batch) {
    this->load_lanes(batch.coefficients, batch.count);
    for (int r = 0; r < Vectors; ++r) {
      x[r] = vd{};
      v[r] = splat(batch.initial_velocity);
      sa[r] = vd{};
      svd[r] = vf2{};
    }
  }
  inline void step_register(int r, vd g0, vd g1) {
    const vf x_new = narrow(this->displacement(r, x[r], v[r], g0, g1));
    const vf v_new = narrow(this->velocity(r, x[r], v[r], g0, g1));
    x[r] = widen(x_new);
    v[r] = widen(v_new);
    sa[r] = peak_of(sa[r], magnitude(this->hw2[r] * v[r] + this->w2[r] * x[r]));
    svd[r] = peak_of(svd[r], magnitude(concatenate(v_new, x_new)));
  }
  void write(const SweepBatch<float>& batch) const {
    for (int r = 0; r < Vectors; ++r) {
      const vf sa_rounded = narrow(sa[r]);
      for (int lane = 0; lane < kLanes && r * kLanes + lane < batch.count; ++lane) {
        batch.sa[r * kLanes + lane] = sa_rounded[lane];
        batch.sv[r * kLanes + lane] = svd[r][lane];
        batch.sd[r * kLanes + lane] = svd[r][kLanes + lane];
      }
    }
  }
};

template <int Vectors>
struct Oscillators<double, Vectors> : StepConstants<Vectors> {
  vd x[Vectors], v[Vectors];
  vd sa[Vectors], sv[Vectors], sd[Vectors];

  explicit Oscillators(const SweepBatch<double>& batch) {
    this->load_lanes(batch.coefficients, batch.count);
    for (int r = 0; r < Vectors; ++r) {
      x[r] = vd{};
      v[r] = vd{};
      sa[r] = vd{};
      sv[r] = vd{};
      sd[r] = vd{};
    }
  }
  inline void step_register(int r, vd g0, vd g1) {
    const vd x_new = this->displacement(r, x[r], v[r], g0, g1);
    v[r] = this->velocity(r, x[r], v[r], g0, g1);
    x[r] = x_new;
    sa[r] = peak_of(sa[r], magnitude(this->hw2[r] * v[r] + this->w2[r] * x[r]));
    sv[r] = peak_of(sv[r], magnitude(v[r]));
    sd[r] = peak_of(sd[r], magnitude(x[r]));
  }
  void write(const SweepBatch<double>& batch) const {
    for (int r = 0; r < Vectors; ++r) {
      for (int lane = 0; lane < kLanes && r * kLanes + lane < batch.count; ++lane) {
        batch.sa[r * kLanes + lane] = sa[r][lane];
        batch.sv[r * kLanes + lane] = sv[r][lane];
        batch.sd[r * kLanes + lane] = sd[r][lane];
      }
    }
  }
};

// The samples start ... start+count-1 of a record as doubles: for float widened into `wide`,
// for double the record's own.
inline const double* as_doubles(const float* samples, int count, double* wide) {
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    vf run;
    std::memcpy(&run, samples + i, sizeof run);
    const vd widened = widen(run);
    std::memcpy(wide + i, &widened, sizeof widened);
  }
  for (; i < count; ++i) wide[i] = samples[i];
  return wide;
}
inline const double* as_doubles(const double* samples, int, double*) { return samples; }

// Every register driven by the batch's one component, one step per interval.
template <class T, int Vectors>
void step_samples(Oscillators<T, Vectors>& o, const SweepBatch<T>& batch) {
  alignas(64) double wide[kWidenRun];
  vd g0 = splat(static_cast<double>(batch.ddy[0]));
  for (std::int64_t start = 1; start < batch.nn; start += kWidenRun) {
    const int count = static_cast<int>(std::min<std::int64_t>(kWidenRun, batch.nn - start));
    const double* run = as_doubles(batch.ddy + start, count, wide);
    for (int i = 0; i < count; ++i) {
      const vd g1 = splat(run[i]);
      // Unrolled in full, so that every register's state stays in a register.
#pragma GCC unroll 16
      for (int r = 0; r < Vectors; ++r) o.step_register(r, g0, g1);
      g0 = g1;
    }
  }
}

// Every lane driven by its own record, k sub-steps per interval (double only).
template <int Vectors>
void step_substeps(Oscillators<double, Vectors>& o, const SweepBatch<double>& batch, int k) {
  double fraction[kMaxOversample + 1];
  for (int j = 1; j < k; ++j) fraction[j] = static_cast<double>(j) / k;
  const double* lane[Vectors * kLanes];
  for (int i = 0; i < Vectors * kLanes; ++i) lane[i] = batch.lane_ddy[std::min(i, batch.count - 1)];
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
#pragma GCC unroll 16
      for (int r = 0; r < Vectors; ++r) o.step_register(r, g0[r], g1[r]);
      for (int r = 0; r < Vectors; ++r) g0[r] = g1[r];
    }
#pragma GCC unroll 16
    for (int r = 0; r < Vectors; ++r) o.step_register(r, g0[r], end[r]);
  }
}

// Integrates the first Vectors * kLanes oscillators of the batch or fewer.
template <class T, int Vectors>
void integrate_vectors(const SweepBatch<T>& batch) {
  Oscillators<T, Vectors> o(batch);
  if (batch.nn >= 2) {
    if constexpr (std::is_same_v<T, double>) {
      const int k = std::clamp(batch.substeps, 1, kMaxOversample);
      if (k > 1) {
        step_substeps(o, batch, k);
      } else {
        step_samples(o, batch);
      }
    } else {
      step_samples(o, batch);
    }
  }
  o.write(batch);
}

// Integrates a group with as many registers as it fills (1 ... kSweepVectors).
template <class T, int... I>
void integrate_filled(const SweepBatch<T>& group, std::integer_sequence<int, I...>) {
  const int vectors = (group.count + kLanes - 1) / kLanes;
  ((vectors == I + 1 ? integrate_vectors<T, I + 1>(group) : void()), ...);
}

// A batch of any count (1 ... kMaxGroup) in groups of kSweepGroup oscillators; a group that is
// not full takes only the registers it fills, the last of them padded.
template <class T>
void integrate_sweep(const SweepBatch<T>& batch) {
  assert(batch.count >= 1 && batch.count <= SweepBatch<T>::kMaxGroup);
  assert(batch.coefficients != nullptr && batch.sa != nullptr && batch.sv != nullptr &&
         batch.sd != nullptr);
  assert(batch.substeps >= 1 && (std::is_same_v<T, double> || batch.substeps == 1));
  assert(batch.nn < 2 || (batch.substeps == 1 ? batch.ddy != nullptr : batch.lane_ddy != nullptr));
  for (int first = 0; first < batch.count; first += kSweepGroup) {
    SweepBatch<T> group = batch;
    group.coefficients += first;
    if (group.lane_ddy != nullptr) group.lane_ddy += first;
    group.count = std::min(kSweepGroup, batch.count - first);
    group.sa += first;
    group.sv += first;
    group.sd += first;
    integrate_filled(group, std::make_integer_sequence<int, kSweepVectors>{});
  }
}

}  // namespace
}  // namespace engine::kernels
