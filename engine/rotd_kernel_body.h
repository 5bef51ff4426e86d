// The RotD kernel, written once and compiled once per instruction set: each rotd_kernel_*.cpp
// selects its target, defines kLanes (doubles per register), kVectors (independent registers of
// the recurrence, to hide its latency; kLanes * kVectors is the group size) and kAngleVectors
// (registers of angle lanes per pass over a chunk) in an unnamed namespace of
// engine::rotd_kernel, and then includes this file. Everything here has internal linkage.
//
// Exactness of the recurrence: a lane does what resp does for one oscillator, operation for
// operation:
//   x   = float(a12*dxf + a11*xf + b12*ddym + b11*ddyf)      (double, left to right)
//   dx  = float(a22*dxf + a21*xf + b22*ddym + b21*ddyf)
//   ddx = float(-((hw + hw)*dx) - w2*x)
// with every float widened exactly to double before use (hw + hw is exact, formed once).
//
// The rotated values: float(cos*x1 + sin*x2), evaluated in double. Their peaks are kept in
// double, unrounded, and rounded to float once at the end: rounding to nearest never reverses an
// order, so the float of the largest magnitude is the largest of the floats of the magnitudes,
// and not-a-number takes the same path through the peak rule in either precision. The result
// is the peak of the float values, to the bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/rotd_kernel.h"

namespace engine::rotd_kernel {
namespace {

typedef double vd __attribute__((vector_size(kLanes * sizeof(double))));
typedef float vf __attribute__((vector_size(kLanes * sizeof(float))));
typedef std::uint64_t vm __attribute__((vector_size(kLanes * sizeof(double))));
constexpr int kGroup = kLanes * kVectors;
constexpr int kRow = 2 * kGroup;  // doubles of one sample in the chunk's states
static_assert(kGroup <= kMaxGroup && kLaneAlign % kLanes == 0);

// Every lane v. x - 0 keeps the sign of a zero (x + 0 would not).
inline vd splat(double v) { return v - vd{}; }
inline vd load(const double* p) {
  vd v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, vd v) { std::memcpy(p, &v, sizeof v); }
inline vd widen(vf v) { return __builtin_convertvector(v, vd); }
// Clears the sign, as fabs does.
inline vd magnitude(vd v) {
  return reinterpret_cast<vd>(reinterpret_cast<vm>(v) & (vm{} + 0x7FFFFFFFFFFFFFFFu));
}
// The peak rule for magnitudes, `peak >= m ? peak : m`, as `peak > m ? peak : m`: the two differ
// only for equal values, which are the same bits (a peak is +0 or a magnitude, never -0). A
// not-a-number magnitude replaces the peak and a later magnitude replaces a not-a-number peak.
// That is the processor's maximum instruction with the peak as its first operand; spelled out,
// so that the compiler does not fold the select into the magnitude's masking and juggle
// registers around it.
inline vd peak_of(vd peak, vd m) {
#if defined(SPECTRA_ROTD_KERNEL_AVX512)
  // (The all-lanes mask form sidesteps a false uninitialised-value warning of the plain one.)
  return reinterpret_cast<vd>(
      _mm512_maskz_max_pd(0xFF, reinterpret_cast<__m512d>(peak), reinterpret_cast<__m512d>(m)));
#elif defined(SPECTRA_ROTD_KERNEL_AVX2)
  return reinterpret_cast<vd>(
      _mm256_max_pd(reinterpret_cast<__m256d>(peak), reinterpret_cast<__m256d>(m)));
#elif defined(__SSE2__)
  return reinterpret_cast<vd>(
      _mm_max_pd(reinterpret_cast<__m128d>(peak), reinterpret_cast<__m128d>(m)));
#else
  return peak > m ? peak : m;
#endif
}

// Both components' oscillators of the group, kGroup periods each.
struct Recurrence {
  vd a11[kVectors], a12[kVectors], a21[kVectors], a22[kVectors];
  vd b11[kVectors], b12[kVectors], b21[kVectors], b22[kVectors];
  vd hw2[kVectors], w2[kVectors];
  vd x[2][kVectors], dx[2][kVectors];

