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
// is the peak of the float values, to the bit. The angle pass itself is rotd_fold_body.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/rotd_fold_body.h"

namespace engine::rotd_kernel {
namespace {

typedef float vf __attribute__((vector_size(kLanes * sizeof(float))));
inline vd widen(vf v) { return __builtin_convertvector(v, vd); }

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
  AnglePass<float> pass(g.scratch, lanes, acceleration, g.screened, g.count, g.largest != nullptr);
  Recurrence recurrence(g);
  for (std::int64_t first = 1; first < g.nn; first += kChunk) {
    const int steps = static_cast<int>(std::min<std::int64_t>(kChunk, g.nn - first));
    recurrence.advance(g, first, steps, pass.displacements(), pass.accelerations());
    pass.fold_chunk(steps);
  }
  const std::size_t n = static_cast<std::size_t>(lanes.angles);
  for (int i = 0; i < g.count; ++i) {
    write_row(pass.sd_peaks(i), lanes, g.sd + i * n);
    if (acceleration) write_row(pass.sa_peaks(i), lanes, g.sa + i * n);
    if (g.largest != nullptr) {
      g.largest[i] = static_cast<float>(__builtin_sqrt(pass.largest_square(i)));
    }
  }
}

}  // namespace
}  // namespace engine::rotd_kernel
