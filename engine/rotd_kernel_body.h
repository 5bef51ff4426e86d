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
//     cos*x1 + sin*x2 is formed in double and its magnitude folded into that angle's peak; a
//     screen (rotd_screen.h), vectorised over periods, first leaves out the steps that cannot
//     raise any peak.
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
#include "engine/rotd_screen.h"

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

// Whether every lane of a comparison's mask is set.
template <class Mask>
bool all_lanes(Mask m) {
#if defined(SPECTRA_KERNEL_AVX512)
  const __m512i bits = reinterpret_cast<__m512i>(m);
  return _mm512_test_epi64_mask(bits, bits) == 0xFF;
#elif defined(SPECTRA_KERNEL_AVX2)
  return _mm256_movemask_pd(reinterpret_cast<__m256d>(m)) == 0xF;
#elif defined(__SSE2__)
  return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 0x3;
#else
  std::int64_t all = -1;
  for (int lane = 0; lane < kLanes; ++lane) all &= m[lane];
  return all != 0;
#endif
}

// The screen's ellipses of a group, one per period (rotd_screen.h).
struct Screen {
  vd a[kRotdVectors], b2[kRotdVectors], d[kRotdVectors], t[kRotdVectors];
  std::int64_t chunks = 0;  // folded so far

  // Lanes past the group's end skip every sample; before the first fit nothing is skipped.
  explicit Screen(int count) {
    for (int v = 0; v < kRotdVectors; ++v) {
      for (int lane = 0; lane < kLanes; ++lane) {
        a[v][lane] = b2[v][lane] = d[v][lane] = 0;
        t[v][lane] = v * kLanes + lane < count ? 0.0 : __builtin_inf();
      }
    }
  }

  // Fits every period's ellipse to its peaks after chunks 1, 2, 4, 8 and every 8th from then
  // on: often while the motion builds up, rarely once the hull stands.
  template <class Real>
  void refit(int count, const AngleLanes& lanes, const double* peaks, std::size_t period_peaks) {
    ++chunks;
    if (chunks % 8 != 0 && (chunks & (chunks - 1)) != 0) return;
    for (int i = 0; i < count; ++i) {
      const double* forward = peaks + static_cast<std::size_t>(i) * period_peaks;
      const rotd_screen::Ellipse e = rotd_screen::fit_ellipse<Real>(
          lanes.cos, lanes.sin, lanes.lanes, lanes.angles, forward, forward + lanes.padded);
      a[i / kLanes][i % kLanes] = e.a;
      b2[i / kLanes][i % kLanes] = e.b2;
      d[i / kLanes][i % kLanes] = e.d;
      t[i / kLanes][i % kLanes] = e.t;
    }
  }

  // Folds the samples of a chunk (states as for fold, `count` periods) that lie outside their
  // period's ellipse into its lane peaks: the test runs over registers of periods, the samples
  // it lets through are gathered per period in `pending` (laid out as the states) and folded.
  void fold_chunk(const double* states, int steps, int count, const AngleLanes& lanes,
                  double* pending, double* peaks, std::size_t period_peaks) const {
    int through[RotdGroup<float>::kMaxGroup] = {};
    for (int s = 0; s < steps; ++s) {
      const double* x = states + s * kRow;
      const double* y = x + kRotdGroup;
      for (int v = 0; v < kRotdVectors; ++v) {
        const vd px = load(x + v * kLanes);
        const vd py = load(y + v * kLanes);
        const vd q = (a[v] * px) * px + (b2[v] * px) * py + (d[v] * py) * py;
        const auto inside = q < t[v];  // false for not-a-number
        if (all_lanes(inside)) continue;
        for (int lane = 0; lane < kLanes; ++lane) {
          if (inside[lane]) continue;
          const int i = v * kLanes + lane;
          double* at = pending + through[i] * kRow + i;
          at[0] = px[lane];
          at[kRotdGroup] = py[lane];
          ++through[i];
        }
      }
    }
    for (int i = 0; i < count; ++i) {
      if (through[i] > 0) {
        fold(pending + i, through[i], lanes, peaks + static_cast<std::size_t>(i) * period_peaks);
      }
    }
  }
};

// The angle pass of a group: its scratch (RotdGroup, kernels.h), cleared, and the fold of each
// chunk of states into the lane peaks, of the samples the screen lets through (rotd_screen.h;
// `Real` the numerics of the states) or of every sample (the reference).
template <class T>
class AnglePass {
  using Group = RotdGroup<T>;

