"""Times the processing of a 65536-sample record of three components (mean, line, taper, pads,
the order-4 Butterworth band-pass 0.05-25 Hz forward and backward, velocity and displacement,
the t^2 ... t^6 baseline) by spectra.process against a numpy/scipy script of the same steps
(python/tests/processing_model.py), in one run, and prints their ratio. The machine may be
shared: only figures of one run compare with each other.

    PYTHONPATH=build/python /usr/bin/python3 bench/processing_bench.py [REPETITIONS]
"""

import pathlib
import sys

import numpy as np

import spectra

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "python" / "tests"), str(ROOT / "python" / "bench")]
import processing_model  # noqa: E402
from bench_module import timed  # noqa: E402

SAMPLES, DT, HIGHPASS, LOWPASS = 65536, 0.005, 0.05, 25.0


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    rng = np.random.default_rng(1)
    acc = rng.standard_normal((3, SAMPLES)) * 100 + 3
    module = timed("spectra.process, 3 x 65536", lambda: spectra.process(
        acc, DT, highpass=HIGHPASS, lowpass=LOWPASS, baseline="poly6"), repetitions)
    script = timed("numpy/scipy script of the same steps", lambda: processing_model.process(
        acc, DT, HIGHPASS, LOWPASS, baseline=True), repetitions)
    print(f"ratio (script / spectra.process, medians): {script / module:.1f}x")


if __name__ == "__main__":
    main()
