// Spectrum sweep: the oscillator periods of a table (the program's 500 periods 0.01 s ... 5.00 s,
// or any list of periods), every component of the record at each, one row per period handed to a
// row sink as soon as its integrations are done.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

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

// One row of the spectrum table: peaks per component (index 0, 1, 2 = components 1, 2, 3).
struct SpectrumRow {
  float period = 0;
  float sa[3] = {};  // peak absolute acceleration
  float sv[3] = {};  // peak relative velocity
  float sd[3] = {};  // peak relative displacement
};

// A ground-motion record as the sweeps read it: the interval dt, the sample count nn and up to
// three components. Component c is ddy[c]: samples 1 ... nn at elements 0 ... nn-1, so either
// empty or at least nn long (only the first nn elements are read). An empty component is absent:
// it is not integrated and its peaks are 0 in every row, as the peaks of every component are
// when nn < 2. A record of one or two components leaves the others empty. The record only lends
// the samples; the caller keeps them alive for the sweep.
struct Record {
  float dt = 0;
  std::int32_t nn = 0;
  std::span<const float> ddy[3];
};

// Receives the rows in the order of the sweep's periods (increasing for the program's grid), each
// as soon as it is complete. A sink that cannot take a row ends the run itself; the sweep keeps
// no rows.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void write_row(const SpectrumRow& row) = 0;
};

// Period of row j (1 ... kPeriodCount): j times the period step, exact in double and rounded
// once to float (ties to even), recomputed for every row and never accumulated.
float sweep_period(int j);

// Circular frequency of an oscillator of the given period: the numerator divided in double and
// rounded once to float.
float sweep_omega(float period);

// The pseudo-spectral values of a peak relative displacement sd at period T, with the true 2 pi
// (not the sweep's numerator): omega = float(2*pi/T), 2*pi in double; then
// psa = float(omega*omega*sd) and psv = float(omega*sd), each evaluated in double.
float pseudo_spectral_acceleration(float period, float sd);
float pseudo_spectral_velocity(float period, float sd);

// The program's grid: the kPeriodCount periods sweep_period(1) ... sweep_period(kPeriodCount).
std::span<const float> sweep_periods();

// The reference sweep over any list of periods: for each period T in the list's order, one call
// of resp per present component (1, 2, 3) with damping h, circular frequency sweep_omega(T) and
// the record's dt and nn, then one row {T, peaks} handed to the sink before the next period
// starts (so the samples are read for each period anew, after the previous row was handed
// over). Any periods are taken as they are, duplicates, zero, negative and non-finite ones
// included: they give the values resp gives for the frequency they make. The sweep owns the
// work arrays resp writes its histories to (nobody reads them); it allocates them once per call,
// max(nn, 1) floats each (std::bad_alloc, should the memory run out).
void sweep_spectra(float h, const Record& record, std::span<const float> periods, RowSink& sink);

// The same over the program's grid: the rows of the spectrum table.
void sweep_spectra(float h, const Record& record, RowSink& sink);

// ---------------------------------------------------------------------------------------------
// The fast sweep: the same rows, bit for bit, computed by advancing many oscillators together.

// The register width the fast sweep computes with. `automatic` takes the widest this processor
// offers; `baseline` (two doubles per register) runs on any processor.
enum class VectorWidth { automatic, baseline, avx2, avx512 };

struct FastSweepOptions {
  // Threads that integrate, the calling thread included; 0: one per processor this process may
  // use. 1 runs the whole sweep on the calling thread and starts no thread (for callers that
  // run sweeps in parallel themselves).
  int threads = 0;
  // Periods per unit of work (clamped to the list's length); 0: the kernel's choice.
  int batch_periods = 0;
  VectorWidth width = VectorWidth::automatic;
};

// Whether this processor can run the given width (`automatic` and `baseline` always can).
bool vector_width_supported(VectorWidth width);

// The width `automatic` resolves to on this processor.
VectorWidth widest_vector_width();

// Same contract as sweep_spectra and the same rows to the bit, faster: the oscillators (periods
// x present components) are integrated in batches, each batch advanced sample by sample in
// vector registers, the batches shared between the calling thread and worker threads. Rows are
// still handed to the sink in the list's order, on the calling thread, as soon as it sees them
// and every row before them complete (at the latest when it ends the batch it is integrating).
// The sink may end the process at any time: the workers own nothing but their part of the
// results, block every signal (so signals reach the calling thread), and are joined before the
// call returns or unwinds. Any number of periods and any record length: the memory taken grows
// with the number of periods (one row each, at most 2^20 rows at a time: a longer list is swept
// in slices, one after the other), not with the record (std::bad_alloc, should it run out).
//
// One limit to "the same bits": where a record holds not-a-number values with different
// payloads and two of them meet in one operation, which payload survives is the compiler's
// choice of operand order, in resp as here; a not-a-number peak is a not-a-number peak in both,
// and the table writes every not-a-number the same way.
//
// Differences from sweep_spectra: no histories are kept (nothing is allocated for them), the
// samples are read only when nn >= 2, and while the sweep runs (worker threads read them at any
// time) neither they nor the periods may change. A width the processor lacks falls back to
// `baseline`; threads that cannot be started are done without, down to integrating everything on
// the calling thread.
void sweep_spectra_fast(float h, const Record& record, std::span<const float> periods,
                        RowSink& sink, const FastSweepOptions& options = {});

// The same over the program's grid: the rows of the spectrum table.
void sweep_spectra_fast(float h, const Record& record, RowSink& sink,
                        const FastSweepOptions& options = {});

}  // namespace engine
