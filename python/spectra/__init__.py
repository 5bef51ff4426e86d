"""Elastic response spectra of ground-motion records, computed by the spectra program's engine:
with numerics='program' (the default) the same float32 values, bit for bit, as the program's
table; with numerics='double' float64 values of the oscillator from rest.

The functions and classes live in the compiled extension `spectra._core`; every public name of
it is re-exported here. `spectra.dask` (importable when Dask is installed) runs them on Dask
arrays and clusters."""

from spectra import _core
from spectra._core import *  # noqa: F401,F403 (every public name of the compiled module)

from spectra._report import report  # noqa: E402

__all__ = [name for name in dir(_core) if not name.startswith("_")] + ["report"]
