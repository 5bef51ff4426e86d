"""The module's spectra are the floats of the program's table, bit for bit.

The table holds 8 significant digits, which do not always tell a float32 from its neighbours.
A value is proven where its text pins it (conftest.pinned_by); the others are proven through the
same record scaled by 2, which the engine's arithmetic follows exactly (every sum and product
of a record scaled by a power of two is the scaled one, so every peak doubles), while its
decimal digits change: a value whose text is not pinning has a mantissa below 2 and its double
a mantissa of 2 or more, where 8 digits are finer than float32's spacing."""

import numpy as np
import pytest

import spectra
from conftest import (ground_motion, near_text, pinned_by, run_program, same_bits, table_fields,
                      write_program_record)

DAMPINGS = ["0.05", "0", "0.3"]


@pytest.fixture(scope="module")
def record():
    return ground_motion(components=3, samples=3000, seed=11)


def program_tables(program, folder, acc, name):
    write_program_record(folder / f"{name}.csv", acc)
    return [run_program(program, folder, f"{name}.csv", h, f"{name}-{k}.out")
            for k, h in enumerate(DAMPINGS)]


def test_periods_are_the_program_grid():
    periods = spectra.program_periods()
    assert periods.dtype == np.float32 and periods.shape == (500,)
    step = np.float64(np.float32(0.01))
    expected = (np.arange(1, 501, dtype=np.float64) * step).astype(np.float32)
    assert same_bits(periods, expected)
    assert same_bits(spectra.response_spectra(np.zeros(3), 0.01).periods, periods)


def test_spectra_are_the_program_table_bit_for_bit(program, tmp_path, record):
    once = program_tables(program, tmp_path, record, "once")
    twice = program_tables(program, tmp_path, record * np.float32(2), "twice")
    # The samples and the step as the program reads them, through its own reader.
    read = spectra.read_record(tmp_path / "once.csv")
    read_twice = spectra.read_record(tmp_path / "twice.csv")
    assert same_bits(read.components, record) and read.dt == np.float32(0.01)
    dampings = [float(h) for h in DAMPINGS]
    result = spectra.response_spectra(read.components, read.dt, damping=dampings)
    doubled = spectra.response_spectra(read_twice.components, read_twice.dt, damping=dampings)
    for kind in ("sa", "sv", "sd"):
        assert same_bits(getattr(doubled, kind), getattr(result, kind) * np.float32(2))

    proven_by_twice = 0
    for k in range(len(DAMPINGS)):
        rows_once, rows_twice = table_fields(once[k]), table_fields(twice[k])
        assert len(rows_once) == 500
        for i, (row, row2) in enumerate(zip(rows_once, rows_twice)):
            assert near_text(result.periods[i], row[0])
            for column, (kind, c) in enumerate(
                    [(kind, c) for kind in ("sa", "sv", "sd") for c in range(3)], start=1):
                value = getattr(result, kind)[k, c, i]
                if pinned_by(value, row[column]):
                    continue
                assert pinned_by(value * np.float32(2), row2[column]), (
                    f"h={DAMPINGS[k]} period {i + 1} {kind}{c + 1}: {value!r} against "
                    f"{row[column]} and {row2[column]}")
                proven_by_twice += 1
    # The doubled record is needed: the proof above would be vacuous if it never was.
    assert proven_by_twice > 0
