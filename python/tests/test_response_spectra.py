"""response_spectra: inputs of every kind, shapes, dampings, period grids, the pseudo-spectral
values and the refusals."""

import math

import numpy as np
import pytest

import spectra
from conftest import ground_motion, same_bits

DT = 0.01


@pytest.fixture(scope="module")
def acc():
    return ground_motion(components=3, samples=1500, seed=3)


def test_result_shapes_and_dtypes(acc):
    one = spectra.response_spectra(acc[0], DT)
    many = spectra.response_spectra(np.vstack([acc, acc[:2]]), DT, damping=[0.02, 0.05],
                                    periods=[0.2, 1.0, 3.0])
    assert one.sa.shape == (1, 1, 500)
    assert many.sa.shape == (2, 5, 3)
    for result in (one, many):
        for name in ("sa", "sv", "sd", "psa", "psv"):
            array = getattr(result, name)
            assert array.dtype == np.float32 and array.shape == result.sa.shape
        assert result.periods.dtype == np.float32 and result.dampings.dtype == np.float32
    assert same_bits(many.dampings, np.float32([0.02, 0.05]))
    assert "components=5" in repr(many)


def test_components_beyond_three_are_swept_in_groups(acc):
    # Five components: the groups (1, 2, 3) and (4, 5); each row is the one-component sweep's.
    five = np.vstack([acc, acc[::-1][:2] * np.float32(0.5)])
    together = spectra.response_spectra(five, DT, damping=[0.05, 0.1])
    for c in range(5):
        alone = spectra.response_spectra(five[c], DT, damping=[0.05, 0.1])
        for name in ("sa", "sv", "sd", "psa", "psv"):
            assert same_bits(getattr(together, name)[:, c], getattr(alone, name)[:, 0])


@pytest.mark.parametrize("convert", [
    lambda a: a.astype(np.float64),
    lambda a: a.astype(np.float64).tolist(),
    lambda a: np.asfortranarray(a.astype(np.float64)),
    lambda a: np.repeat(a, 2, axis=1)[:, ::2],
    lambda a: a.astype(np.longdouble),
], ids=["float64", "list", "fortran-order", "strided", "longdouble"])
def test_inputs_are_float32_of_every_value(acc, convert):
    assert same_bits(spectra.response_spectra(convert(acc), DT).sd,
                     spectra.response_spectra(acc, DT).sd)


def test_float64_samples_are_rounded_once_to_nearest():
    # Float64 samples a quarter of the way from float32 values to their upper neighbours round
    # back to those values, the ones three quarters of the way round up to the neighbours:
    # truncation toward zero or a second rounding would give other samples, so other peaks.
    base = ground_motion(components=1, samples=800, seed=5)[0]
    up = np.nextafter(base, np.float32(np.inf))
    gap = up.astype(np.float64) - base.astype(np.float64)
    low = base.astype(np.float64) + gap / 4
    high = base.astype(np.float64) + 3 * gap / 4
    assert same_bits(spectra.response_spectra(low, DT).sd, spectra.response_spectra(base, DT).sd)
    assert same_bits(spectra.response_spectra(high, DT).sd, spectra.response_spectra(up, DT).sd)


@pytest.mark.parametrize("dtype", [np.int16, np.int64, np.uint8, np.float16])
def test_integer_and_half_inputs(dtype):
    counts = (np.arange(600) % 23 - 11).astype(np.int64) * 3
    if dtype == np.uint8:
        counts = np.abs(counts)
    values = counts.astype(dtype)
    assert same_bits(spectra.response_spectra(values, DT).sd,
                     spectra.response_spectra(values.astype(np.float32), DT).sd)


def test_dampings_step_and_grid_are_float32(acc):
    several = spectra.response_spectra(acc, DT, damping=np.array([0.0, 0.05, 0.2]))
    for k, h in enumerate([0.0, 0.05, 0.2]):
        alone = spectra.response_spectra(acc, DT, damping=np.float32(h))
        assert same_bits(several.sa[k], alone.sa[0])
    assert same_bits(spectra.response_spectra(acc, np.float32(DT)).sd,
                     spectra.response_spectra(acc, DT).sd)
    assert same_bits(spectra.response_spectra(acc, DT, periods=[0.1, 2.5]).sd,
                     spectra.response_spectra(acc, DT, periods=np.float32([0.1, 2.5])).sd)


