// The double-precision RotD kernel, written once and compiled once per instruction set: each
// rotd_double_kernel_*.cpp selects its target, defines kLanes, kVectors and kAngleVectors as the
// program's RotD kernels do, and then includes this file. Everything here has internal linkage.
//
// The recurrence of a lane is the double sweep's (double_kernel.h), operation for operation and
// with the same sub-step excitations, so that angle 0 (cos 1, sin 0) and angle 90 degrees give
// the double sweep's peaks of components 1 and 2 to the bit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/rotd_double_kernel.h"
#include "engine/rotd_fold_body.h"

namespace engine::rotd_kernel {
namespace {

// Both components' oscillators of the group, kGroup periods each, and where they stand: in the
// interval from sample `interval` - 1 to `interval` (element indices), `done` of its k sub-steps
// taken.
struct DoubleRecurrence {
  vd a11[kVectors], a12[kVectors], a21[kVectors], a22[kVectors];
  vd b11[kVectors], b12[kVectors], b21[kVectors], b22[kVectors];
  vd hw2[kVectors], w2[kVectors];
  vd x[2][kVectors], v[2][kVectors];
  int k = 1;
  double fraction[kMaxOversample + 1] = {};  // j/k for j = 0 ... k
  std::int64_t interval = 1;
  int done = 0;

  // Lanes past the end of the group repeat its last period; their states are never read.
  explicit DoubleRecurrence(const DoubleGroup& g) : k(std::clamp(g.substeps, 1, kMaxOversample)) {
    for (int r = 0; r < kVectors; ++r) {
      for (int lane = 0; lane < kLanes; ++lane) {
        const DoubleCoefficients& c = g.coefficients[std::min(r * kLanes + lane, g.count - 1)];
        a11[r][lane] = c.a11;
        a12[r][lane] = c.a12;
        a21[r][lane] = c.a21;
        a22[r][lane] = c.a22;
        b11[r][lane] = c.b11;
        b12[r][lane] = c.b12;
        b21[r][lane] = c.b21;
        b22[r][lane] = c.b22;
        hw2[r][lane] = c.hw2;
        w2[r][lane] = c.w2;
      }
      for (int c = 0; c < 2; ++c) {
        x[c][r] = vd{};
        v[c][r] = vd{};
      }
    }
    for (int j = 1; j < k; ++j) fraction[j] = static_cast<double>(j) / k;
  }

  // The ground acceleration at the end of sub-step j (0 ... k) of the current interval.
  double excitation(const double* ddy, int j) const {
    const double start = ddy[interval - 1];
    if (j == 0) return start;
    const double end = ddy[interval];
    if (j == k) return end;
    return start + (end - start) * fraction[j];
  }

  // Takes the next `steps` sub-steps, their states to displacements[s][c][period] and, when not
  // null, accelerations[s][c][period]. An absent component's states are left as they are (zero).
  void advance(const DoubleGroup& g, int steps, double* displacements, double* accelerations) {
    for (int s = 0; s < steps; ++s) {
      for (int c = 0; c < 2; ++c) {
        const double* ddy = g.ddy[c];
        if (ddy == nullptr) continue;
        const vd g0 = splat(excitation(ddy, done));
        const vd g1 = splat(excitation(ddy, done + 1));
        for (int r = 0; r < kVectors; ++r) {
          const vd xf = x[c][r];
          const vd vf = v[c][r];
          x[c][r] = a12[r] * vf + a11[r] * xf + b12[r] * g1 + b11[r] * g0;
          v[c][r] = a22[r] * vf + a21[r] * xf + b22[r] * g1 + b21[r] * g0;
          const int at = s * kRow + c * kGroup + r * kLanes;
          store(displacements + at, x[c][r]);
          if (accelerations != nullptr) {
            store(accelerations + at, -(hw2[r] * v[c][r]) - w2[r] * x[c][r]);
          }
        }
      }
      if (++done == k) {
        done = 0;
        ++interval;
      }
    }
  }
};

// The lane peaks of one period, as they are, to its row of N angles.
void write_double_row(const double* peaks, const AngleLanes& lanes, double* row) {
  const int n = lanes.angles;
  for (int j = 0; j < lanes.lanes; ++j) {
    row[j] = peaks[j];
    if (j > 0 && j < n - j) row[n - j] = peaks[lanes.padded + j];
  }
}

void integrate_double(const DoubleGroup& g) {
  const AngleLanes& lanes = *g.lanes;
  const bool acceleration = g.sa != nullptr;
  AnglePass<double> pass(g.scratch, lanes, acceleration, g.screened, g.count, g.largest != nullptr);
  DoubleRecurrence recurrence(g);
  const std::int64_t total = g.nn >= 2 ? (g.nn - 1) * recurrence.k : 0;
  for (std::int64_t first = 0; first < total; first += kChunk) {
    const int steps = static_cast<int>(std::min<std::int64_t>(kChunk, total - first));
    recurrence.advance(g, steps, pass.displacements(), pass.accelerations());
    pass.fold_chunk(steps);
  }
  const std::size_t n = static_cast<std::size_t>(lanes.angles);
  for (int i = 0; i < g.count; ++i) {
    write_double_row(pass.sd_peaks(i), lanes, g.sd + i * n);
    if (acceleration) write_double_row(pass.sa_peaks(i), lanes, g.sa + i * n);
    if (g.largest != nullptr) g.largest[i] = __builtin_sqrt(pass.largest_square(i));
  }
}

}  // namespace
}  // namespace engine::rotd_kernel