  // Lanes past the end of the group repeat its last period; their states are never read.
  explicit Recurrence(const Group& g) {
    for (int v = 0; v < kVectors; ++v) {
      for (int lane = 0; lane < kLanes; ++lane) {
        const RespCoefficients& c = g.coefficients[std::min(v * kLanes + lane, g.count - 1)];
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
      for (int c = 0; c < 2; ++c) {
        x[c][v] = vd{};
        dx[c][v] = splat(g.initial_velocity[c]);
      }
    }
  }

  // Steps to samples first ... first + steps - 1 (element indices, first >= 1), their states to
  // displacements[s][c][period] and, when not null, accelerations[s][c][period]. An absent
  // component's states are left as they are (zero).
  void advance(const Group& g, std::int64_t first, int steps, double* displacements,
               double* accelerations) {
    for (int s = 0; s < steps; ++s) {
      for (int c = 0; c < 2; ++c) {
        const float* ddy = g.ddy[c];
        if (ddy == nullptr) continue;
        const vd ddym = splat(ddy[first + s]);
        const vd ddyf = splat(ddy[first + s - 1]);
        for (int v = 0; v < kVectors; ++v) {
          const vd dxf = dx[c][v];
          const vd xf = x[c][v];
          x[c][v] = widen(__builtin_convertvector(
              a12[v] * dxf + a11[v] * xf + b12[v] * ddym + b11[v] * ddyf, vf));
          dx[c][v] = widen(__builtin_convertvector(
              a22[v] * dxf + a21[v] * xf + b22[v] * ddym + b21[v] * ddyf, vf));
          const int at = s * kRow + c * kGroup + v * kLanes;
          store(displacements + at, x[c][v]);
          if (accelerations != nullptr) {
            store(accelerations + at,
                  widen(__builtin_convertvector(-(hw2[v] * dx[c][v]) - w2[v] * x[c][v], vf)));
          }
        }
      }
    }
  }
};

// Folds `steps` samples of one period (states[s*kRow] component 1, states[s*kRow + kGroup]
// component 2) into V registers of angle lanes.
template <int V>
void fold_block(const double* states, int steps, const double* cos, const double* sin,
                double* forward, double* mirror) {
  vd c[V], s[V], peak_forward[V], peak_mirror[V];
  for (int v = 0; v < V; ++v) {
    c[v] = load(cos + v * kLanes);
    s[v] = load(sin + v * kLanes);
    peak_forward[v] = load(forward + v * kLanes);
    peak_mirror[v] = load(mirror + v * kLanes);
  }
  for (int t = 0; t < steps; ++t) {
    const vd x1 = splat(states[t * kRow]);
    const vd x2 = splat(states[t * kRow + kGroup]);
    for (int v = 0; v < V; ++v) {
      const vd p = c[v] * x1;
      const vd q = s[v] * x2;
      peak_forward[v] = peak_of(peak_forward[v], magnitude(p + q));
      peak_mirror[v] = peak_of(peak_mirror[v], magnitude(q - p));  // = (-cos)*x1 + sin*x2
    }
  }
  for (int v = 0; v < V; ++v) {
    store(forward + v * kLanes, peak_forward[v]);
    store(mirror + v * kLanes, peak_mirror[v]);
  }
}

// The last `vectors` (< kAngleVectors) registers of lanes.
template <int V>
void fold_tail(int vectors, const double* states, int steps, const double* cos, const double* sin,
               double* forward, double* mirror) {
  if constexpr (V >= 1) {
    if (vectors == V) {
      fold_block<V>(states, steps, cos, sin, forward, mirror);
    } else {
      fold_tail<V - 1>(vectors, states, steps, cos, sin, forward, mirror);
    }
  }
}

// Folds a chunk of one period into all its lane peaks (forward lanes, then mirror lanes).
void fold(const double* states, int steps, const AngleLanes& lanes, double* peaks) {
  const int vectors = lanes.padded / kLanes;
  double* forward = peaks;
  double* mirror = peaks + lanes.padded;
  int v = 0;
  for (; v + kAngleVectors <= vectors; v += kAngleVectors) {
    const int at = v * kLanes;
    fold_block<kAngleVectors>(states, steps, lanes.cos + at, lanes.sin + at, forward + at,
                              mirror + at);
  }
  if (v < vectors) {
    const int at = v * kLanes;
    fold_tail<kAngleVectors - 1>(vectors - v, states, steps, lanes.cos + at, lanes.sin + at,
                                 forward + at, mirror + at);
  }
}

// Rounds the lane peaks of one period to its row of N angles.
void write_row(const double* peaks, const AngleLanes& lanes, float* row) {
  const int n = lanes.angles;
  for (int j = 0; j < lanes.lanes; ++j) {
    row[j] = static_cast<float>(peaks[j]);
    if (j > 0 && j < n - j) row[n - j] = static_cast<float>(peaks[lanes.padded + j]);
  }
}

void integrate(const Group& g) {
  const AngleLanes& lanes = *g.lanes;
  const bool acceleration = g.sa != nullptr;
  const std::size_t peaks_size = peak_doubles(lanes);
  double* const displacements = g.scratch;
  double* const accelerations = acceleration ? displacements + kStateDoubles : nullptr;
  double* const sd_peaks = displacements + (acceleration ? 2 : 1) * kStateDoubles;
  double* const sa_peaks = acceleration ? sd_peaks + peaks_size : nullptr;
  std::fill(g.scratch, g.scratch + scratch_doubles(lanes, acceleration), 0.0);
  const std::size_t period_peaks = 2 * static_cast<std::size_t>(lanes.padded);

  Recurrence recurrence(g);
  for (std::int64_t first = 1; first < g.nn; first += kChunk) {
    const int steps = static_cast<int>(std::min<std::int64_t>(kChunk, g.nn - first));
    recurrence.advance(g, first, steps, displacements, accelerations);
    for (int i = 0; i < g.count; ++i) {
      fold(displacements + i, steps, lanes, sd_peaks + i * period_peaks);
      if (acceleration) fold(accelerations + i, steps, lanes, sa_peaks + i * period_peaks);
    }
  }

  const std::size_t n = static_cast<std::size_t>(lanes.angles);
  for (int i = 0; i < g.count; ++i) {
    write_row(sd_peaks + i * period_peaks, lanes, g.sd + i * n);
    if (acceleration) write_row(sa_peaks + i * period_peaks, lanes, g.sa + i * n);
  }
}

}  // namespace
}  // namespace engine::rotd_kernel
