// The compiled part of the Python package `spectra` (python/spectra/ re-exports it): the engine's
// response spectra and RotD spectra of numpy arrays, the record readers, the program's table
// file, intensity measures and Fourier spectra, for scripts.
//
// Numbers are the engine's. With numerics="program" (the default) samples, dampings, steps and
// periods are taken as float32 (one rounding of whatever the caller gives), and every result is
// the float32 the engine computes, bit for bit the value the program writes in its table. With
// numerics="double" they are taken as float64 and the results are float64: the oscillator from
// rest in double precision (engine/spectrum_sweep.h), optionally oversampled (oversample="auto").
// Each computation is a companion request (companion/computation.h): its work runs in blocks
// with the interpreter's lock released, on every core, and Ctrl-C is heard between blocks;
// inputs are copied first, so that other Python threads may change their arrays meanwhile.
//
// The parts, by concern: convert.cpp (arguments), spectra_bindings.cpp, rotd_bindings.cpp,
// record_bindings.cpp, table_bindings.cpp, measures_bindings.cpp, processing_bindings.cpp,
// report_bindings.cpp, design_bindings.cpp.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "python/convert.h"
#include "python/design_bindings.h"
#include "python/module_parts.h"
#include "python/processing_bindings.h"
#include "python/report_bindings.h"
#include "python/spectra_bindings.h"

PYBIND11_MODULE(_core, m) {
  // numpy's interface is looked up once, into a static guarded while numpy is imported: done
  // here, so that no thread is ever inside that guard when another forks.
  python_module::FloatArray warm_up(0);
  m.doc() =
      "Elastic response spectra of ground-motion records, computed by the spectra program's "
      "engine: with numerics='program' the same float32 values, bit for bit, as the program's "
      "table; with numerics='double' float64 values of the oscillator from rest.";
  python_module::bind_spectra(m);
  python_module::bind_rotd(m);
  python_module::bind_records(m);
  python_module::bind_table(m);
  python_module::bind_measures(m);
  bind_processing(m);
  bind_report(m);
  bind_design(m);
}
