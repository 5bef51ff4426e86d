// The RotD kernel: a group of periods, both horizontal components, every angle. Internal to the
// engine; one copy per instruction set, chosen at run time (as the sweep's kernels are).
//
// Work is done a chunk of samples at a time in two passes:
//  1. the recurrence, vectorised over the group's periods: both components' oscillators advance
//     through the chunk exactly as resp advances one, and their states (x, and ddx when asked)
//     are kept for the chunk, widened to double;
//  2. the angles, vectorised over angles: per period and sample, every angle's rotated value
//     cos*x1 + sin*x2 is formed in double and its magnitude folded into that angle's peak; a
//     screen (rotd_screen.h), vectorised over periods, first leaves out the samples that cannot
//     raise any peak.
// The recurrence is a latency-bound chain and the angle pass is throughput-bound; apart, each runs
// at its own best speed. The memory is a chunk's states and the peaks: none of it grows with nn.
//
// Angle lanes. Lane j (0 <= j <= N/2) carries the angle j*180/N ("forward") and, when
// 0 < j < N - j, also the angle (N - j)*180/N ("mirror"), whose direction is {-cos, sin} of the
// forward one: with p = cos*x1 and q = sin*x2 the two rotated values are p + q and q - p, and
// q - p is the very double that (-cos)*x1 + sin*x2 gives. Lanes past N/2 are padding.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/oscillator_response.h"
#include "engine/sweep_kernel.h"

namespace engine::rotd_kernel {

// Periods one kernel advances at once, per instruction set (lanes x independent registers).
inline constexpr int kBaselineGroup = 8;
inline constexpr int kAvx2Group = 8;
inline constexpr int kAvx512Group = 16;
inline constexpr int kMaxGroup = 16;
// Angle lanes are padded to a multiple of this (the widest register's doubles).
inline constexpr int kLaneAlign = 8;
// Samples per chunk.
inline constexpr int kChunk = 512;

// The angle lanes of an angle count N.
struct AngleLanes {
  int angles = 0;               // N
  int lanes = 0;                // N/2 + 1 lanes with meaning
  int padded = 0;               // lanes rounded up to kLaneAlign
  const double* cos = nullptr;  // `padded` values each (padding 0): the float directions widened
  const double* sin = nullptr;
};

// The scratch of one group, in doubles: the chunk's displacements, then (with acceleration)
// its accelerations, both [sample][component][period]; then the displacement peaks, then (with
// acceleration) the acceleration peaks, both [period][forward lanes, mirror lanes]; then the
// samples the screen lets through, laid out as the chunk's states, per quantity.
inline constexpr std::size_t kStateDoubles = std::size_t{kChunk} * 2 * kMaxGroup;
inline std::size_t peak_doubles(const AngleLanes& lanes) {
  return std::size_t{kMaxGroup} * 2 * static_cast<std::size_t>(lanes.padded);
}
inline std::size_t scratch_doubles(const AngleLanes& lanes, bool acceleration) {
  return (acceleration ? 2 : 1) * (2 * kStateDoubles + peak_doubles(lanes));
}

struct Group {
  const RespCoefficients* coefficients = nullptr;  // one per period
  int count = 0;                                   // 1 ... the kernel's group size
  const float* ddy[2] = {};  // the components' samples; null: absent (no motion)
  std::int32_t nn = 0;
  float initial_velocity[2] = {};  // vel(1) of resp per component
  const AngleLanes* lanes = nullptr;
  float* sd = nullptr;  // out: `count` rows of N peaks
  float* sa = nullptr;  // out likewise, or null: not computed
  float* largest = nullptr;  // out: per period the largest |(x1, x2)|, or null: not computed
  double* scratch = nullptr;
  // Only the samples that can raise a peak are folded (rotd_screen.h); false: every sample
  // (the reference).
  bool screened = true;
};

void integrate_group_baseline(const Group& group);
#ifdef SPECTRA_X86_KERNELS
void integrate_group_avx2(const Group& group);
void integrate_group_avx512(const Group& group);
#endif

}  // namespace engine::rotd_kernel
