// RotD in either numerics: the directions, the work shared between threads (runs of periods with
// the same sub-step count, taken in the list's order by the calling thread and the worker
// threads alike: share_work), and the percentiles.
#include "engine/rotd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/kernels.h"
#include "engine/worker_threads.h"

namespace engine {
namespace {

// The entry points below run this before anything else, because the later code divides by the
// angle count and would break on zero.
bool valid_angle_count(int angles) { return angles >= 1 && angles <= kRotdMaxAngles; }

// An empty list passes, and the matching output then has size zero.
template <class T>
bool valid_percentiles(std::span<const T> percentiles) {
  // Written so that not-a-number fails too.
  return std::all_of(percentiles.begin(), percentiles.end(),
                     [](T p) { return p >= T{0} && p <= T{100}; });
}

// A present component (not empty) must hold nn samples.
template <class T>
bool components_long_enough(const Record<T>& record) {
  // A negative count is clamped to zero first; converted directly it would wrap to a huge size and
  // reject every component that is present.
  const std::size_t nn = static_cast<std::size_t>(std::max<std::int64_t>(record.nn, 0));
  return (record.ddy[0].empty() || record.ddy[0].size() >= nn) &&
         (record.ddy[1].empty() || record.ddy[1].size() >= nn);
}

// periods * angles, or the largest size_t when that does not fit (no span is that long).
std::size_t row_values(std::size_t rows, int angles) {
  // The divisor below, so the angle count must have passed valid_angle_count already.
  const std::size_t n = static_cast<std::size_t>(angles);
  // Dividing the limit tests for overflow without overflowing. The saturated result matches no
  // real span, so the callers' size comparison turns it into bad_output_size.
  return rows > std::numeric_limits<std::size_t>::max() / n
             ? std::numeric_limits<std::size_t>::max()
             : rows * n;
}

// The match is exact: an output that is too long is refused as well as one too short. may_be_empty
// marks an output the caller can decline by passing an empty span.
template <class T>
bool fits(std::span<T> out, std::size_t size, bool may_be_empty) {
  return out.size() == size || (may_be_empty && out.empty());
}

// A run of consecutive periods with the same sub-step count, at most a kernel group.
struct Unit {
  // Index into the caller's period list; it also places the unit's rows in the outputs.
  std::size_t first = 0;
  int count = 0;
  // Shared by the whole unit, since a kernel call takes a single sub-step count for its group.
  int substeps = 1;
};

// The percentile p (0 ... 100) of n sorted values, none of them not-a-number.
template <class T>
T percentile_of_sorted(const T* v, int n, T p) {
  // The rank on a scale of 0 to n - 1, interpolated linearly. With n = 5, p = 50 gives r = 2 and
  // returns v[2]; p = 90 gives r = 3.6, so the result is v[3] + 0.6 * (v[4] - v[3]). Multiplying
  // before dividing makes p = 100 land exactly on n - 1, with no fraction left over.
  const double r = static_cast<double>(p) * static_cast<double>(n - 1) / 100.0;
  const double whole = std::floor(r);
  const int i = static_cast<int>(whole);
  // Equal neighbours are returned as they are below, which also keeps two equal infinities from
  // being subtracted into not-a-number.
  const double f = r - whole;
  // f > 0 only when r < n - 1, so v[i + 1] exists then.
  if (f == 0 || v[i + 1] == v[i]) return v[i];
  // The interpolation runs in double and is rounded to T once, at the return.
  const double low = v[i];
  return static_cast<T>(low + f * (static_cast<double>(v[i + 1]) - low));
}

// Percentiles of rows of N values, each value first passed through value_of(row, value).
template <class T, class ValueOf>
RotdStatus percentiles_of_rows(std::span<const T> values, int angles,
                               std::span<const T> percentiles, std::span<T> out, std::size_t rows,
                               ValueOf value_of) {
  const std::size_t n = static_cast<std::size_t>(angles);
  // A working copy, reused for each row, so the caller's values keep their angle order.
  std::vector<T> row(n);
  for (std::size_t i = 0; i < rows; ++i) {
    bool not_a_number = false;
    for (std::size_t k = 0; k < n; ++k) {
      // Converted before sorting, so the percentile is taken of the converted values and value_of
      // need not preserve order.
      row[k] = value_of(i, values[i * n + k]);
      not_a_number = not_a_number || std::isnan(row[k]);
    }
    // Not-a-number breaks the ordering std::sort requires, so such a row is never sorted and gives
    // not-a-number for every percentile.
    if (!not_a_number) std::sort(row.begin(), row.end());
    for (std::size_t q = 0; q < percentiles.size(); ++q) {
      // The output is grouped by percentile, while the input is grouped by period. With 3 rows,
      // percentile 1 of row 2 goes to out[1 * 3 + 2] = out[5].
      out[q * rows + i] = not_a_number ? std::numeric_limits<T>::quiet_NaN()
                                       : percentile_of_sorted(row.data(), angles, percentiles[q]);
    }
  }
  return RotdStatus::ok;
}

// Has no period list, so it infers the number of rows from the size of values: 12 values at 4
// angles are 3 rows, and 2 percentiles then need an output of 6. A size that leaves an incomplete
// row is refused.
template <class T>
RotdStatus percentiles_as_is(std::span<const T> values, int angles, std::span<const T> percentiles,
                             std::span<T> out) {
  if (!valid_angle_count(angles)) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  const std::size_t n = static_cast<std::size_t>(angles);
  const std::size_t rows = values.size() / n;
  if (values.size() % n != 0 || out.size() != percentiles.size() * rows) {
    return RotdStatus::bad_output_size;
  }
  return percentiles_of_rows(values, angles, percentiles, out, rows,
                             [](std::size_t, T value) { return value; });
}

// Takes displacement peaks and converts each to pseudo-spectral acceleration with its row's own
// period, so sd must hold its rows in the order of periods.
template <class T>
RotdStatus psa_percentiles(std::span<const T> periods, std::span<const T> sd, int angles,
                           std::span<const T> percentiles, std::span<T> out) {
  if (!valid_angle_count(angles)) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  const std::size_t rows = periods.size();
  if (sd.size() != row_values(rows, angles) || out.size() != percentiles.size() * rows) {
    return RotdStatus::bad_output_size;
  }
  return percentiles_of_rows(sd, angles, percentiles, out, rows, [&](std::size_t i, T v) {
    return pseudo_spectral_acceleration(periods[i], v);
  });
}

}  // namespace

// Returns string literals, which the caller must not free. The angle limit is spelled out in the
// text, so a change to kRotdMaxAngles has to be repeated here by hand.
const char* rotd_status_message(RotdStatus status) {
  switch (status) {
    case RotdStatus::ok:
      return "ok";
    case RotdStatus::bad_angle_count:
      return "the number of angles must be 1 to 65536";
    case RotdStatus::bad_percentile:
      return "a percentile must lie between 0 and 100";
    case RotdStatus::short_component:
      return "a horizontal component holds fewer samples than the record's count";
    case RotdStatus::bad_output_size:
      return "an output array does not have the size of the result";
  }
  return "unknown status";
}

// The direction at k * 180 / N degrees. Trigonometric functions are evaluated only between 0 and
// 45 degrees and the rest follows by symmetry, so mirrored directions agree to the bit. An index
// outside 0 ... N - 1 gives a default direction.
template <class T>
RotdDirection<T> rotd_direction(int angles, int k) {
  if (angles < 1 || k < 0 || k >= angles) return {};
  // With N = 180, k = 120 becomes k = 60 with the cosine negated. The reflected index is below N /
  // 2, so the recursion goes one level deep. The 64-bit product cannot overflow for large
  // arguments.
  if (2 * static_cast<std::int64_t>(k) > angles) {
    const RotdDirection<T> d = rotd_direction<T>(angles, angles - k);  // 180 degrees - theta
    return {-d.cos, d.sin};
  }
  const double pi = std::numbers::pi;
  // Computed separately, sine and cosine of 45 degrees could round differently; one value serves
  // both.
  if (4 * static_cast<std::int64_t>(k) == angles) {  // 45 degrees: both the same
    const T c = static_cast<T>(std::cos(pi / 4));
    return {c, c};
  }
  if (4 * static_cast<std::int64_t>(k) < angles) {
    const double theta = pi * k / angles;
    return {static_cast<T>(std::cos(theta)), static_cast<T>(std::sin(theta))};
  }
  // 45 to 90 degrees: from the complement 90 degrees - theta = (N - 2k) * 180 / (2N) degrees.
  const double complement = pi * (angles - 2 * k) / (2.0 * angles);
  // For N = 180 and k = 60 the complement is 30 degrees, so the pair is that of k = 30 with its
  // members swapped. At k = 90 the complement is 0 and the result is exactly (0, 1), which the
  // cosine of a rounded pi / 2 would not give.
  return {static_cast<T>(std::sin(complement)), static_cast<T>(std::cos(complement))};
}

template <class T>
RotdStatus rotd_peaks(std::type_identity_t<T> h, const Record<T>& record,
                      std::span<const std::type_identity_t<T>> periods,
                      std::span<std::type_identity_t<T>> sd, std::span<std::type_identity_t<T>> sa,
                      const RotdOptions& options) {
  // The empty span declines the per-period largest values.
  return rotd_peaks_with_largest<T>(h, record, periods, sd, sa, {}, options);
}

// Checks the arguments, tabulates the directions, cuts the periods into units and has the threads
// integrate them. sd and sa hold one row of N angles per period, largest one value per period; sa
// and largest may be empty.
template <class T>
RotdStatus rotd_peaks_with_largest(std::type_identity_t<T> h, const Record<T>& record,
                                   std::span<const std::type_identity_t<T>> periods,
                                   RotdValues<T> sd, RotdValues<T> sa, RotdValues<T> largest,
                                   const RotdOptions& options) {
  using Group = kernels::RotdGroup<T>;
  const int n = options.angles;
  if (!valid_angle_count(n)) return RotdStatus::bad_angle_count;
  if (!components_long_enough(record)) return RotdStatus::short_component;
  const std::size_t size = row_values(periods.size(), n);
  if (!fits(sd, size, false) || !fits(sa, size, true) || !fits(largest, periods.size(), true)) {
    return RotdStatus::bad_output_size;
  }
  std::fill(largest.begin(), largest.end(), T{0});
  if (periods.empty()) return RotdStatus::ok;

  // The angle lanes: lane j carries angle j (and its mirror N - j).
  kernels::AngleLanes lanes;
  lanes.angles = n;
  // Mirroring leaves angles 0 ... N / 2 to carry. N = 5 needs lanes 0, 1 and 2, with 4 and 3 as
  // the mirrors of 1 and 2; lane 0 has no mirror within the range, and for even N the last lane is
  // its own.
  lanes.lanes = n / 2 + 1;
  // Rounds up to a whole multiple of kLaneAlign. The extra lanes keep a zero cosine and sine from
  // the vectors' initial fill.
  lanes.padded = (lanes.lanes + Group::kLaneAlign - 1) / Group::kLaneAlign * Group::kLaneAlign;
  std::vector<double> cos(static_cast<std::size_t>(lanes.padded), 0.0);
  std::vector<double> sin(cos.size(), 0.0);
  for (int j = 0; j < lanes.lanes; ++j) {
    // The direction is rounded to T before it is widened for the table, so a float run projects
    // with float cosines even though the lanes store doubles.
    const RotdDirection<T> d = rotd_direction<T>(n, j);
    cos[j] = d.cos;
    sin[j] = d.sin;
  }
  // Borrowed pointers: both vectors must keep their size and outlive the kernel calls.
  lanes.cos = cos.data();
  lanes.sin = sin.data();

  Group pattern;  // all but the periods, the outputs and the scratch
  pattern.nn = record.nn;
  for (int c = 0; c < 2; ++c) {
    if (record.ddy[c].empty()) continue;  // absent: no motion, states stay zero
    pattern.ddy[c] = record.ddy[c].data();
    // The first sample is read only when the record has at least two; the length check above
    // guarantees that it exists.
    if (record.nn >= 2) {
      pattern.initial_velocity[c] = kernels::start_velocity(record.ddy[c][0], record.dt);
    }
  }
  pattern.lanes = &lanes;
  pattern.screened = !options.every_sample;
  // Chosen once, before the units are cut, because kernel.group limits their length.
  const kernels::Kernel<Group> kernel = kernels::choose_kernel<Group>(options.width);
  const std::size_t angles = static_cast<std::size_t>(n);

  std::vector<Unit> units;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const int k = kernels::substeps_for(record.dt, periods[i], options.oversampling);
    // A unit ends when the sub-step count changes or the group is full. Counts 3, 3, 1, 1, 1 with
    // a group of 2 give units of 2, 2 and 1 periods. Equal counts that are not adjacent stay
    // apart, which keeps each unit's output one contiguous block.
    if (units.empty() || units.back().substeps != k || units.back().count == kernel.group) {
      // Starts at zero because the increment below counts this period too.
      units.push_back({i, 0, k});
    }
    ++units.back().count;
  }

