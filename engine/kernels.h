// The engine's vector kernels: the batches they integrate, how many oscillators each advances at
// once, and the one choice of a kernel for a register width (choose_kernel).
//
// Internal to the engine. Two families, each written once for both precisions (the element type
// T: float for the program's numerics, double for double precision from rest):
//  - the sweep (sweep_kernel_body.h): many oscillators of one component, the peaks of each;
//  - RotD (rotd_kernel_body.h): a group of periods, both horizontal components, every angle.
// Every body is compiled once per instruction set by one translation unit per instruction set
// (kernels_baseline.cpp, kernels_avx2.cpp, kernels_avx512.cpp, through kernel_bodies.h), and the
// callers pick one at run time. The kernels read the record and write peaks only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/double_response.h"
#include "engine/oscillator_response.h"
#include "engine/spectrum_sweep.h"

namespace engine::kernels {

// The constants of one step: the program's (resp_coefficients) for float, those of the step
// from rest (rest_coefficients) for double.
template <class T>
using Coefficients =
    std::conditional_t<std::is_same_v<T, float>, RespCoefficients, RestCoefficients>;

// Oscillators (or periods) a kernel advances at once, per register width: lanes x independent
// registers, enough registers that their recurrences, each a chain of dependent steps, keep the
// vector pipes busy, and few enough that the state stays in registers.
struct GroupSizes {
  int baseline = 0;  // 2 doubles per register (SSE2 on x86-64)
  int avx2 = 0;      // 4 doubles per register
  int avx512 = 0;    // 8 doubles per register
};

// One batch of the sweep: `count` oscillators, all with the same number of sub-steps per
// interval. With one sub-step every oscillator is driven by `ddy`; with more (double only),
// oscillator i is driven by `lane_ddy[i]`, so that the few oversampled periods of a sweep can
// fill the registers with the components of one period.
template <class T>
struct SweepBatch {
  static constexpr GroupSizes kGroups{8, 16, 40};  // 4, 4 and 5 registers
  static constexpr int kMaxGroup = 40;

  const Coefficients<T>* coefficients = nullptr;  // one per oscillator (for the sub-step)
  int count = 0;                                  // 1 ... kMaxGroup
  const T* ddy = nullptr;              // one sub-step: samples 1 ... nn; not read if nn < 2
  const T* const* lane_ddy = nullptr;  // more sub-steps: one record per oscillator, likewise
  std::int64_t nn = 0;
  int substeps = 1;        // k: 1 ... kMaxOversample; always 1 for float
  T initial_velocity = 0;  // the velocity at sample 1: vel(1) of resp for float, 0 for double
  T* sa = nullptr;         // out: `count` peaks each
  T* sv = nullptr;
  T* sd = nullptr;
};

// The angle lanes of an angle count N (see rotd_kernel_body.h).
struct AngleLanes {
  int angles = 0;               // N
  int lanes = 0;                // N/2 + 1 lanes with meaning
  int padded = 0;               // lanes rounded up to kLaneAlign
  const double* cos = nullptr;  // `padded` values each (padding 0): the directions as doubles
  const double* sin = nullptr;
};

// One group of RotD: `count` periods with the same sub-step count, both horizontal components,
// every angle.
template <class T>
struct RotdGroup {
  static constexpr GroupSizes kGroups{8, 8, 16};
  static constexpr int kMaxGroup = 16;
  // Angle lanes are padded to a multiple of this (the widest register's doubles).
  static constexpr int kLaneAlign = 8;
  // Steps per chunk: the recurrence runs a chunk ahead of the angle pass.
  static constexpr int kChunk = 512;
  // The scratch, in doubles: the chunk's displacements, then (with acceleration) its
  // accelerations, both [step][component][period]; then the displacement peaks, then (with
  // acceleration) the acceleration peaks, both [period][forward lanes, mirror lanes]; then the
  // steps the screen lets through, laid out as the chunk's states, per quantity.
  static constexpr std::size_t kStateDoubles = std::size_t{kChunk} * 2 * kMaxGroup;
  static std::size_t peak_doubles(const AngleLanes& lanes) {
    return std::size_t{kMaxGroup} * 2 * static_cast<std::size_t>(lanes.padded);
  }
  static std::size_t scratch_doubles(const AngleLanes& lanes, bool acceleration) {
    return (acceleration ? 2 : 1) * (2 * kStateDoubles + peak_doubles(lanes));
  }

