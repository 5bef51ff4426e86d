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
//
// Two steps take fewer instructions than resp's statements and give the same peaks to the bit:
//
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
//
// The velocity and displacement peaks stay in float; the two are packed into one register of
// twice the lanes so that one magnitude and one maximum serve both. The samples are widened to
// double a run at a time, a register's worth per instruction, rather than one per step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/sweep_kernel.h"

namespace engine::sweep_kernel {
namespace {

typedef double vd __attribute__((vector_size(kLanes * sizeof(double))));
typedef std::uint64_t vdu __attribute__((vector_size(kLanes * sizeof(double))));
typedef float vf __attribute__((vector_size(kLanes * sizeof(float))));
// Two float vectors side by side: velocities in lanes 0 ... kLanes-1, displacements after them.
typedef float vf2 __attribute__((vector_size(2 * kLanes * sizeof(float))));
typedef std::uint32_t vf2u __attribute__((vector_size(2 * kLanes * sizeof(float))));
constexpr int kGroup = kLanes * kVectors;
constexpr int kWidenRun = 256;  // samples widened at a time
static_assert(kVectors >= 1 && kVectors <= 8);

// A float vector widened exactly to double.
inline vd widen(vf v) {
  // One instruction, where the generic conversion would go through two halves.
#if defined(SPECTRA_KERNEL_AVX512)
  // (The all-lanes mask form sidesteps a false uninitialised-value warning of the plain one.)
  return reinterpret_cast<vd>(_mm512_maskz_cvtps_pd(0xFF, reinterpret_cast<__m256>(v)));
#elif defined(SPECTRA_KERNEL_AVX2)
  return reinterpret_cast<vd>(_mm256_cvtps_pd(reinterpret_cast<__m128>(v)));
#else
  return __builtin_convertvector(v, vd);
#endif
}

// A double vector rounded to float, lane by lane (the current rounding mode: to nearest).
inline vf narrow(vd v) { return __builtin_convertvector(v, vf); }

template <int... I>
inline vf2 concatenate(vf low, vf high, std::integer_sequence<int, I...>) {
  return __builtin_shufflevector(low, high, I...);
}

// The velocities and displacements side by side in one register.
inline vf2 concatenate(vf low, vf high) {
#if defined(SPECTRA_KERNEL_AVX512)
  // (The all-lanes mask forms here and below sidestep a false uninitialised-value warning of the
  // plain ones.)
  return reinterpret_cast<vf2>(
      _mm512_maskz_insertf64x4(0xFF, _mm512_castpd256_pd512(reinterpret_cast<__m256d>(low)),
                               reinterpret_cast<__m256d>(high), 1));
#elif defined(SPECTRA_KERNEL_AVX2)
  return reinterpret_cast<vf2>(_mm256_insertf128_ps(
      _mm256_castps128_ps256(reinterpret_cast<__m128>(low)), reinterpret_cast<__m128>(high), 1));
#else
  return concatenate(low, high, std::make_integer_sequence<int, 2 * kLanes>{});
#endif
}

// Magnitudes: the sign bit cleared, as fabs does (for a not-a-number too).
inline vd magnitude(vd v) {
  return reinterpret_cast<vd>(reinterpret_cast<vdu>(v) & ~(vdu{} + (std::uint64_t{1} << 63)));
}
inline vf2 magnitude(vf2 v) {
  return reinterpret_cast<vf2>(reinterpret_cast<vf2u>(v) & (vf2u{} + 0x7FFFFFFFu));
}

// The peak rule, `peak >= magnitude ? peak : magnitude`, for magnitudes (sign bit clear).
// Written as `peak > magnitude ? peak : magnitude`, which picks the same bits: the two differ
// only when peak == magnitude, and two equal non-negative values are the same value (a peak is
// +0 or a magnitude, never -0). A comparison with not-a-number is false in both forms, so a
// not-a-number magnitude replaces the peak and a later magnitude replaces a not-a-number peak.
// This form is the processor's maximum instruction with its operand order. With AVX-512 it is
// named: left to itself, the compiler folds the magnitude into a masked select there, which
// takes more instructions.
#if defined(SPECTRA_KERNEL_AVX512)
inline vd peak_of(vd peak, vd magnitude) {
  return reinterpret_cast<vd>(_mm512_maskz_max_pd(0xFF, reinterpret_cast<__m512d>(peak),
                                                  reinterpret_cast<__m512d>(magnitude)));
}
inline vf2 peak_of(vf2 peak, vf2 magnitude) {
  return reinterpret_cast<vf2>(_mm512_maskz_max_ps(0xFFFF, reinterpret_cast<__m512>(peak),
                                                   reinterpret_cast<__m512>(magnitude)));
}
#else
template <typename V>
inline V peak_of(V peak, V magnitude) {
  return peak > magnitude ? peak : magnitude;
}
#endif

// Integrates the first `kVectors * kLanes` oscillators of the batch or fewer: `Vectors`
// registers of kLanes, the last one padded when the batch ends inside it. Padding lanes repeat
// the batch's last oscillator, so they compute nothing that the real lanes do not; their results
// are dropped.
template <int Vectors>
void integrate_vectors(const OscillatorBatch& batch) {
  vd a11[Vectors], a12[Vectors], a21[Vectors], a22[Vectors];
  vd b11[Vectors], b12[Vectors], b21[Vectors], b22[Vectors];
  vd hw2[Vectors], w2[Vectors];
  for (int v = 0; v < Vectors; ++v) {
    for (int lane = 0; lane < kLanes; ++lane) {
      const int index = std::min(v * kLanes + lane, batch.count - 1);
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
  vd x[Vectors], dx[Vectors];
  vd sa[Vectors];    // acceleration peaks, in double until the end
  vf2 svd[Vectors];  // velocity and displacement peaks
  for (int v = 0; v < Vectors; ++v) {
    x[v] = vd{};
    dx[v] = static_cast<double>(batch.initial_velocity) - vd{};
    sa[v] = vd{};
    svd[v] = vf2{};
  }

  // One step of every register: from the state at sample m-1 to sample m, with the ground
  // accelerations at both ends of the interval. Unrolled in full, so that every register's state
  // stays in a register.
  const auto step = [&](vd ddyf, vd ddym) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) {
      const vd dxf = dx[v];
      const vd xf = x[v];
      const vf x_new = narrow(a12[v] * dxf + a11[v] * xf + b12[v] * ddym + b11[v] * ddyf);
      const vf dx_new = narrow(a22[v] * dxf + a21[v] * xf + b22[v] * ddym + b21[v] * ddyf);
      x[v] = widen(x_new);
      dx[v] = widen(dx_new);
      sa[v] = peak_of(sa[v], magnitude(hw2[v] * dx[v] + w2[v] * x[v]));
      svd[v] = peak_of(svd[v], magnitude(concatenate(dx_new, x_new)));
    }
  };
  if (batch.nn >= 2) {
    // The samples are widened to double a run at a time, a register's worth to an instruction,
    // and then taken from memory into every lane: far cheaper than widening each on its own.
    alignas(64) double wide[kWidenRun];
    vd ddyf = static_cast<double>(batch.ddy[0]) - vd{};  // x - 0 keeps the sign of a zero
    for (std::int32_t start = 1; start < batch.nn; start += kWidenRun) {
      const int count = static_cast<int>(std::min<std::int32_t>(kWidenRun, batch.nn - start));
      int i = 0;
      for (; i + kLanes <= count; i += kLanes) {
        vf run;
        std::memcpy(&run, batch.ddy + start + i, sizeof run);
        const vd widened = widen(run);
        std::memcpy(wide + i, &widened, sizeof widened);
      }
      for (; i < count; ++i) wide[i] = batch.ddy[start + i];
      for (i = 0; i < count; ++i) {
        const vd ddym = wide[i] - vd{};
        step(ddyf, ddym);
        ddyf = ddym;
      }
    }
  }

  for (int v = 0; v < Vectors; ++v) {
    const vf sa_rounded = narrow(sa[v]);
    for (int lane = 0; lane < kLanes; ++lane) {
      const int index = v * kLanes + lane;
      if (index >= batch.count) break;
      batch.sa[index] = sa_rounded[lane];
      batch.sv[index] = svd[v][lane];
      batch.sd[index] = svd[v][kLanes + lane];
    }
  }
}

// Integrates a group with as many registers as it fills (1 ... kVectors).
template <int... I>
void dispatch(const OscillatorBatch& group, std::integer_sequence<int, I...>) {
  const int vectors = (group.count + kLanes - 1) / kLanes;
  ((vectors == I + 1 ? integrate_vectors<I + 1>(group) : void()), ...);
}

// A batch of any count (1 ... kMaxGroup) in groups of kGroup oscillators; a group that is not
// full takes only the registers it fills.
void integrate_groups(const OscillatorBatch& batch) {
  for (int first = 0; first < batch.count; first += kGroup) {
    OscillatorBatch group = batch;
    group.coefficients += first;
    group.count = std::min(kGroup, batch.count - first);
    group.sa += first;
    group.sv += first;
    group.sd += first;
    dispatch(group, std::make_integer_sequence<int, kVectors>{});
  }
}

}  // namespace
}  // namespace engine::sweep_kernel