  const int threads = threads_or_processors(options.threads);
  const std::size_t scratch_doubles = Group::scratch_doubles(lanes, !sa.empty());
  // Each thread's scratch is its own, taken once and kept warm for all its units.
  const auto make_scratch = [&] { return std::vector<double>(scratch_doubles); };
  // Runs on several threads at once. Units cover disjoint periods, so their output slices never
  // overlap and need no lock; the other captured data is only read.
  share_work(units.size(), threads, make_scratch, [&](std::vector<double>& scratch, std::size_t u) {
    const Unit& unit = units[u];
    // A unit holds at most kernel.group periods, so that number must not exceed kMaxGroup.
    kernels::Coefficients<T> coefficients[Group::kMaxGroup];
    for (int i = 0; i < unit.count; ++i) {
      coefficients[i] =
          kernels::step_coefficients(h, periods[unit.first + i], record.dt, unit.substeps);
    }
    // A copy for each unit, since the fields set below differ between threads.
    Group group = pattern;
    group.coefficients = coefficients;
    group.count = unit.count;
    group.substeps = unit.substeps;
    group.scratch = scratch.data();
    // Rows are N values long: a unit starting at period 8 with 180 angles writes from element
    // 1440. largest has one value per period and is offset by unit.first alone.
    group.sd = sd.data() + unit.first * angles;
    group.sa = sa.empty() ? nullptr : sa.data() + unit.first * angles;
    group.largest = largest.empty() ? nullptr : largest.data() + unit.first;
    kernel.integrate(group);
  });
  return RotdStatus::ok;
}

