// Batched integration for the double-precision sweep: many oscillators of one component, all
// with the same number of sub-steps per interval, advanced together in vector registers.
//
// Internal to the engine. As for the program's sweep (sweep_kernel.h), each kernel is built for
// one instruction set in its own translation unit and the sweep picks one at run time. A lane
// does what the method does for one oscillator, in double, in this order:
//   x'  = a12*v + a11*x + b12*g1 + b11*g0
//   v'  = a22*v + a21*x + b22*g1 + b21*g0
//   |acceleration| = |hw2*v' + w2*x'|
// and folds |x'|, |v'| and the acceleration's magnitude into the peaks after every (sub-)step,
// by the program's peak rule (a not-a-number replaces the peak, a later number replaces a
// not-a-number peak).
#pragma once

#include <cstdint>

#include "engine/double_response.h"
#include "engine/sweep_kernel.h"

namespace engine::double_kernel {

// One batch: `count` oscillators with the same sub-step count, starting at rest. With one
// sub-step per interval all are driven by the same component, `ddy`; with more, oscillator i is
// driven by `lane_ddy[i]`, so that the few oversampled periods of a sweep can fill the registers
// with the components of one period (their sub-steps form the excitation per lane).
struct OscillatorBatch {
  const DoubleCoefficients* coefficients = nullptr;  // one per oscillator, for the sub-step
  int count = 0;                                     // 1 ... kMaxGroup
  const double* ddy = nullptr;  // substeps == 1: samples 1 ... nn; not read when nn < 2
  const double* const* lane_ddy = nullptr;  // substeps > 1: one record per oscillator, likewise
  std::int64_t nn = 0;
  int substeps = 1;      // k: sub-steps per interval, 1 ... kMaxOversample
  double* sa = nullptr;  // out: `count` peaks each
  double* sv = nullptr;
  double* sd = nullptr;
};

// Oscillators one kernel advances at once (the program's sweep's sizes: its reasons hold here).
inline constexpr int kBaselineGroup = sweep_kernel::kBaselineGroup;
inline constexpr int kAvx2Group = sweep_kernel::kAvx2Group;
inline constexpr int kAvx512Group = sweep_kernel::kAvx512Group;
inline constexpr int kMaxGroup = sweep_kernel::kMaxGroup;

// Computes the peaks of every oscillator of the batch. Never fails.
void integrate_batch_baseline(const OscillatorBatch& batch);
#ifdef SPECTRA_X86_KERNELS
void integrate_batch_avx2(const OscillatorBatch& batch);
void integrate_batch_avx512(const OscillatorBatch& batch);
#endif

}  // namespace engine::double_kernel
