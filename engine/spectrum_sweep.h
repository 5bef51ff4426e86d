// Spectrum sweep: the oscillator periods of a table (the program's 500 periods 0.01 s ... 5.00 s,
// or any list of periods), every component of the record at each, one row per period handed to a
// row sink as soon as its integrations are done.
//
// Names in the engine. Every computation comes in two numerics, told apart by the element type
// T and never by a name: float is the program's numerics (every named quantity a float, the
// recurrence of resp: the table's digits), double is double precision from rest (the companions'
// "double" numerics: double_response.h). So one name serves both: Record<T>, SpectrumRow<T>,
// RowSink<T>, sweep_spectra, rotd_peaks, rotd_spectra, RotdDirection<T>, rotd_direction<T>, and
// one options struct each (SweepOptions, RotdOptions). The one routine of a single numerics
// says whose it is: resp and reference_sweep (the program's reference, resp period by period),
// program_periods, program_period and program_omega (the program's grid and frequencies),
// rest_coefficients (the step from rest).
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "engine/double_response.h"

namespace engine {

inline constexpr int kPeriodCount = 500;
// The interactive program's record capacity (samples per component). The sweeps themselves take
// records of any length.
inline constexpr std::int32_t kCapacity = 33000;

// The period step, 0.01 s as a float (0.009999999776...).
inline constexpr float kPeriodStep = std::bit_cast<float>(0x3C23D70Au);
// The numerator of the circular frequency: 6.283185 as a float (6.2831850051...), one unit in
// the last place below the float nearest 2 pi. The table's values depend on this very constant.
inline constexpr float kOmegaNumerator = std::bit_cast<float>(0x40C90FDAu);

// One row of a spectrum: the period's peaks per component (index 0, 1, 2 = components 1, 2, 3).
template <class T>
struct SpectrumRow {
  T period = 0;
  T sa[3] = {};  // peak absolute acceleration
  T sv[3] = {};  // peak relative velocity
  T sd[3] = {};  // peak relative displacement
};

// The sample count of a record: resp's 32-bit count for float, any length for double.
template <class T>
using SampleCount = std::conditional_t<std::is_same_v<T, float>, std::int32_t, std::int64_t>;

// A ground-motion record as the sweeps read it: the interval dt, the sample count nn and up to
// three components. Component c is ddy[c]: samples 1 ... nn at elements 0 ... nn-1, so either
// empty or at least nn long (only the first nn elements are read). An empty component is absent:
// it is not integrated and its peaks are 0 in every row, as the peaks of every component are
// when nn < 2. A record of one or two components leaves the others empty. The record only lends
// the samples; the caller keeps them alive for the sweep.
template <class T>
struct Record {
  T dt = 0;
  SampleCount<T> nn = 0;
  std::span<const T> ddy[3];
};

// Receives the rows in the order of the sweep's periods (increasing for the program's grid), each
// as soon as it is complete. A sink that cannot take a row ends the run itself; the sweep keeps
// no rows.
template <class T>
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void write_row(const SpectrumRow<T>& row) = 0;
};

// Period of row j (1 ... kPeriodCount): j times the period step, exact in double and rounded
// once to float (ties to even), recomputed for every row and never accumulated.
float program_period(int j);

// Circular frequency of an oscillator of the given period: the numerator divided in double and
// rounded once to float.
float program_omega(float period);

// The pseudo-spectral values of a peak relative displacement sd at period T, with the true 2 pi
// (not the sweep's numerator): omega = float(2*pi/T), 2*pi in double; then
// psa = float(omega*omega*sd) and psv = float(omega*sd), each evaluated in double.
float pseudo_spectral_acceleration(float period, float sd);
float pseudo_spectral_velocity(float period, float sd);

// The program's grid: the kPeriodCount periods program_period(1) ... program_period(kPeriodCount).
std::span<const float> program_periods();

// The reference sweep over any list of periods: for each period T in the list's order, one call
// of resp per present component (1, 2, 3) with damping h, circular frequency program_omega(T) and
// the record's dt and nn, then one row {T, peaks} handed to the sink before the next period
// starts (so the samples are read for each period anew, after the previous row was handed
// over). Any periods are taken as they are, duplicates, zero, negative and non-finite ones
// included: they give the values resp gives for the frequency they make. The sweep owns the
// work arrays resp writes its histories to (nobody reads them); it allocates them once per call,
// max(nn, 1) floats each (std::bad_alloc, should the memory run out).
void reference_sweep(float h, const Record<float>& record, std::span<const float> periods,
                     RowSink<float>& sink);