// Plain overloads, unlike a template deducing T from a span, let callers pass vectors directly.
RotdStatus rotd_percentiles(std::span<const float> values, int angles,
                            std::span<const float> percentiles, std::span<float> out) {
  return percentiles_as_is(values, angles, percentiles, out);
}

RotdStatus rotd_percentiles(std::span<const double> values, int angles,
                            std::span<const double> percentiles, std::span<double> out) {
  return percentiles_as_is(values, angles, percentiles, out);
}

RotdStatus rotd_psa_percentiles(std::span<const float> periods, std::span<const float> sd,
                                int angles, std::span<const float> percentiles,
                                std::span<float> out) {
  return psa_percentiles(periods, sd, angles, percentiles, out);
}

RotdStatus rotd_psa_percentiles(std::span<const double> periods, std::span<const double> sd,
                                int angles, std::span<const double> percentiles,
                                std::span<double> out) {
  return psa_percentiles(periods, sd, angles, percentiles, out);
}

// Computes the peaks at every angle into temporary arrays, then reduces each period's row to the
// requested percentiles. Both outputs are grouped by percentile, then period.
template <class T>
RotdStatus rotd_spectra(std::type_identity_t<T> h, const Record<T>& record,
                        std::span<const std::type_identity_t<T>> periods,
                        std::span<const std::type_identity_t<T>> percentiles,
                        std::span<std::type_identity_t<T>> psa,
                        std::span<std::type_identity_t<T>> sa, const RotdOptions& options) {
  // Every check before any work.
  if (!valid_angle_count(options.angles)) return RotdStatus::bad_angle_count;
  if (!valid_percentiles(percentiles)) return RotdStatus::bad_percentile;
  if (!components_long_enough(record)) return RotdStatus::short_component;
  const std::size_t size = percentiles.size() * periods.size();
  if (!fits(psa, size, false) || !fits(sa, size, true)) return RotdStatus::bad_output_size;

  const std::size_t values = row_values(periods.size(), options.angles);
  std::vector<T> sd_peaks(values);
  // Left empty when sa is not wanted, which makes rotd_peaks skip the accelerations.
  std::vector<T> sa_peaks(sa.empty() ? 0 : values);
  const RotdStatus status = rotd_peaks<T>(h, record, periods, sd_peaks, sa_peaks, options);
  if (status != RotdStatus::ok) return status;
  // The status can be dropped: the angle count, percentiles and output size were checked above,
  // and sd_peaks was sized to match.
  psa_percentiles<T>(periods, sd_peaks, options.angles, percentiles, psa);
  if (!sa.empty()) percentiles_as_is<T>(sa_peaks, options.angles, percentiles, sa);
  return RotdStatus::ok;
}

