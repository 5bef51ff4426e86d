"""Shared helpers of the module's tests: records in the program's own format, runs of the real
program, and its table read back."""

import os
import pathlib
import subprocess
from fractions import Fraction

import numpy as np
import pytest

import spectra

REPO = pathlib.Path(__file__).resolve().parents[2]


# The status CTest takes for a skipped test (SKIP_RETURN_CODE).
SKIPPED_STATUS = 77


def pytest_sessionfinish(session, exitstatus):
    """A run whose every test was skipped (a file whose needs are missing) ends with
    SKIPPED_STATUS, so that CTest reports it skipped rather than passed."""
    stats = session.config.pluginmanager.get_plugin("terminalreporter").stats
    everything_skipped = stats.get("skipped") and not stats.get("passed")
    if everything_skipped and exitstatus in (pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED):
        session.exitstatus = SKIPPED_STATUS


def program_path():
    return pathlib.Path(os.environ.get("SPECTRA_BINARY", REPO / "build" / "spectra"))


@pytest.fixture
def program():
    path = program_path()
    if not path.exists():
        pytest.skip(f"the program {path} is not built")
    return path


def ground_motion(components=3, samples=3000, seed=7, peak=0.3):
    """Float32 accelerations that look like a record: filtered noise under an envelope."""
    rng = np.random.default_rng(seed)
    noise = rng.standard_normal((components, samples + 8))
    smooth = sum(noise[:, k : k + samples] for k in range(8)) / 8
    t = np.arange(samples) / samples
    envelope = np.minimum(1.0, 8 * t) * np.exp(-3 * np.maximum(0.0, t - 0.3))
    acc = smooth * envelope
    # Adding 0 makes the zeros at the envelope's start +0, as the program's reader reads "-0.0".
    return (acc * (peak / np.abs(acc).max())).astype(np.float32) + np.float32(0)


def write_program_record(path, acc, step_text="0.01"):
    """A record in the program's own format: four titles, then time and three components. Every
    value is written as the shortest text of its double, which is the float32 itself, so that the
    program reads back exactly these floats."""
    acc = np.asarray(acc, dtype=np.float32)
    step = Fraction(step_text)
    lines = ["time,H1,H2,UP"]
    for k in range(acc.shape[1]):
        values = ",".join(repr(float(v)) for v in acc[:, k])
        lines.append(f"{float(k * step)!r},{values}")
    pathlib.Path(path).write_text("\n".join(lines) + "\n")


def run_program(program, folder, record_name, damping_text, table_name):
    """Runs the program in `folder` with the three answers; returns the table's bytes."""
    answers = f"{record_name}\n{damping_text}\n{table_name}\n".encode()
    done = subprocess.run([str(program)], input=answers, cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return (pathlib.Path(folder) / table_name).read_bytes()


def table_fields(table):
    """The table's rows as lists of their 10 decimal texts (period, acc 1..3, vel 1..3, dis 1..3)."""
    lines = table.split(b"\r\n")
    assert lines[-1] == b""
    return [[field.strip().decode() for field in line.split(b",")] for line in lines[1:-1]]


def pinned_by(value, text):
    """Whether `text`, a decimal the program wrote of some float32, proves that float to be
    `value`: `value` lies within half a unit of the text's last digit, and both of its float32
    neighbours lie outside. The program's float lies within that half unit whichever way it
    rounds, so it can then be no other float than `value`."""
    mantissa, _, exponent = text.partition("E")
    digits = len(mantissa.split(".")[1])
    half_unit = Fraction(10) ** (int(exponent or 0) - digits) / 2
    decimal = Fraction(text)

    def near(v):
        return abs(Fraction(float(v)) - decimal) <= half_unit

    v = np.float32(value)
    below = np.nextafter(v, np.float32(-np.inf))
    above = np.nextafter(v, np.float32(np.inf))
    return near(v) and not near(below) and not near(above)


def near_text(value, text):
    """Whether float32 `value` lies within half a unit of the last digit of `text`."""
    mantissa, _, exponent = text.partition("E")
    digits = len(mantissa.split(".")[1])
    half_unit = Fraction(10) ** (int(exponent or 0) - digits) / 2
    return abs(Fraction(float(np.float32(value))) - Fraction(text)) <= half_unit


def bits(array):
    return np.ascontiguousarray(array, dtype=np.float32).view(np.uint32)


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and np.array_equal(bits(a), bits(b))