  const Coefficients<T>* coefficients = nullptr;  // one per period (for the sub-step)
  int count = 0;                                  // 1 ... the kernel's group size
  const T* ddy[2] = {};  // the components' samples; null: absent (no motion)
  std::int64_t nn = 0;
  int substeps = 1;            // k: 1 ... kMaxOversample; always 1 for float
  T initial_velocity[2] = {};  // per component, as for SweepBatch
  const AngleLanes* lanes = nullptr;
  T* sd = nullptr;            // out: `count` rows of N peaks
  T* sa = nullptr;            // out likewise, or null: not computed
  T* largest = nullptr;       // out: per period the largest |(x1, x2)|, or null
  double* scratch = nullptr;  // scratch_doubles(*lanes, sa != nullptr)
  // Only the steps that can raise a peak are folded (rotd_screen.h); false: every step (the
  // reference).
  bool screened = true;
};

// The kernel of width W for a batch type (SweepBatch<T>, RotdGroup<T>): computes the peaks of
// every oscillator of the batch. Never fails. Defined for baseline everywhere and for avx2 and
// avx512 on x86 (kernel_bodies.h).
template <VectorWidth W, class Batch>
void integrate(const Batch& batch);

template <class Batch>
struct Kernel {
  void (*integrate)(const Batch&) = nullptr;
  int group = 0;  // oscillators it advances at once: the default unit of work
};

// The width a request resolves to: `automatic` the widest this processor offers, a width it
// lacks `baseline`.
VectorWidth resolve_width(VectorWidth width);

// The kernel of a family for a requested width (resolved as resolve_width does).
template <class Batch>
Kernel<Batch> choose_kernel(VectorWidth width) {
  switch (resolve_width(width)) {
#if defined(__x86_64__) || defined(__i386__)
    case VectorWidth::avx512:
      return {&integrate<VectorWidth::avx512, Batch>, Batch::kGroups.avx512};
    case VectorWidth::avx2:
      return {&integrate<VectorWidth::avx2, Batch>, Batch::kGroups.avx2};
#endif
    default:
      return {&integrate<VectorWidth::baseline, Batch>, Batch::kGroups.baseline};
  }
}

}  // namespace engine::kernels

#if defined(__x86_64__) || defined(__i386__)
#define SPECTRA_X86_KERNELS 1
#endif

// Compiles every function defined between the two for instruction set `isa` ("avx2",
// "avx512f"); GCC and clang spell this apart.
#define SPECTRA_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define SPECTRA_TARGET_BEGIN(isa) \
  SPECTRA_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define SPECTRA_TARGET_END() SPECTRA_PRAGMA(clang attribute pop)
#else
#define SPECTRA_TARGET_BEGIN(isa) SPECTRA_PRAGMA(GCC push_options) SPECTRA_PRAGMA(GCC target(isa))
#define SPECTRA_TARGET_END() SPECTRA_PRAGMA(GCC pop_options)
#endif

namespace engine::kernels {

// What the two numerics do apart around a kernel, for the sweep's and RotD's work alike.
// The constants of the step for damping h and period T with k sub-steps per interval dt:
// resp_coefficients at program_omega(T) for float (k is 1), rest_coefficients at
// circular_frequency(T) and dt/k for double.
inline RespCoefficients step_coefficients(float h, float period, float dt, int) {
  return resp_coefficients(h, program_omega(period), dt);
}
inline RestCoefficients step_coefficients(double h, double period, double dt, int k) {
  return rest_coefficients(h, circular_frequency(period), dt / k);
}
// The velocity the recurrence starts from, given the first sample: resp's vel(1) for float, 0
// (at rest) for double.
inline float start_velocity(float ddy1, float dt) { return resp_initial_velocity(ddy1, dt); }
inline double start_velocity(double, double) { return 0; }
// Sub-steps per interval: none for float, oversample_factor for double.
inline int substeps_for(float, float, Oversampling) { return 1; }
inline int substeps_for(double dt, double period, Oversampling oversampling) {
  return oversample_factor(dt, period, oversampling);
}

}  // namespace engine::kernels
