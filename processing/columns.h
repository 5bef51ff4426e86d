// The processing's signals side by side in the lanes of one vector, for its own sources alone
// (compiled with -Wno-psabi: the vectors pass between their functions only, where no caller of
// another ABI is).
#pragma once

#include <cstddef>
#include <span>

#include "processing/butterworth.h"

namespace processing {

// Up to kLanes signals of one length stepped at once: sample k of each loaded into one vector, so
// that one vector operation steps them all.
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));

// The signals, each its own array: `used` of them (1 … kLanes), `count` samples each. The lanes
// past `used` load the first signal's samples and store nothing.
struct Columns {
  double* column[kLanes];
  std::size_t used;
  std::size_t count;

  // `count` signals at `signals` (1 … kLanes of them), `count` samples each.
  static Columns of(std::span<double* const> signals, std::size_t count) {
    Columns c{{}, signals.size(), count};
    for (std::size_t s = 0; s < kLanes; ++s) c.column[s] = signals[s < signals.size() ? s : 0];
    return c;
  }
  std::size_t size() const { return count; }
  // The `length` samples from `first` of each.
  Columns part(std::size_t first, std::size_t length) const {
    Columns c = *this;
    for (double*& at : c.column) at += first;
    c.count = length;
    return c;
  }
  [[gnu::always_inline]] Lanes load(std::size_t k) const {
    return Lanes{column[0][k], column[1][k], column[2][k], column[3][k]};
  }
  [[gnu::always_inline]] void store(std::size_t k, Lanes x) const {
    for (std::size_t s = 0; s < used; ++s) column[s][k] = x[s];
  }
};
static_assert(kLanes == 4, "Columns::load names its four lanes");

// Runs the sections in cascade over the signals in place, from rest (zero state): forward in
// time, then, unless `causal`, backward, which makes the zero-phase filter of magnitude |H|².
void filter_columns(std::span<const Section> sections, const Columns& signals, bool causal);

}  // namespace processing
