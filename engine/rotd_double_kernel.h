// The double-precision RotD kernel: a group of periods with the same sub-step count, both
// horizontal components, every angle, the oscillators of double_response.h started at rest.
// Internal to the engine; one copy per instruction set, chosen at run time. It works as the
// program's RotD kernel does (rotd_kernel.h: a chunk of steps at a time, the recurrence
// vectorised over periods, then the angle pass of rotd_fold_body.h vectorised over angles),
// with the recurrence of double_kernel.h (sub-steps included) and no rounding to float anywhere:
// the states are doubles, the directions the doubles of the angles, the peaks written as they
// are.
#pragma once

#include <cstdint>

#include "engine/double_response.h"
#include "engine/rotd_kernel.h"

namespace engine::rotd_kernel {

struct DoubleGroup {
  const DoubleCoefficients* coefficients = nullptr;  // one per period, for the sub-step
  int count = 0;                                     // 1 ... the kernel's group size
  const double* ddy[2] = {};  // the components' samples; null: absent (no motion)
  std::int64_t nn = 0;
  int substeps = 1;  // k, 1 ... kMaxOversample
  const AngleLanes* lanes = nullptr;
  double* sd = nullptr;       // out: `count` rows of N peaks
  double* sa = nullptr;       // out likewise, or null: not computed
  double* largest = nullptr;  // out: per period the largest |(x1, x2)|, or null
  double* scratch = nullptr;  // scratch_doubles(lanes, sa != nullptr)
  bool screened = true;       // as for Group
};

void integrate_double_group_baseline(const DoubleGroup& group);
#ifdef SPECTRA_X86_KERNELS
void integrate_double_group_avx2(const DoubleGroup& group);
void integrate_double_group_avx512(const DoubleGroup& group);
#endif

}  // namespace engine::rotd_kernel
