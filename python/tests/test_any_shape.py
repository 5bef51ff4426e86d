"""Arrays of any shape (..., samples): every series of a response_spectra or rotd call is the
series computed alone, bit for bit, in its place of the result (dampings or percentiles first,
periods last), whichever way the call shares its work between threads; write_table takes the
spectra of one record only."""

import numpy as np
import pytest

import spectra
from conftest import ground_motion, same_bits

DT = 0.01
PERIODS = [0.05, 0.2, 1.0, 3.0]


def records(leading, samples=600, seed=11):
    """Float32 records shaped leading + (samples,), each series different."""
    count = int(np.prod(leading))
    return ground_motion(components=count, samples=samples, seed=seed).reshape(*leading, samples)


@pytest.mark.parametrize("leading", [(2, 3, 2), (5, 1), (1, 1, 1, 4)])
def test_response_spectra_of_every_series_in_its_place(leading):
    acc = records(leading)
    many = spectra.response_spectra(acc, DT, damping=[0.02, 0.05], periods=PERIODS)
    assert many.sa.shape == (2, *leading, len(PERIODS))
    for index in np.ndindex(*leading):
        alone = spectra.response_spectra(acc[index], DT, damping=[0.02, 0.05], periods=PERIODS)
        for name in ("sa", "sv", "sd", "psa", "psv"):
            assert same_bits(getattr(many, name)[(slice(None), *index)],
                             getattr(alone, name)[:, 0]), (name, index)


def test_response_spectra_of_a_strided_view_are_those_of_its_copy():
    acc = records((4, 3))
    view = np.moveaxis(np.moveaxis(acc, 0, 1)[:, ::2], 1, 0)  # (2, 3, samples), not contiguous
    assert not view.flags.c_contiguous
    strided = spectra.response_spectra(view, DT, periods=PERIODS)
    copied = spectra.response_spectra(np.ascontiguousarray(view), DT, periods=PERIODS)
    assert same_bits(strided.sd, copied.sd) and strided.sd.shape == (1, 2, 3, len(PERIODS))


def test_one_and_two_dimensions_keep_their_shapes():
    acc = records((3,))
    assert spectra.response_spectra(acc[0], DT, periods=PERIODS).sa.shape == (1, 1, 4)
    assert spectra.response_spectra(acc, DT, periods=PERIODS).sa.shape == (1, 3, 4)
    assert spectra.rotd(acc[0], acc[1], DT, periods=PERIODS).psa.shape == (2, 4)


@pytest.mark.parametrize("leading", [(3,), (2, 3)])
def test_rotd_of_every_pair_in_its_place(leading):
    acc1, acc2 = records(leading, seed=5), records(leading, seed=6)
    many = spectra.rotd(acc1, acc2, DT, periods=PERIODS, percentiles=(0, 50, 100), angles=30,
                        sa=True)
    assert many.psa.shape == many.sa.shape == (3, *leading, len(PERIODS))
    assert "pairs=" + str(leading) in repr(many)
    for index in np.ndindex(*leading):
        alone = spectra.rotd(acc1[index], acc2[index], DT, periods=PERIODS,
                             percentiles=(0, 50, 100), angles=30, sa=True)
        assert same_bits(many.psa[(slice(None), *index)], alone.psa), index
        assert same_bits(many.sa[(slice(None), *index)], alone.sa), index


def test_many_series_over_the_program_periods():
    # Enough series for the tasks to run side by side on every processor.
    acc = records((6, 3), samples=400)
    many = spectra.response_spectra(acc, DT)
    last = spectra.response_spectra(acc[5], DT)
    assert same_bits(many.psa[:, 5], last.psa)
    assert "series=(6, 3)" in repr(many)


def test_write_table_takes_one_record_only(tmp_path):
    result = spectra.response_spectra(records((2, 3)), DT)
    with pytest.raises(ValueError, match=r"one record: this result is shaped \(1, 2, 3, 500\)"):
        spectra.write_table(tmp_path / "t.csv", result)
    assert not (tmp_path / "t.csv").exists()