// The same over the program's grid: the rows of the spectrum table.
void reference_sweep(float h, const Record<float>& record, RowSink<float>& sink);

// ---------------------------------------------------------------------------------------------
// The vector sweep: many oscillators advanced together, in either numerics.

// The register width the vector kernels compute with. `automatic` takes the widest this
// processor offers; `baseline` (two doubles per register) runs on any processor. The results are
// the same for every width.
enum class VectorWidth { automatic, baseline, avx2, avx512 };

struct SweepOptions {
  // Threads that integrate, the calling thread included; 0: one per processor this process may
  // use. 1 runs the whole sweep on the calling thread and starts no thread (for callers that
  // run sweeps in parallel themselves).
  int threads = 0;
  // Periods per unit of work (clamped to the list's length); 0: the kernel's choice.
  int batch_periods = 0;
  VectorWidth width = VectorWidth::automatic;
  // Sub-steps between the samples (double only: the program's numerics take none, and a float
  // sweep ignores this).
  Oversampling oversampling = Oversampling::none;
};

// Whether this processor can run the given width (`automatic` and `baseline` always can).
bool vector_width_supported(VectorWidth width);

// The width `automatic` resolves to on this processor.
VectorWidth widest_vector_width();

// For each period T of the list, in its order, one row {T, peaks} to the sink: the peaks of the
// oscillator of damping h at T for every present component, by the numerics of T.
//
// Float: the rows of reference_sweep, bit for bit (the oscillators of resp, circular frequency
// program_omega(T)). One limit to "the same bits": where a record holds not-a-number values with
// different payloads and two of them meet in one operation, which payload survives is the
// compiler's choice of operand order, in resp as here; a not-a-number peak is a not-a-number
// peak in both, and the table writes every not-a-number the same way.
// Double: the peaks over samples 1 ... nn (and, when oversampled, every sub-step between them) of
// the oscillator of circular frequency circular_frequency(T) started at rest. Nothing is checked:
// a period of 0 or not-a-number and a not-a-number damping give not-a-number peaks; other values
// outside 0 <= h < 1, dt > 0, T > 0 give what the formulas give (see rest_coefficients).
//
// The oscillators (periods x present components) are integrated in batches, each advanced
// sample by sample in vector registers, the batches shared between the calling thread and
// worker threads (share_work). Rows are handed to the sink in the list's order, on the calling
// thread, as soon as it sees them and every row before them complete (at the latest when the
// work is done). The sink may end the process at any time: the workers own nothing but their
// part of the results, block every signal (so signals reach the calling thread), and are joined
// before the call returns or unwinds (a sink's exception comes out of the call once they are).
// Any number of periods and any record length: the memory taken grows with the number of periods
// (one row each, at most 2^20 rows at a time: a longer list is swept in slices, one after the
// other), not with the record (std::bad_alloc, should it run out). No histories are kept, the
// samples are read only when nn >= 2, and while the sweep runs (worker threads read them at any
// time) neither they nor the periods may change. A width the processor lacks falls back to
// `baseline`; threads that cannot be started are done without, down to integrating everything on
// the calling thread.
template <class T>
void sweep_spectra(std::type_identity_t<T> h, const Record<T>& record,
                   std::span<const std::type_identity_t<T>> periods, RowSink<T>& sink,
                   const SweepOptions& options = {});

// The same, the rows in a vector.
template <class T>
std::vector<SpectrumRow<T>> sweep_spectra(std::type_identity_t<T> h, const Record<T>& record,
                                          std::span<const std::type_identity_t<T>> periods,
                                          const SweepOptions& options = {});

// The float sweep over the program's grid: the rows of the spectrum table.
void sweep_spectra(float h, const Record<float>& record, RowSink<float>& sink,
                   const SweepOptions& options = {});

// The program's 500 periods as the decimals they name, 0.01 s ... 5.00 s: period j is the double
// nearest j/100 (not the float the program's table is computed at).
std::vector<double> decimal_program_periods();

}  // namespace engine