 public:
  AnglePass(double* scratch, const AngleLanes& lanes, bool acceleration, bool screened, int count,
            bool largest)
      : lanes_(lanes),
        count_(count),
        screened_(screened),
        period_peaks_(2 * static_cast<std::size_t>(lanes.padded)),
        sd_screen_(count),
        sa_screen_(count),
        largest_(largest) {
    const std::size_t peaks = Group::peak_doubles(lanes);
    std::fill(scratch, scratch + Group::scratch_doubles(lanes, acceleration), 0.0);
    displacements_ = scratch;
    accelerations_ = acceleration ? scratch + Group::kStateDoubles : nullptr;
    sd_peaks_ = scratch + (acceleration ? 2 : 1) * Group::kStateDoubles;
    sa_peaks_ = acceleration ? sd_peaks_ + peaks : nullptr;
    sd_pending_ = sd_peaks_ + (acceleration ? 2 : 1) * peaks;
    sa_pending_ = sd_pending_ + Group::kStateDoubles;
  }

  // Where the recurrence puts a chunk's states (accelerations: null when not asked).
  double* displacements() const { return displacements_; }
  double* accelerations() const { return accelerations_; }

  // Folds the chunk's `steps` states of every period.
  void fold_chunk(int steps) {
    if (largest_) track_largest(steps);
    fold_quantity(displacements_, steps, sd_peaks_, sd_pending_, sd_screen_);
    if (accelerations_ != nullptr) {
      fold_quantity(accelerations_, steps, sa_peaks_, sa_pending_, sa_screen_);
    }
  }

  // The largest x1^2 + x2^2 of period i's displacements so far (when asked for).
  double largest_square(int i) const { return largest_square_[i / kLanes][i % kLanes]; }

  // The lane peaks of period i.
  const double* sd_peaks(int i) const {
    return sd_peaks_ + static_cast<std::size_t>(i) * period_peaks_;
  }
  const double* sa_peaks(int i) const {
    return sa_peaks_ + static_cast<std::size_t>(i) * period_peaks_;
  }

 private:
  void fold_quantity(const double* states, int steps, double* peaks, double* pending,
                     Screen& screen) {
    if (!screened_) {
      for (int i = 0; i < count_; ++i) {
        fold(states + i, steps, lanes_, peaks + static_cast<std::size_t>(i) * period_peaks_);
      }
      return;
    }
    screen.fold_chunk(states, steps, count_, lanes_, pending, peaks, period_peaks_);
    screen.template refit<T>(count_, lanes_, peaks, period_peaks_);
  }

  // The peak rule, over every displacement of the chunk: a not-a-number square, which stays,
  // ends as the result.
  void track_largest(int steps) {
    for (int s = 0; s < steps; ++s) {
      const double* x = displacements_ + s * kRow;
      for (int v = 0; v < kRotdVectors; ++v) {
        const vd px = load(x + v * kLanes);
        const vd py = load(x + kRotdGroup + v * kLanes);
        largest_square_[v] = peak_of(largest_square_[v], px * px + py * py);
      }
    }
  }

  const AngleLanes& lanes_;
  int count_;
  bool screened_;
  std::size_t period_peaks_;
  Screen sd_screen_, sa_screen_;
  bool largest_;
  vd largest_square_[kRotdVectors] = {};
  double *displacements_, *accelerations_, *sd_peaks_, *sa_peaks_, *sd_pending_, *sa_pending_;
};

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
  AnglePass<T> pass(g.scratch, lanes, acceleration, g.screened, g.count, g.largest != nullptr);
  Recurrence<T> recurrence(g);
  const std::int64_t total = g.nn >= 2 ? (g.nn - 1) * recurrence.k : 0;
  for (std::int64_t first = 0; first < total; first += Group::kChunk) {
    const int steps = static_cast<int>(std::min<std::int64_t>(Group::kChunk, total - first));
    recurrence.advance(g, steps, pass.displacements(), pass.accelerations());
    pass.fold_chunk(steps);
  }
  const std::size_t n = static_cast<std::size_t>(lanes.angles);
  for (int i = 0; i < g.count; ++i) {
    write_row(pass.sd_peaks(i), lanes, g.sd + i * n);
    if (acceleration) write_row(pass.sa_peaks(i), lanes, g.sa + i * n);
    if (g.largest != nullptr) g.largest[i] = static_cast<T>(__builtin_sqrt(pass.largest_square(i)));
  }
}

}  // namespace
}  // namespace engine::kernels
