"""The design functions: the codes' spectra through the module, table targets, and scaling a
suite whose answer is known (records that are multiples of one, a table target on its own
spectrum computed by the module's double numerics)."""

import math
import pathlib

import numpy as np
import pytest

import spectra

DATA = pathlib.Path("/work/shared/data")
FIXTURES = pathlib.Path(__file__).resolve().parent / "fixtures"


def test_asce_spectrum_branches_and_mce():
    target = spectra.design_spectrum("asce7-16", sds=1.0, sd1=0.6, tl=8.0)
    assert target.kind == "asce7-16" and target.unit == "g"
    periods = [0, 0.06, 0.12, 0.6, 1.2, 8, 16]
    expected = [0.4, 0.7, 1.0, 1.0, 0.5, 0.075, 0.01875]
    np.testing.assert_allclose(target(periods), expected, rtol=1e-12)
    np.testing.assert_allclose(target.target(periods), expected, rtol=1e-12)
    mce = spectra.design_spectrum("asce7-16", sds=1.0, sd1=0.6, tl=8.0, mce=True)
    np.testing.assert_allclose(mce(periods), 1.5 * np.array(expected), rtol=1e-12)
    # Its shown values are its own formula's.
    np.testing.assert_allclose(target(target.periods), target.values, rtol=0)


def test_ec8_spectrum_at_its_corners():
    target = spectra.design_spectrum("ec8", ag=0.25, spectrum_type=2, ground_type="D", damping=0.10)
    eta = math.sqrt(10 / 15)
    s, tb, tc, td = 1.8, 0.10, 0.30, 1.2
    np.testing.assert_allclose(
        target([0, tb, tc, td, 4]),
        [0.25 * s, 2.5 * 0.25 * s * eta, 2.5 * 0.25 * s * eta,
         2.5 * 0.25 * s * eta * tc / td, 2.5 * 0.25 * s * eta * tc * td / 16],
        rtol=1e-12)
    with pytest.raises(ValueError, match="outside the target's range"):
        target([4.5])