// Uses the program's own period list, so psa needs percentiles.size() times that list's length.
RotdStatus rotd_spectra(float h, const Record<float>& record, std::span<const float> percentiles,
                        std::span<float> psa, std::span<float> sa, const RotdOptions& options) {
  return rotd_spectra<float>(h, record, program_periods(), percentiles, psa, sa, options);
}

// The template definitions are in this source file, so use from elsewhere with another numeric
// type would need its own instantiation here to link.
template RotdDirection<float> rotd_direction<float>(int, int);
template RotdDirection<double> rotd_direction<double>(int, int);
template RotdStatus rotd_peaks<float>(float, const Record<float>&, std::span<const float>,
                                      std::span<float>, std::span<float>, const RotdOptions&);
template RotdStatus rotd_peaks<double>(double, const Record<double>&, std::span<const double>,
                                       std::span<double>, std::span<double>, const RotdOptions&);
template RotdStatus rotd_peaks_with_largest<float>(float, const Record<float>&,
                                                   std::span<const float>, std::span<float>,
                                                   std::span<float>, std::span<float>,
                                                   const RotdOptions&);
template RotdStatus rotd_peaks_with_largest<double>(double, const Record<double>&,
                                                    std::span<const double>, std::span<double>,
                                                    std::span<double>, std::span<double>,
                                                    const RotdOptions&);
template RotdStatus rotd_spectra<float>(float, const Record<float>&, std::span<const float>,
                                        std::span<const float>, std::span<float>, std::span<float>,
                                        const RotdOptions&);
template RotdStatus rotd_spectra<double>(double, const Record<double>&, std::span<const double>,
                                         std::span<const double>, std::span<double>,
                                         std::span<double>, const RotdOptions&);

}  // namespace engine
