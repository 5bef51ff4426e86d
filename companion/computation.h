// The companion tools' one way from a request to results: response spectra and RotD spectra in
// either numerics (the program's float32, or double precision from rest), intensity measures and
// Fourier amplitude spectra. The batch and the Python module only translate their arguments into
// a request and its results into files or arrays.
//
// Every computation checks its request, then runs in blocks: a block's tasks share the engine's
// worker threads (engine::share_work), and between two blocks the caller's stop hook is asked
// whether to go on, so that an interruption is heard within a block (a fraction of a second of
// work on every processor). A block also bounds the memory the work holds: RotD's per-angle peaks
// take at most kBlockAngleBytes, the Fourier spectra's raw amplitudes at most kBlockRawBytes.
//
// Results go into the caller's spans; a problem of the request or a stop comes back as a Status,
// a failed allocation in any thread as std::bad_alloc on the calling thread (never ends the
// process). On a problem of the request nothing is written; on a stop, the blocks before it are.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "base/result.h"
#include "engine/double_response.h"
#include "measures/intensity.h"

namespace companion {

// Work of about this many sample steps (a sample of one oscillator) a thread runs between two
// questions to the stop hook: a fraction of a second.
inline constexpr double kBlockSampleSteps = 1e8;
// RotD keeps a peak per angle and period of a block: at most this many bytes of them.
inline constexpr double kBlockAngleBytes = 64.0 * 1024 * 1024;
// The Fourier spectra keep the raw amplitudes of the components of a block: at most this many
// bytes of them (one component at least).
inline constexpr double kBlockRawBytes = 64.0 * 1024 * 1024;

// Asked on the calling thread after each block: true stops the work there, and the computation
// hands back the problem kStopped. An empty hook never stops.
using StopHook = std::function<bool()>;
inline constexpr const char* kStopped = "stopped before the end";

// Series of one length back to back: series c is values[c*count, (c+1)*count).
template <class T>
struct Series {
  std::span<const T> values;
  std::size_t components = 0;
  std::size_t count = 0;

  std::span<const T> component(std::size_t c) const { return values.subspan(c * count, count); }
};

// Response spectra of every series at every damping (T = float: the program's numbers; double:
// double precision from rest, optionally oversampled).
template <class T>
struct SpectraRequest {
  Series<T> series;
  T step = 0;
  std::span<const T> dampings;
  std::span<const T> periods;
  engine::Oversampling oversampling = engine::Oversampling::none;  // double only
  // Threads, the calling one included: 0 every processor, 1 the calling thread alone (for
  // callers that run computations side by side themselves).
  int threads = 0;
};

// Each shaped (dampings, components, periods).
template <class T>
struct SpectraOutput {
  std::span<T> sa, sv, sd, psa, psv;
};

// The spectra of the request into `out`. Problems: a float oversampled, a series of more than
// 2^31-1 samples (float), output spans of the wrong size, a stop.
template <class T>
base::Status response_spectra(const SpectraRequest<T>& request, const SpectraOutput<T>& out,
                              const StopHook& stop = {});

// RotD spectra of pairs: pair c is first.component(c) and second.component(c), each over its
// first `samples` samples.
template <class T>
struct RotdRequest {
  Series<T> first, second;
  std::size_t samples = 0;
  T step = 0;
  T damping = 0;
  std::span<const T> periods;
  std::span<const T> percentiles;
  int angles = 0;
  bool with_sa = false;
  engine::Oversampling oversampling = engine::Oversampling::none;  // double only
  int threads = 0;  // as for SpectraRequest
};

// psa and (when with_sa) sa shaped (percentiles, pairs, periods); sa empty without.
template <class T>
struct RotdOutput {
  std::span<T> psa, sa;
};

// The RotD of the request into `out`. Problems: an angle count outside 1 ... kRotdMaxAngles, a
// percentile outside 0 ... 100, pairs of different counts or fewer samples than taken, output
// sizes, a stop.
template <class T>
base::Status rotd_spectra(const RotdRequest<T>& request, const RotdOutput<T>& out,
                          const StopHook& stop = {});

// Intensity measures of every series; `metres_per_second_squared` is the samples' unit in m/s2
// (0: not known, no Arias intensity).
struct MeasuresRequest {
  Series<double> series;
  double step = 0;
  double metres_per_second_squared = 0;
  int threads = 0;  // as for SpectraRequest
};

// out[c]: the measures of series c (out.size() == series.components).
base::Status intensity_measures(const MeasuresRequest& request,
                                std::span<measures::IntensityMeasures> out,
                                const StopHook& stop = {});

// Fourier amplitude spectra of every series: raw (no smoothing: at the transform's frequencies
// j/(N*dt), j = 1 ... N/2) or smoothed the Konno-Ohmachi way with bandwidth `smoothing` at
// `centres`.
struct FourierRequest {
  Series<double> series;
  double step = 0;
  std::optional<double> smoothing;
  std::span<const double> centres;  // with smoothing
  int threads = 0;                  // as for SpectraRequest
};

// The values per series: centres.size() smoothed, count/2 raw.
std::size_t fourier_values(const FourierRequest& request);

// out[c*fourier_values + j]: value j of series c. Problems: no Fourier transform in this build,
// the output's size, a stop.
base::Status fourier_spectra(const FourierRequest& request, std::span<double> out,
                             const StopHook& stop = {});

}  // namespace companion