def test_any_period_grid_gives_the_program_grid_values(acc):
    grid = spectra.program_periods()
    full = spectra.response_spectra(acc, DT)
    pick = [199, 9, 9, 499, 0]  # any order, duplicates included
    some = spectra.response_spectra(acc, DT, periods=grid[pick])
    assert same_bits(some.periods, grid[pick])
    for name in ("sa", "sv", "sd", "psa", "psv"):
        assert same_bits(getattr(some, name), getattr(full, name)[:, :, pick])
    assert spectra.response_spectra(acc, DT, periods=[]).sa.shape == (1, 3, 0)
    long_periods = spectra.response_spectra(acc, DT, periods=[7.5, 20.0])
    assert np.all(long_periods.sd > 0)


def test_pseudo_spectral_values(acc):
    result = spectra.response_spectra(acc, DT, damping=[0.05, 0.1], periods=[0.05, 0.5, 4.0])
    omega = (2 * math.pi / result.periods.astype(np.float64)).astype(np.float32).astype(np.float64)
    sd = result.sd.astype(np.float64)
    assert same_bits(result.psa, (omega * omega * sd).astype(np.float32))
    assert same_bits(result.psv, (omega * sd).astype(np.float32))


@pytest.mark.parametrize("samples", [0, 1])
def test_records_too_short_to_move_give_zero_peaks(samples):
    result = spectra.response_spectra(np.ones((2, samples)), DT)
    assert result.sa.shape == (1, 2, 500)
    for name in ("sa", "sv", "sd", "psa", "psv"):
        assert not np.any(getattr(result, name))


@pytest.mark.filterwarnings("ignore:overflow encountered in cast")
@pytest.mark.parametrize("arguments, message", [
    (dict(acc=np.float32(1)), r"acc must be an array shaped \(\.\.\., samples\), not a single number"),
    (dict(acc=np.zeros((2, 0, 10))), "acc has no component"),
    (dict(acc=np.zeros((0, 10))), "acc has no component"),
    (dict(acc=np.zeros(10, dtype=complex)), "acc must hold real numbers"),
    (dict(acc=np.zeros(10, dtype=bool)), "acc must hold real numbers"),
    (dict(acc=["a", "b"]), "acc must hold real numbers"),
    (dict(acc=[[1.0, 2.0], [3.0]]), "acc must"),
    (dict(dt=0.0), "dt must be a finite number above 0"),
    (dict(dt=-0.01), "dt must be a finite number above 0"),
    (dict(dt=float("nan")), "dt must be a finite number above 0"),
    (dict(dt=float("inf")), "dt must be a finite number above 0"),
    (dict(dt=1e-50), "dt must be a finite number above 0 .as a float32., not 1e-50"),
    (dict(dt=1e39), "dt must be a finite number above 0"),
    (dict(damping=1.0), r"damping 1.0 is critical damping, .* did you mean 0.01 \(1 %\)\?"),
    (dict(damping=0.9999999999), r"damping 1.0 is critical damping"),
    (dict(damping=-0.01), r"damping -0.0099999.* is negative: give a fraction of critical damping, "
                          r"0 <= h < 1"),
    (dict(damping=float("nan")), r"damping 'nan' is not a number"),
    (dict(damping=[0.05, 5]), r"damping 5.0 is 500 % of critical damping; did you mean 0.05\?"),
    (dict(damping=[]), "damping is empty"),
    (dict(damping=[[0.05]]), "damping must be a number or a 1-D sequence"),
    (dict(periods=[0.1, 0.0]), "period 0.0 is not a finite number above 0: give periods in seconds"),
    (dict(periods=[-1.0]), "period -1.0 is not a finite number above 0"),
    (dict(periods=[float("nan")]), "period nan is not a finite number above 0"),
    (dict(periods=[1e39]), "period inf is not a finite number above 0"),
    (dict(periods=[[0.1]]), "periods must be a number or a 1-D sequence"),
])
def test_refusals(arguments, message):
    call = dict(acc=np.zeros((3, 100)), dt=DT) | arguments
    with pytest.raises(ValueError, match=message):
        spectra.response_spectra(**call)
