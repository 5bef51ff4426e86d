// The double-precision sweep: the spectra of a record over a list of periods with the oscillator
// of double_response.h (double precision from rest, optionally oversampled), vectorised and
// threaded like the program's fast sweep. It computes the textbook answer, not the program's
// table: see spectrum_sweep.h for that.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/double_response.h"
#include "engine/spectrum_sweep.h"

namespace engine {

// A record in double: the interval dt, the sample count nn and up to three components, each
// either empty (absent: its peaks are 0) or at least nn long (samples 1 ... nn at elements
// 0 ... nn-1). The record only lends the samples.
struct DoubleRecord {
  double dt = 0;
  std::int64_t nn = 0;
  std::span<const double> ddy[3];
};

// One period's peaks per component (index 0, 1, 2 = components 1, 2, 3).
struct DoubleRow {
  double period = 0;
  double sa[3] = {};  // peak absolute acceleration
  double sv[3] = {};  // peak relative velocity
  double sd[3] = {};  // peak relative displacement
};

struct DoubleSweepOptions {
  // Threads that integrate, the calling thread included; 0: one per processor this process may
  // use; 1: the calling thread alone.
  int threads = 0;
  VectorWidth width = VectorWidth::automatic;  // as for the fast sweep; the same results for all
  Oversampling oversampling = Oversampling::none;
};

// The program's 500 periods as the decimals they name, 0.01 s ... 5.00 s: period j is the double
// nearest j/100 (not the float the program's table is computed at).
std::vector<double> decimal_program_periods();

// For each period T of the list, in its order, one row: the peaks over samples 1 ... nn (and,
// when oversampled, every sub-step between them) of the oscillator of damping h and circular
// frequency double_omega(T), started at rest, for every present component. Every peak is 0 when
// nn < 2. Nothing is checked (as for the program's sweeps): a period of 0 or not-a-number and a
// not-a-number damping give not-a-number peaks; other values outside 0 <= h < 1, dt > 0, T > 0
// give what the formulas give (see double_coefficients). The samples and periods must not change
// while it runs (worker threads read them).
std::vector<DoubleRow> sweep_spectra_double(double h, const DoubleRecord& record,
                                            std::span<const double> periods,
                                            const DoubleSweepOptions& options = {});

}  // namespace engine