@pytest.mark.parametrize("call, message", [
    (lambda: spectra.design_spectrum("asce7-16", sds=1.0, sd1=0.6), "needs tl"),
    (lambda: spectra.design_spectrum("ec8", ag=0.2, ground_type="F"), "ground type"),
    (lambda: spectra.design_spectrum("ec8", ag=0.2, spectrum_type=3), "spectrum type"),
    (lambda: spectra.design_spectrum("nbc", ag=0.2), "asce7-16"),
    (lambda: spectra.target_table([0.1, 0.1], [1, 1]), "increasing"),
    (lambda: spectra.target_table([0.1, 1], [1, 1], unit="ft/s2"), "unit"),
])
def test_refusals(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_table_interpolates_log_log():
    table = spectra.target_table([0.1, 1.0], [1.0, 0.1], unit="gal")
    assert table.unit == "cm/s2"
    np.testing.assert_allclose(table([0.1, math.sqrt(0.1), 1.0]), [1.0, math.sqrt(0.1), 0.1],
                               rtol=1e-14)
    with pytest.raises(ValueError):
        table([1.01])


def synthetic_pair(n=1500, dt=0.01):
    t = np.arange(n) * dt
    envelope = t * np.exp(-t / 3)
    first = envelope * (0.3 * np.sin(2 * np.pi * 1.7 * t) + 0.2 * np.sin(2 * np.pi * 0.45 * t))
    second = envelope * (0.25 * np.sin(2 * np.pi * 2.3 * t + 1) + 0.1 * np.sin(2 * np.pi * 0.7 * t))
    return np.stack([first, second]), dt


def test_scale_suite_known_answer():
    """Three multiples of one pair against a table 1.5 times their mean components' spectrum,
    doubled at one period: own factors 1.5 G/m, the suite factor 0.9 x 2 / G."""
    acc, dt = synthetic_pair()
    periods = np.geomspace(0.1, 2.0, 30)
    psa = spectra.response_spectra(acc, dt, periods=periods, numerics="double").psa[0]
    base = psa.mean(axis=0)
    shape = np.ones_like(periods)
    shape[11] = 2.0
    target = spectra.target_table(periods, 1.5 * base * shape)
    multiples = [1.0, 0.5, 2.0]
    result = spectra.scale_suite([(m * acc, dt) for m in multiples], target, rule="ec8",
                                 periods=periods, max_factor=100)
    G = math.exp(np.log(shape).mean())
    np.testing.assert_allclose(result.factors, [1.5 * G / m for m in multiples], rtol=1e-9)
    assert result.suite_factor == pytest.approx(0.9 * 2 / G, rel=1e-9)
    assert result.worst_period == periods[11]
    assert result.passed and result.reasons == []
    np.testing.assert_allclose(result.mean / result.target, result.ratio, rtol=1e-14)
    np.testing.assert_allclose(result.applied_factors, result.factors * result.suite_factor)

    # The same suite under a maximum factor that stops the suite factor short: it fails there.
    capped = spectra.scale_suite([(m * acc, dt) for m in multiples], target, rule="ec8",
                                 periods=periods, max_factor=3.2 * G)
    assert not capped.passed
    assert capped.suite_factor == pytest.approx(3.2 / 3, rel=1e-9)
    assert len(capped.reasons) == 1 and "at 1 of 30 periods" in capped.reasons[0]


def test_scale_suite_ranges_and_counts():
    acc, dt = synthetic_pair()
    target = spectra.design_spectrum("asce7-16", sds=0.5, sd1=0.3, tl=8)
    # Ten pairs for the 11-pair rule; the range from the structure's periods.
    result = spectra.scale_suite([(acc, dt)] * 10, target, structure_periods=(0.5, 1.0))
    assert result.periods[0] == pytest.approx(0.1) and result.periods[-1] == pytest.approx(2.0)
    assert not result.passed
    assert result.reasons[0] == "too few records: 10, the asce7-16 rule asks for at least 11"
    eleven = spectra.scale_suite([(acc, dt)] * 11, target, structure_periods=(0.5, 1.0))
    assert eleven.passed, eleven.reasons
    assert min(eleven.ratio) >= 0.9 * (1 - 1e-12)
    with pytest.raises(ValueError, match="pairs"):
        spectra.scale_suite([(acc[0], dt)] * 11, target, period_range=(0.1, 2))
    with pytest.raises(ValueError, match="period_range"):
        spectra.scale_suite([(acc, dt)] * 11, target)
    with pytest.raises(ValueError, match="rule"):
        spectra.scale_suite([(acc, dt)] * 11, target, rule="nehrp", period_range=(0.1, 2))


def test_scale_suite_takes_read_records_in_their_units():
    path = FIXTURES / "sylmar.csv"
    record = spectra.read_record(path, in_unit="g")
    in_gal = spectra.read_record(path, in_unit="g", unit="cm/s2")
    target = spectra.design_spectrum("ec8", ag=0.2, spectrum_type=1, ground_type="B")
    a = spectra.scale_suite([record] * 3, target, rule="ec8", structure_periods=0.5)
    b = spectra.scale_suite([in_gal] * 3, target, rule="ec8", structure_periods=0.5)
    np.testing.assert_allclose(a.factors, b.factors, rtol=1e-6)
    unknown = spectra.read_record(path)
    if unknown.unit == "":
        with pytest.raises(ValueError, match="unit is not known"):
            spectra.scale_suite([unknown] * 3, target, rule="ec8", structure_periods=0.5)


def test_match_meets_its_targets_and_reports_its_own_spectrum():
    record = spectra.read_record(FIXTURES / "sylmar.csv", in_unit="g")
    acc, dt = np.asarray(record.components[0], dtype=np.float64), float(record.dt)
    target = spectra.design_spectrum("ec8", ag=0.2, spectrum_type=1, ground_type="B")
    result = spectra.match(acc, dt, target, period_range=(0.05, 4.0))
    assert result.converged
    assert result.misfit_max <= 0.10 and result.misfit_mean <= 0.03
    assert result.acc.shape == acc.shape
    # The spectrum reported is the module's double numerics of the record returned.
    psa = spectra.response_spectra(result.acc, dt, periods=result.periods, numerics="double").psa
    np.testing.assert_array_equal(psa.reshape(-1), result.spectrum)
    np.testing.assert_allclose(np.abs(result.spectrum / target(result.periods) - 1).max(),
                               result.misfit_max, rtol=1e-15)
    # Its samples are floats (what a record file holds); its end at rest.
    np.testing.assert_array_equal(result.acc.astype(np.float32).astype(np.float64), result.acc)
    assert result.after["velocity_drift"] <= 0.01 and result.after["displacement_drift"] <= 0.01
    for name in ("pgv", "pgd", "arias", "d5_95"):
        assert result.before[name] > 0 and result.after[name] > 0


def test_match_a_pair_to_rotd100():
    record = spectra.read_record(FIXTURES / "sylmar.csv", in_unit="g")
    first, second = (np.asarray(c, dtype=np.float64) for c in record.components[:2])
    dt = float(record.dt)
    target = spectra.design_spectrum("asce7-16", sds=1.0, sd1=0.6, tl=8)
    result = spectra.match(first, dt, target, period_range=(0.1, 3.0), pair=second)
    a, b = result.acc
    assert a.shape == first.shape and b.shape == second.shape
    rotd = spectra.rotd(a, b, dt, periods=result.periods, percentiles=[100], numerics="double")
    np.testing.assert_array_equal(np.asarray(rotd.psa).reshape(-1), result.spectrum)
    assert result.misfit_max <= 0.10 and len(result.before) == 2


def test_match_refusals():
    target = spectra.design_spectrum("ec8", ag=0.2)
    with pytest.raises(ValueError, match="1-D"):
        spectra.match(np.zeros((2, 100)), 0.01, target, period_range=(0.1, 1))
    with pytest.raises(ValueError, match="outside the target's range"):
        spectra.match(np.ones(100), 0.01, target, period_range=(0.1, 5))
    with pytest.raises(ValueError, match="period_range"):
        spectra.match(np.ones(100), 0.01, target)
