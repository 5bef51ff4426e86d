"""Times the processing of a 65536-sample record of three components (mean, line, taper, pads,
the order-4 Butterworth band-pass 0.05-25 Hz forward and backward, velocity and displacement,
the t^2 ... t^6 baseline) by spectra.process against a numpy/scipy script of the same steps
(python/tests/processing_model.py), in one run, and prints their ratio. The machine may be
shared: only figures of one run compare with each other.

    PYTHONPATH=build/python /usr/bin/python3 bench/processing_bench.py [REPETITIONS]
"""

import pathlib
import statistics
import sys
import time

import numpy as np

import spectra

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python" / "tests"))
import processing_model  # noqa: E402

SAMPLES, DT, HIGHPASS, LOWPASS = 65536, 0.005, 0.05, 25.0


def timed(name, call, repetitions):
    call()  # warm up: first touches of the memory, threads
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    print(f"{name:52s} median {1e3 * statistics.median(times):8.1f} ms "
          f"(min {1e3 * min(times):.1f}, n={repetitions})")
    return statistics.median(times)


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
