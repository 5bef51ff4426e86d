// Batched integration for the fast sweep: many oscillators of one component advanced together,
// sample by sample, with the double-precision steps in vector registers.
//
// Internal to the engine. Each kernel is built for one instruction set in its own translation
// unit; the sweep picks one at run time. Every lane performs exactly the IEEE operations of
// resp, in the same order, with the same float roundings, so the peaks agree with resp bit for
// bit (see sweep_kernel_body.h for the two places where a lane takes a shorter way to the same
// bits). The kernels read the record and write peaks only: no histories are kept.
#pragma once

#include <cstdint>

#include "engine/oscillator_response.h"

namespace engine::sweep_kernel {

// One batch: `count` oscillators driven by the same component.
struct OscillatorBatch {
  const RespCoefficients* coefficients = nullptr;  // one per oscillator
  int count = 0;                                   // 1 ... kMaxGroup
  const float* ddy = nullptr;                      // samples 1 ... nn; not read when nn < 2
  std::int32_t nn = 0;
  float initial_velocity = 0;  // vel(1) of resp: the same for every oscillator of the batch
  float* sa = nullptr;         // out: `count` peaks each
  float* sv = nullptr;
  float* sd = nullptr;
};

// Oscillators that one kernel advances at once (lanes x independent registers: enough registers
// that their recurrences, each a chain of dependent steps, keep the vector pipes busy, and few
// enough that the state stays in registers). A batch is processed in groups of this size; a
// group that is not full takes only the registers it fills, the last of them padded.
inline constexpr int kBaselineGroup = 8;  // 2 doubles per register (SSE2 on x86-64), 4 registers
inline constexpr int kAvx2Group = 16;     // 4 doubles per register, 4 registers
inline constexpr int kAvx512Group = 40;   // 8 doubles per register, 5 registers
inline constexpr int kMaxGroup = 40;      // the largest of the three
static_assert(kBaselineGroup <= kMaxGroup && kAvx2Group <= kMaxGroup && kAvx512Group <= kMaxGroup);

// Computes the peaks of every oscillator of the batch (count 1 ... kMaxGroup). Never fails.
void integrate_batch_baseline(const OscillatorBatch& batch);
#if defined(__x86_64__) || defined(__i386__)
#define SPECTRA_X86_KERNELS 1
void integrate_batch_avx2(const OscillatorBatch& batch);
void integrate_batch_avx512(const OscillatorBatch& batch);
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

}  // namespace engine::sweep_kernel
