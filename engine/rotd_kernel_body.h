// The RotD kernel, written once for both precisions and compiled once per instruction set
// (kernel_bodies.h): a group of periods, both horizontal components, every angle.
//
// Work is done a chunk of steps at a time in two passes:
//  1. the recurrence, vectorised over the group's periods: both components' oscillators advance
//     through the chunk by the step rule of T (the sweep kernel's: float as resp advances one,
//     double from rest with its sub-steps, so that angle 0 and 90 degrees give the sweep's
//     peaks of components 1 and 2 to the bit), and their states (x, and the absolute
//     acceleration when asked) are kept for the chunk as doubles;
//  2. the angles, vectorised over angles: per period and step, every angle's rotated value
//     cos*x1 + sin*x2 is formed in double and its magnitude folded into that angle's peak.
// The recurrence is a latency-bound chain and the angle pass is throughput-bound; apart, each runs
// at its own best speed. The memory is a chunk's states and the peaks: none of it grows with nn.
//
// Float: the rotated values are float(cos*x1 + sin*x2) with the float directions, evaluated in
// double. Their peaks are kept in double, unrounded, and rounded to float once at the end:
// rounding to nearest never reverses an order, so the float of the largest magnitude is the
// largest of the floats of the magnitudes, and not-a-number takes the same path through the peak
// rule in either precision. The result is the peak of the float values, to the bit. Double: the
// states, directions and peaks are doubles, written as they are.
//
// Angle lanes. Lane j (0 <= j <= N/2) carries the angle j*180/N ("forward") and, when
// 0 < j < N - j, also the angle (N - j)*180/N ("mirror"), whose direction is {-cos, sin} of the
// forward one: with p = cos*x1 and q = sin*x2 the two rotated values are p + q and q - p, and
// q - p is the very double that (-cos)*x1 + sin*x2 gives. Lanes past N/2 are padding.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <type_traits>

#include "engine/kernels.h"

namespace engine::kernels {
namespace {

constexpr int kRotdGroup = group_of(RotdGroup<float>::kGroups);
constexpr int kRotdVectors = kRotdGroup / kLanes;
constexpr int kRow = 2 * kRotdGroup;  // doubles of one step in the chunk's states
// Registers of angle lanes per pass over a chunk: with AVX-512's 32 registers eight, whose peaks
// stay in registers; two elsewhere.
constexpr int kAngleVectors = kWidth == VectorWidth::avx512 ? 8 : 2;
static_assert(kRotdGroup <= RotdGroup<float>::kMaxGroup && kRotdGroup % kLanes == 0 &&
              RotdGroup<float>::kLaneAlign % kLanes == 0);

// A double vector as the step rule of T keeps it: rounded to float and widened back for float,
// as it is for double.
template <class T>
inline vd kept(vd v) {
  if constexpr (std::is_same_v<T, float>) {
    return widen(narrow(v));
  } else {
    return v;
  }
}

// Both components' oscillators of the group, kRotdGroup periods each, and where they stand: in
// the interval from sample `interval` - 1 to `interval` (element indices), `done` of its k
// sub-steps taken.
template <class T>
struct Recurrence : StepConstants<kRotdVectors> {
  vd x[2][kRotdVectors], v[2][kRotdVectors];
  int k = 1;
  double fraction[kMaxOversample + 1] = {};  // j/k for j = 0 ... k
  std::int64_t interval = 1;
  int done = 0;

  // Lanes past the end of the group repeat its last period; their states are never read.
  explicit Recurrence(const RotdGroup<T>& g) : k(std::clamp(g.substeps, 1, kMaxOversample)) {
    load_lanes(g.coefficients, g.count);
    for (int r = 0; r < kRotdVectors; ++r) {
      for (int c = 0; c < 2; ++c) {
        x[c][r] = vd{};
        v[c][r] = splat(g.initial_velocity[c]);
      }
    }
    for (int j = 1; j < k; ++j) fraction[j] = static_cast<double>(j) / k;
  }

  // The ground acceleration at the end of sub-step j (0 ... k) of the current interval; the
  // program's rule has no sub-steps, so its two are the interval's samples.
  double excitation_at(const T* ddy, int j) const {
    if constexpr (std::is_same_v<T, float>) {
      return ddy[interval - 1 + j];
    } else {
      return excitation(ddy[interval - 1], ddy[interval], j, k, fraction);
    }
  }

