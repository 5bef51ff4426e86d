// Spectrum sweep: the 500 oscillator periods 0.01 s ... 5.00 s, three components each, one row
// per period handed to a row sink as soon as its three integrations are done.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace engine {

inline constexpr int kPeriodCount = 500;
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

// Receives the rows in increasing period order, each as soon as it is complete. A sink that
// cannot take a row ends the run itself; the sweep keeps no rows.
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

// The reference sweep: for j = 1 ... kPeriodCount, three calls of resp (components 1, 2, 3,
// with the work arrays acc, vel, dis and capacity kCapacity), then one row handed to the sink
// before the next period starts. The ddy arrays hold samples 1 ... nn (at least one element
// each); the work arrays are overwritten by every call and hold nothing of value afterwards.
void sweep_spectra(float h, float dt, std::int32_t nn, std::span<const float> ddy1,
                   std::span<const float> ddy2, std::span<const float> ddy3, std::span<float> acc,
                   std::span<float> vel, std::span<float> dis, RowSink& sink);

// ---------------------------------------------------------------------------------------------
// The fast sweep: the same rows, bit for bit, computed by advancing many oscillators together.

// The register width the fast sweep computes with. `automatic` takes the widest this processor
// offers; `baseline` (two doubles per register) runs on any processor.
enum class VectorWidth { automatic, baseline, avx2, avx512 };

struct FastSweepOptions {
  int threads = 0;        // threads that integrate, the calling thread included; 0: one per
                          // processor this process may use
  int batch_periods = 0;  // periods per unit of work (1 ... kPeriodCount); 0: the kernel's choice
  VectorWidth width = VectorWidth::automatic;
};

// Whether this processor can run the given width (`automatic` and `baseline` always can).
bool vector_width_supported(VectorWidth width);

// The width `automatic` resolves to on this processor.
VectorWidth widest_vector_width();

// Same contract as sweep_spectra and the same rows to the bit, faster: the 1500 oscillators
// (periods x components) are integrated in batches, each batch advanced sample by sample in
// vector registers, the batches shared between the calling thread and worker threads. Rows are
// still handed to the sink in period order, on the calling thread, as soon as it sees them and
// every row before them complete (at the latest when it ends the batch it is integrating). The
// sink may end the process at any time: the workers own nothing but their part of the results,
// block every signal (so signals reach the calling thread), and are joined before the call
// returns or unwinds.
//
// One limit to "the same bits": where a record holds not-a-number values with different
// payloads and two of them meet in one operation, which payload survives is the compiler's
// choice of operand order, in resp as here; a not-a-number peak is a not-a-number peak in both,
// and the table writes every not-a-number the same way.
//
// Differences from sweep_spectra: the work arrays acc, vel, dis are not written (nobody reads
// the histories; they keep whatever they held), and ddy1 ... ddy3 are read only when nn >= 2.
// A width the processor lacks falls back to `baseline`; threads that cannot be started are done
// without, down to integrating everything on the calling thread.
void sweep_spectra_fast(float h, float dt, std::int32_t nn, std::span<const float> ddy1,
                        std::span<const float> ddy2, std::span<const float> ddy3,
                        std::span<float> acc, std::span<float> vel, std::span<float> dis,
                        RowSink& sink);
void sweep_spectra_fast(float h, float dt, std::int32_t nn, std::span<const float> ddy1,
                        std::span<const float> ddy2, std::span<const float> ddy3,
                        std::span<float> acc, std::span<float> vel, std::span<float> dis,
                        RowSink& sink, const FastSweepOptions& options);

}  // namespace engine
