// The vector operations every kernel body is written in, for the register width of the
// translation unit that includes them (kernel_bodies.h: kWidth, kLanes doubles per register,
// SPECTRA_KERNEL_AVX2 or SPECTRA_KERNEL_AVX512 where those are the target). Everything here has
// internal linkage, so the differently compiled copies never meet at link time.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace engine::kernels {
namespace {

typedef double vd __attribute__((vector_size(kLanes * sizeof(double))));
typedef std::uint64_t vdu __attribute__((vector_size(kLanes * sizeof(double))));
typedef float vf __attribute__((vector_size(kLanes * sizeof(float))));
// Two float vectors side by side (the sweep's velocities in lanes 0 ... kLanes-1, displacements
// after them).
typedef float vf2 __attribute__((vector_size(2 * kLanes * sizeof(float))));
typedef std::uint32_t vf2u __attribute__((vector_size(2 * kLanes * sizeof(float))));

// Every lane v. v - 0 keeps the sign of a zero (v + 0 would not).
inline vd splat(double v) { return v - vd{}; }

inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, vd v) { std::memcpy(p, &v, sizeof v); }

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

// Two float vectors side by side in one register.
inline vf2 concatenate(vf low, vf high) {
#if defined(SPECTRA_KERNEL_AVX512)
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

// The peak rule of update_peak, `peak >= magnitude ? peak : magnitude`, for magnitudes (sign bit
// clear), written as `peak > magnitude ? peak : magnitude`, which picks the same bits: the two
// differ only when peak == magnitude, and two equal non-negative values are the same value (a
// peak is +0 or a magnitude, never -0). A comparison with not-a-number is false in both forms,
// so a not-a-number magnitude replaces the peak and a later magnitude replaces a not-a-number
// peak. This form is the processor's maximum instruction with the peak as its first operand;
// it is named, so that the compiler does not fold the select into the magnitude's masking and
// juggle registers around it.
#if defined(SPECTRA_KERNEL_AVX512)
// (The all-lanes mask forms sidestep a false uninitialised-value warning of the plain ones.)
inline vd peak_of(vd peak, vd magnitude) {
  return reinterpret_cast<vd>(_mm512_maskz_max_pd(0xFF, reinterpret_cast<__m512d>(peak),
                                                  reinterpret_cast<__m512d>(magnitude)));
}
inline vf2 peak_of(vf2 peak, vf2 magnitude) {
  return reinterpret_cast<vf2>(_mm512_maskz_max_ps(0xFFFF, reinterpret_cast<__m512>(peak),
                                                   reinterpret_cast<__m512>(magnitude)));
}
#elif defined(SPECTRA_KERNEL_AVX2)
inline vd peak_of(vd peak, vd magnitude) {
  return reinterpret_cast<vd>(
      _mm256_max_pd(reinterpret_cast<__m256d>(peak), reinterpret_cast<__m256d>(magnitude)));
}
inline vf2 peak_of(vf2 peak, vf2 magnitude) {
  return reinterpret_cast<vf2>(
      _mm256_max_ps(reinterpret_cast<__m256>(peak), reinterpret_cast<__m256>(magnitude)));
}
#else
template <typename V>
inline V peak_of(V peak, V magnitude) {
  return peak > magnitude ? peak : magnitude;
}
#endif

// The constants of one step for `Vectors` registers of lanes: lane l of register r takes
// coefficients[min(r*kLanes + l, count - 1)], so that lanes past the end repeat the last
// oscillator (they compute nothing the real lanes do not; their results are dropped).
// hw2 is 2 h w: for float formed once as hw + hw in double (exact, the value resp forms at
// every step).
template <int Vectors>
struct StepConstants {
  vd a11[Vectors], a12[Vectors], a21[Vectors], a22[Vectors];
  vd b11[Vectors], b12[Vectors], b21[Vectors], b22[Vectors];
  vd hw2[Vectors], w2[Vectors];

  template <class C>
  void load_lanes(const C* coefficients, int count) {
    for (int r = 0; r < Vectors; ++r) {
      for (int lane = 0; lane < kLanes; ++lane) {
        const C& c = coefficients[std::min(r * kLanes + lane, count - 1)];
        a11[r][lane] = c.a11;
        a12[r][lane] = c.a12;
        a21[r][lane] = c.a21;
        a22[r][lane] = c.a22;
        b11[r][lane] = c.b11;
        b12[r][lane] = c.b12;
        b21[r][lane] = c.b21;
        b22[r][lane] = c.b22;
        hw2[r][lane] = twice_hw(c);
        w2[r][lane] = c.w2;
      }
    }
  }
  static double twice_hw(const RespCoefficients& c) {
    return static_cast<double>(c.hw) + static_cast<double>(c.hw);
  }
  static double twice_hw(const RestCoefficients& c) { return c.hw2; }

  // The two sums of one step of register r from state (x, v) with ground accelerations g0, g1,
  // left to right as resp writes them: x' = a12 v + a11 x + b12 g1 + b11 g0, v' likewise.
  inline vd displacement(int r, vd x, vd v, vd g0, vd g1) const {
    return a12[r] * v + a11[r] * x + b12[r] * g1 + b11[r] * g0;
  }
  inline vd velocity(int r, vd x, vd v, vd g0, vd g1) const {
    return a22[r] * v + a21[r] * x + b22[r] * g1 + b21[r] * g0;
  }
};

// The excitation at the end of sub-step j (0 ... k) of the interval from g0 to g1: g0, then
// g0 + (g1 - g0)*(j/k) in double with fraction[j] = j/k, the last exactly g1.
inline double excitation(double g0, double g1, int j, int k, const double* fraction) {
  if (j == 0) return g0;
  if (j == k) return g1;
  return g0 + (g1 - g0) * fraction[j];
}

}  // namespace
}  // namespace engine::kernels
