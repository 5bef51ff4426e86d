"""Helpers of the Dask tests: their skip when Dask is missing, the batch tool's long form read
back exactly, and the in-process long form it is compared with."""

import csv
import pathlib
import subprocess
from fractions import Fraction

import numpy as np
import pytest

from conftest import program_path

DATA = pathlib.Path(__file__).resolve().parent / "fixtures"
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
# Records of the shared data (sylmar.csv, copied) and the examples: 1000 to 3000 samples each.
RECORDS = [DATA / "sylmar.csv", EXAMPLES / "sample.csv", EXAMPLES / "sample005.csv"]


def require_dask():
    """Skips the whole test file when Dask is not installed (CTest then sees it skipped)."""
    try:
        import dask.array  # noqa: F401
        import dask.dataframe  # noqa: F401
        import distributed  # noqa: F401
    except ImportError as error:
        pytest.skip(f"Dask is not installed ({error}); Debian: python3-dask, "
                    "python3-distributed, python3-pandas (scripts/setup test)",
                    allow_module_level=True)


def float32_of(text):
    """The float32 nearest the decimal `text` (ties to even): the value the batch tool wrote."""
    if text in ("nan", "inf", "-inf"):
        return np.float32(text)
    exact = Fraction(text)
    guess = np.float32(float(text))
    candidates = [np.nextafter(guess, np.float32(-np.inf)), guess,
                  np.nextafter(guess, np.float32(np.inf))]
    return min(candidates, key=lambda v: (abs(Fraction(float(v)) - exact),
                                          int(np.float32(v).view(np.uint32)) & 1))


def batch_long_form(tmp_path, records, dampings_text, periods_text=None, rotd_text=None,
                    options=()):
    """The long form spectra-batch writes for the records (with further `options`), as rows of
    texts."""
    batch = program_path().parent / "spectra-batch"
    if not batch.exists():
        pytest.skip(f"the batch tool {batch} is not built")
    out = tmp_path / "long.csv"
    command = [batch, "-q", "-o", tmp_path / "tables", "-d", dampings_text, "--tidy", out]
    command += ["--periods", periods_text] if periods_text else []
    command += ["--rotd", rotd_text] if rotd_text else []
    command += list(options)
    done = subprocess.run([str(part) for part in command + records], capture_output=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    with open(out, newline="") as file:
        rows = list(csv.reader(file))
    assert rows[0] == ["record", "component", "damping", "period", "sa", "sv", "sd", "psa", "psv",
                       "unit"]
    return rows[1:]


def assert_frame_is_long_form(frame, rows):
    """The frame holds the batch's rows, in order: the same texts, the damping and period the
    batch's text reads as, and float32 values equal bit for bit to the values the batch wrote
    (its empty fields are NaN)."""
    assert len(frame) == len(rows)
    assert list(frame["record"]) == [row[0] for row in rows]
    assert list(frame["component"]) == [row[1] for row in rows]
    assert list(frame["unit"]) == [row[9] for row in rows]
    for k, name in enumerate(["damping", "period"], start=2):
        column = frame[name].to_numpy()
        assert column.dtype == np.float64, name
        assert np.array_equal(column, [float(row[k]) for row in rows]), name
    for k, name in enumerate(["sa", "sv", "sd", "psa", "psv"], start=4):
        column = frame[name].to_numpy()
        assert column.dtype == np.float32, name
        expected = np.array([float32_of(row[k]) if row[k] else np.float32("nan") for row in rows],
                            dtype=np.float32)
        same = (column.view(np.uint32) == expected.view(np.uint32)) | (
            np.isnan(column) & np.isnan(expected))
        assert same.all(), (name, np.flatnonzero(~same)[:5])


def same_frames(a, b):
    """Two long-form frames equal, every float bit for bit."""
    a, b = a.reset_index(drop=True), b.reset_index(drop=True)
    if list(a.columns) != list(b.columns) or len(a) != len(b):
        return False
    for name in a.columns:
        x, y = a[name].to_numpy(), b[name].to_numpy()
        if x.dtype.kind == "f":
            if x.dtype != y.dtype or x.tobytes() != y.tobytes():
                return False
        elif list(x) != list(y):
            return False
    return True
