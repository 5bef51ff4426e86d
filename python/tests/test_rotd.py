"""rotd: the relations the rotated responses must satisfy, checked against the module's own
per-component spectra, and the refusals."""

import warnings

import numpy as np
import pytest

import spectra
from conftest import ground_motion, same_bits

DT = 0.01


@pytest.fixture(scope="module")
def pair():
    return ground_motion(components=2, samples=2000, seed=19)


def test_shapes_and_attributes(pair):
    result = spectra.rotd(pair[0], pair[1], DT, percentiles=[0, 50, 100], sa=True)
    assert result.psa.shape == result.sa.shape == (3, 500)
    assert result.psa.dtype == result.sa.dtype == np.float32
    assert same_bits(result.periods, spectra.program_periods())
    assert same_bits(result.percentiles, np.float32([0, 50, 100]))
    assert result.angles == 180 and result.damping == np.float32(0.05)
    assert spectra.rotd(pair[0], pair[1], DT).sa is None
    assert spectra.rotd(pair[0], pair[1], DT).psa.shape == (2, 500)


def test_rotd100_and_rotd0_bound_the_components(pair):
    # The angles 0 and 90 degrees are the components themselves.
    components = spectra.response_spectra(pair, DT, damping=0.05)
    result = spectra.rotd(pair[0], pair[1], DT, percentiles=[0, 50, 100], sa=True)
    for kind in ("psa", "sa"):
        low, middle, high = getattr(result, kind)
        per_component = getattr(components, kind)[0]
        assert np.all(high >= per_component.max(axis=0))
        assert np.all(low <= per_component.min(axis=0))
        assert np.all(low <= middle) and np.all(middle <= high)


def test_two_angles_are_the_two_components(pair):
    components = spectra.response_spectra(pair, DT, damping=0.05).psa[0]
    result = spectra.rotd(pair[0], pair[1], DT, percentiles=[0, 50, 100], angles=2)
    low, high = components.min(axis=0), components.max(axis=0)
    assert same_bits(result.psa[0], low)
    assert same_bits(result.psa[2], high)
    middle = (low.astype(np.float64) + 0.5 * (high.astype(np.float64) - low)).astype(np.float32)
    assert same_bits(result.psa[1], np.where(low == high, low, middle))


def test_one_angle_is_the_first_component(pair):
    first = spectra.response_spectra(pair[0], DT).psa[0, 0]
    result = spectra.rotd(pair[0], pair[1], DT, percentiles=[0, 37.5, 100], angles=1)
    for row in result.psa:
        assert same_bits(row, first)


def test_zero_second_component(pair):
    first = spectra.response_spectra(pair[0], DT).psa[0, 0]
    result = spectra.rotd(pair[0], np.zeros_like(pair[0]), DT, percentiles=[0, 50, 100])
    assert same_bits(result.psa[2], first)  # the angle 0
    assert not np.any(result.psa[0])  # the angle 90: no motion along it
    # The median of |cos k| over k = 0 ... 179 degrees is cos 45 degrees.
    assert np.allclose(result.psa[1], first * np.cos(np.pi / 4), rtol=0.02)


def test_swapped_components_give_the_same_rotd(pair):
    one = spectra.rotd(pair[0], pair[1], DT, percentiles=[0, 30, 50, 100], sa=True)
    other = spectra.rotd(pair[1], pair[0], DT, percentiles=[0, 30, 50, 100], sa=True)
    assert same_bits(one.psa, other.psa) and same_bits(one.sa, other.sa)


def test_period_subsets_and_float64_inputs(pair):
    full = spectra.rotd(pair[0], pair[1], DT, sa=True)
    pick = [49, 0, 299]
    some = spectra.rotd(pair[0].astype(np.float64), pair[1].tolist(), DT,
                        periods=spectra.program_periods()[pick], sa=True)
    assert same_bits(some.psa, full.psa[:, pick]) and same_bits(some.sa, full.sa[:, pick])


@pytest.mark.parametrize("arguments, message", [
    (dict(percentiles=[50, 101]), "percentile 101.0 is not within 0 ... 100"),
    (dict(percentiles=[-1]), "percentile -1.0 is not within 0 ... 100"),
    (dict(percentiles=[float("nan")]), "percentile nan is not within 0 ... 100"),
    (dict(angles=0), "angles must lie in 1 ... 65536, not 0"),
    (dict(angles=65537), "angles must lie in 1 ... 65536"),
    (dict(acc1=np.zeros((2, 50))), r"acc1 and acc2 must have one shape .*: .* shaped \(2, 50\) and \(50,\)"),
    (dict(acc1=np.zeros((2, 3, 50)), acc2=np.zeros((3, 2, 50))), r"shaped \(2, 3, 50\) and \(3, 2, 50\)"),
    (dict(dt=0), "dt must be a finite number above 0"),
    (dict(damping=1), "damping 1.0 is critical damping"),
    (dict(periods=[0]), "period 0.0 is not a finite number above 0"),
])
def test_refusals(arguments, message):
    call = dict(acc1=np.zeros(50), acc2=np.zeros(50), dt=DT) | arguments
    with pytest.raises(ValueError, match=message):
        spectra.rotd(**call)


@pytest.mark.parametrize("numerics", ["program", "double"])
def test_pairs_of_different_lengths_are_taken_over_the_shorter_with_a_warning(numerics):
    acc = ground_motion(4, 600, seed=23)
    first, second = acc[:2], acc[2:, :590]
    with pytest.warns(UserWarning, match="acc1 and acc2 hold 600 and 590 samples: RotD over the "
                                         "first 590 samples of each"):
        cut = spectra.rotd(first, second, DT, periods=[0.05, 0.5, 2], numerics=numerics)
    same = spectra.rotd(first[:, :590], second, DT, periods=[0.05, 0.5, 2], numerics=numerics)
    assert same_bits(cut.psa, same.psa)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning):  # warnings made errors stop the call
            spectra.rotd(second, first, DT, periods=[0.5], numerics=numerics)
