// The angle pass of the RotD kernels, shared by the program's (rotd_kernel_body.h) and the
// double-precision one (rotd_double_kernel_body.h): per period and step, every angle's rotated
// value cos*x1 + sin*x2 is formed in double and its magnitude folded into that angle's peak
// (the angle lanes are described in rotd_kernel.h). Included by a kernel translation unit after it
// has chosen its target and defined kLanes, kVectors and kAngleVectors in an unnamed namespace of
// engine::rotd_kernel; everything here has internal linkage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/rotd_kernel.h"
#include "engine/rotd_screen.h"

namespace engine::rotd_kernel {
namespace {

typedef double vd __attribute__((vector_size(kLanes * sizeof(double))));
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

// Whether every lane of a comparison's mask is set.
template <class Mask>
bool all_lanes(Mask m) {
#if defined(SPECTRA_ROTD_KERNEL_AVX512)
  const __m512i bits = reinterpret_cast<__m512i>(m);
  return _mm512_test_epi64_mask(bits, bits) == 0xFF;
#elif defined(SPECTRA_ROTD_KERNEL_AVX2)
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
  vd a[kVectors], b2[kVectors], d[kVectors], t[kVectors];
  std::int64_t chunks = 0;  // folded so far

  // Lanes past the group's end skip every sample; before the first fit nothing is skipped.
  explicit Screen(int count) {
    for (int v = 0; v < kVectors; ++v) {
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
    int through[kMaxGroup] = {};
    for (int s = 0; s < steps; ++s) {
      const double* x = states + s * kRow;
      const double* y = x + kGroup;
      for (int v = 0; v < kVectors; ++v) {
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
          at[kGroup] = py[lane];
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

// The angle pass of a group: its scratch (rotd_kernel.h), cleared, and the fold of each chunk
// of states into the lane peaks, of the samples the screen lets through (rotd_screen.h; `Real`
// the numerics of the states) or of every sample (the reference).
template <class Real>
class AnglePass {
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
    const std::size_t peaks = peak_doubles(lanes);
    std::fill(scratch, scratch + scratch_doubles(lanes, acceleration), 0.0);
    displacements_ = scratch;
    accelerations_ = acceleration ? scratch + kStateDoubles : nullptr;
    sd_peaks_ = scratch + (acceleration ? 2 : 1) * kStateDoubles;
    sa_peaks_ = acceleration ? sd_peaks_ + peaks : nullptr;
    sd_pending_ = sd_peaks_ + (acceleration ? 2 : 1) * peaks;
    sa_pending_ = sd_pending_ + kStateDoubles;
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
    screen.template refit<Real>(count_, lanes_, peaks, period_peaks_);
  }

  // The peak rule, over every displacement of the chunk: a not-a-number square, which stays,
  // ends as the result.
  void track_largest(int steps) {
    for (int s = 0; s < steps; ++s) {
      const double* x = displacements_ + s * kRow;
      for (int v = 0; v < kVectors; ++v) {
        const vd px = load(x + v * kLanes);
        const vd py = load(x + kGroup + v * kLanes);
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
  vd largest_square_[kVectors] = {};
  double *displacements_, *accelerations_, *sd_peaks_, *sa_peaks_, *sd_pending_, *sa_pending_;
};

}  // namespace
}  // namespace engine::rotd_kernel