  // Takes the next `steps` (sub-)steps, their states to displacements[s][c][period] and, when
  // not null, accelerations[s][c][period]. An absent component's states are left as they are
  // (zero).
  void advance(const RotdGroup<T>& g, int steps, double* displacements, double* accelerations) {
    for (int s = 0; s < steps; ++s) {
      for (int c = 0; c < 2; ++c) {
        const T* ddy = g.ddy[c];
        if (ddy == nullptr) continue;
        const vd g0 = splat(excitation_at(ddy, done));
        const vd g1 = splat(excitation_at(ddy, done + 1));
        for (int r = 0; r < kRotdVectors; ++r) {
          const vd x_new = kept<T>(displacement(r, x[c][r], v[c][r], g0, g1));
          v[c][r] = kept<T>(velocity(r, x[c][r], v[c][r], g0, g1));
          x[c][r] = x_new;
          const int at = s * kRow + c * kRotdGroup + r * kLanes;
          store(displacements + at, x[c][r]);
          if (accelerations != nullptr) {
            store(accelerations + at, kept<T>(-(hw2[r] * v[c][r]) - w2[r] * x[c][r]));
          }
        }
      }
      if (std::is_same_v<T, float> || ++done == k) {
        done = 0;
        ++interval;
      }
    }
  }
};

// Folds `steps` steps of one period (states[s*kRow] component 1, states[s*kRow + kRotdGroup]
// component 2) into V registers of angle lanes.
template <int V>
void fold_block(const double* states, int steps, const double* cos, const double* sin,
                double* forward, double* mirror) {
  vd c[V], s[V], peak_forward[V], peak_mirror[V];
  for (int r = 0; r < V; ++r) {
    c[r] = load(cos + r * kLanes);
    s[r] = load(sin + r * kLanes);
    peak_forward[r] = load(forward + r * kLanes);
    peak_mirror[r] = load(mirror + r * kLanes);
  }
  for (int t = 0; t < steps; ++t) {
    const vd x1 = splat(states[t * kRow]);
    const vd x2 = splat(states[t * kRow + kRotdGroup]);
    for (int r = 0; r < V; ++r) {
      const vd p = c[r] * x1;
      const vd q = s[r] * x2;
      peak_forward[r] = peak_of(peak_forward[r], magnitude(p + q));
      peak_mirror[r] = peak_of(peak_mirror[r], magnitude(q - p));  // = (-cos)*x1 + sin*x2
    }
  }
  for (int r = 0; r < V; ++r) {
    store(forward + r * kLanes, peak_forward[r]);
    store(mirror + r * kLanes, peak_mirror[r]);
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
  int r = 0;
  for (; r + kAngleVectors <= vectors; r += kAngleVectors) {
    const int at = r * kLanes;
    fold_block<kAngleVectors>(states, steps, lanes.cos + at, lanes.sin + at, forward + at,
                              mirror + at);
  }
  if (r < vectors) {
    const int at = r * kLanes;
    fold_tail<kAngleVectors - 1>(vectors - r, states, steps, lanes.cos + at, lanes.sin + at,
                                 forward + at, mirror + at);
  }
}

// The lane peaks of one period to its row of N angles, as T.
template <class T>
void write_row(const double* peaks, const AngleLanes& lanes, T* row) {
  const int n = lanes.angles;
  for (int j = 0; j < lanes.lanes; ++j) {
    row[j] = static_cast<T>(peaks[j]);
    if (j > 0 && j < n - j) row[n - j] = static_cast<T>(peaks[lanes.padded + j]);
  }
}

template <class T>
void integrate_rotd(const RotdGroup<T>& g) {
  using Group = RotdGroup<T>;
  assert(g.count >= 1 && g.count <= kRotdGroup && g.coefficients != nullptr);
  assert(g.lanes != nullptr && g.lanes->lanes == g.lanes->angles / 2 + 1 &&
         g.lanes->padded % Group::kLaneAlign == 0 && g.lanes->padded >= g.lanes->lanes);
  assert(g.sd != nullptr && g.scratch != nullptr);
  assert(g.substeps >= 1 && (std::is_same_v<T, double> || g.substeps == 1));
  const AngleLanes& lanes = *g.lanes;
  const bool acceleration = g.sa != nullptr;
  const std::size_t peaks_size = Group::peak_doubles(lanes);
  double* const displacements = g.scratch;
  double* const accelerations = acceleration ? displacements + Group::kStateDoubles : nullptr;
  double* const sd_peaks = displacements + (acceleration ? 2 : 1) * Group::kStateDoubles;
  double* const sa_peaks = acceleration ? sd_peaks + peaks_size : nullptr;
  std::fill(g.scratch, g.scratch + Group::scratch_doubles(lanes, acceleration), 0.0);
  const std::size_t period_peaks = 2 * static_cast<std::size_t>(lanes.padded);

  Recurrence<T> recurrence(g);
  const std::int64_t total = g.nn >= 2 ? (g.nn - 1) * recurrence.k : 0;
  for (std::int64_t first = 0; first < total; first += Group::kChunk) {
    const int steps = static_cast<int>(std::min<std::int64_t>(Group::kChunk, total - first));
    recurrence.advance(g, steps, displacements, accelerations);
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
}  // namespace engine::kernels
