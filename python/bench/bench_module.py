"""Times the module's two heavy calls on a record of the program's capacity (33000 samples):
response_spectra of three components on the program's 500 periods, and RotD50/RotD100 of a
horizontal pair on 500 periods x 180 angles (with and without the RotD of the absolute
acceleration), both in double precision too, and each on a record of 2 000 000 samples (many
blocks); on one 20000-sample component, its Fourier amplitude spectrum smoothed the
Konno-Ohmachi way at the 100 default frequencies and its intensity measures; and 200 records of
3 x 4000 samples in one call of an array shaped (200, 3, 4000) against a Python loop over the
records, and the RotD of 50 of their pairs likewise. Prints the median and the spread of several
repetitions; the machine may be shared, so only figures of one run compare with each other.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_module.py [REPETITIONS]
"""

import statistics
import sys
import time

import numpy as np

import spectra


def record(samples=33000, seed=1):
    rng = np.random.default_rng(seed)
    noise = rng.standard_normal((3, samples + 8))
    acc = sum(noise[:, k : k + samples] for k in range(8)) / 8
    return (acc * (0.3 / np.abs(acc).max())).astype(np.float32)


def timed(name, call, repetitions):
    """Prints the median, fastest and slowest time of `call` over `repetitions` after a warm-up
    call, and returns the median in seconds."""
    call()  # warm up: first touches of the memory, threads
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    print(f"{name:62s} median {1e3 * statistics.median(times):8.1f} ms "
          f"(min {1e3 * min(times):.1f}, max {1e3 * max(times):.1f}, n={repetitions})")
    return statistics.median(times)


def main():
    repetitions = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    acc = record()
    dt = 0.01
    timed("response_spectra: 3 x 33000 samples, 500 periods",
          lambda: spectra.response_spectra(acc, dt), repetitions)
    timed("rotd: RotD50/100 of PSA, 2 x 33000, 500 periods x 180 angles",
          lambda: spectra.rotd(acc[0], acc[1], dt, percentiles=(50, 100)), repetitions)
    timed("rotd: the same with the RotD of SA (sa=True)",
          lambda: spectra.rotd(acc[0], acc[1], dt, percentiles=(50, 100), sa=True), repetitions)
    timed("response_spectra numerics='double': 3 x 33000, 500 periods",
          lambda: spectra.response_spectra(acc, dt, numerics="double"), repetitions)
    timed("rotd numerics='double': 2 x 33000, 500 periods x 180 angles",
          lambda: spectra.rotd(acc[0], acc[1], dt, numerics="double"), repetitions)
    long = np.sin(np.arange(2_000_000) * 0.01)
    timed("response_spectra: 2000000 samples, 200 periods (blocks of periods)",
          lambda: spectra.response_spectra(long, dt, periods=np.linspace(0.01, 20, 200)),
          repetitions)
    timed("rotd numerics='double': 2 x 2000000, 30 periods x 180 angles",
          lambda: spectra.rotd(long, long[::-1].copy(), dt, periods=np.linspace(0.01, 20, 30),
                               numerics="double"), repetitions)
    one = acc[0, :20000].astype(np.float64)
    timed("fourier_spectrum: 20000 samples, Konno-Ohmachi b = 40, 100 freqs",
          lambda: spectra.fourier_spectrum(one, dt), repetitions)
    timed("intensity_measures: 20000 samples",
          lambda: spectra.intensity_measures(one, dt, unit="g"), repetitions)

    many = np.stack([record(4000, seed) for seed in range(200)])  # (200, 3, 4000)
    timed("response_spectra: (200, 3, 4000) in one call",
          lambda: spectra.response_spectra(many, dt), repetitions)
    timed("response_spectra: the same, a loop over the 200 records",
          lambda: [spectra.response_spectra(r, dt) for r in many], repetitions)
    timed("rotd: (50, 4000) pairs in one call",
          lambda: spectra.rotd(many[:50, 0], many[:50, 1], dt), repetitions)
    timed("rotd: the same, a loop over the 50 pairs",
          lambda: [spectra.rotd(r[0], r[1], dt) for r in many[:50]], repetitions)


if __name__ == "__main__":
    main()
