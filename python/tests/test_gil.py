"""The computations release the interpreter's lock: while one thread is inside a long call,
another runs Python code.

While a thread holds the lock inside a call, no other thread runs a single Python instruction:
the others can only run just before the call starts or just after it returns (they take turns
at the switch interval). So a Python instruction of the main thread seen in the middle third of
a call shows that the call runs without the lock. No speed is measured or asserted."""

import threading
import time

import numpy as np
import pytest

import spectra
from conftest import ground_motion


def instructions_during(call):
    """Runs `call` on a thread; returns the times the main thread ran a Python instruction at,
    and the call's start and end."""
    span = {}

    def worker():
        span["start"] = time.monotonic()
        call()
        span["end"] = time.monotonic()

    seen = []
    thread = threading.Thread(target=worker)
    thread.start()
    while thread.is_alive():
        seen.append(time.monotonic())
    thread.join()
    return seen, span["start"], span["end"]


def assert_runs_unlocked(call, minimum=0.1):
    for attempt in range(4):
        seen, start, end = instructions_during(call)
        if end - start >= minimum:
            break
    else:
        pytest.skip("the call was too short to tell")
    third = (end - start) / 3
    assert any(start + third < t < end - third for t in seen)


@pytest.fixture(scope="module")
def record():
    return ground_motion(components=3, samples=20000, seed=2)


def test_response_spectra_releases_the_lock(record):
    dampings = np.linspace(0.0, 0.3, 40)
    assert_runs_unlocked(lambda: spectra.response_spectra(record, 0.01, damping=dampings))


def test_rotd_releases_the_lock(record):
    assert_runs_unlocked(lambda: spectra.rotd(record[0], record[1], 0.01, sa=True))


def test_calls_from_several_threads_give_the_same_results(record):
    expected = spectra.response_spectra(record[:, :4000], 0.01).sd
    results = [None] * 4

    def run(k):
        results[k] = spectra.response_spectra(record[:, :4000], 0.01).sd

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for result in results:
        assert np.array_equal(result, expected)
