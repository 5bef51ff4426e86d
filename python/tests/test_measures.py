"""intensity_measures and fourier_spectrum: against models written in numpy from the definitions,
hand-computed records, every shape (..., samples), and the refusals."""

import math

import numpy as np
import pytest

import spectra
from conftest import REPO, ground_motion

G = 9.80665
SI = {"g": G, "m/s2": 1.0, "cm/s2": 0.01, "gal": 0.01, "mm/s2": 0.001}
FIELDS = ("pga", "pgv", "pgd", "arias", "cav", "d5_75", "d5_95")


def model_measures(a, dt, si):
    """The measures of one component, each integral over the piecewise-linear acceleration from
    rest written out step by step."""
    a = np.asarray(a, dtype=np.float64)
    a0, a1 = a[:-1], a[1:]
    v = np.concatenate([[0.0], np.cumsum((a0 + a1) * dt / 2)])
    u = np.zeros_like(v)
    for k in range(len(a) - 1):
        u[k + 1] = u[k] + v[k] * dt + (2 * a0[k] + a1[k]) * dt * dt / 6
    husid = np.concatenate([[0.0], np.cumsum(dt / 3 * (a0 * a0 + a0 * a1 + a1 * a1))])
    opposite = a0 * a1 < 0
    with np.errstate(invalid="ignore", divide="ignore"):
        triangles = (a0**2 + a1**2) * dt / (2 * (abs(a0) + abs(a1)))
    cav = np.where(opposite, triangles, (abs(a0) + abs(a1)) * dt / 2).sum()
    h = husid / husid[-1]

    def crossing(level):
        k = int(np.argmax(h >= level))
        return (k - 1 + (level - h[k - 1]) / (h[k] - h[k - 1])) * dt

    return {"pga": abs(a).max(), "pgv": abs(v).max(), "pgd": abs(u).max(),
            "arias": math.pi / (2 * G) * husid[-1] * si * si, "cav": cav,
            "d5_75": crossing(0.75) - crossing(0.05), "d5_95": crossing(0.95) - crossing(0.05)}


def model_amplitudes(a, dt):
    """dt*|X_j|, j = 1 ... N/2, summed term by term."""
    n = len(a)
    j = np.arange(1, n // 2 + 1)[:, None]
    k = np.arange(n)[None, :]
    return dt * abs((np.asarray(a, dtype=np.float64) * np.exp(-2j * np.pi * (j * k % n) / n)).sum(axis=1))


def model_smoothing(f, amplitude, b, centres):
    x = b * np.log10(f[None, :] / np.asarray(centres)[:, None])
    with np.errstate(invalid="ignore", divide="ignore"):
        w = np.where(x == 0, 1.0, (np.sin(x) / x) ** 4)
    return (w * amplitude).sum(axis=1) / w.sum(axis=1)


@pytest.fixture(scope="module")
def record():
    return spectra.read_record(str(REPO / "examples" / "sample.csv"))


def test_measures_of_a_real_record_against_the_model(record):
    m = spectra.intensity_measures(record.components, record.dt, unit="g")
    assert m.pga.shape == (3,) and m.pga.dtype == np.float64
    for c in range(3):
        expected = model_measures(record.components[c], float(record.dt), G)
        for name in FIELDS:
            assert getattr(m, name)[c] == pytest.approx(expected[name], rel=1e-6), name


@pytest.mark.parametrize("a, dt, expected", [
    # v1 = 1, u1 = 1.25/6, integral of a^2 = 13/6, H = 0, 1 at 0, 0.5 s.
    ([1, 3], 0.5, {"pga": 3, "pgv": 1, "pgd": 1.25 / 6, "arias": math.pi / (2 * G) * 13 / 6,
                   "cav": 1, "d5_75": 0.35, "d5_95": 0.45}),
    # The zero at 0.25 s splits |a| into triangles 0.125 + 1.125.
    ([-1, 3], 1.0, {"pga": 3, "pgv": 1, "pgd": 1 / 6, "arias": math.pi / (2 * G) * 7 / 3,
                    "cav": 1.25, "d5_75": 0.7, "d5_95": 0.9}),
    # Constant: v = 2t, u = t^2, H = t/0.4.
    ([2] * 5, 0.1, {"pga": 2, "pgv": 0.8, "pgd": 0.16, "arias": math.pi / (2 * G) * 1.6,
                    "cav": 0.8, "d5_75": 0.28, "d5_95": 0.36}),
])
def test_hand_computed_records(a, dt, expected):
    m = spectra.intensity_measures(a, dt, unit="m/s2")
    for name, value in expected.items():
        assert float(getattr(m, name)) == pytest.approx(value, rel=1e-12), name


def test_still_and_short_records():
    zeros = spectra.intensity_measures(np.zeros(10), 0.01, unit="g")
    assert float(zeros.pga) == 0 and float(zeros.arias) == 0 and float(zeros.cav) == 0
    assert math.isnan(zeros.d5_75) and math.isnan(zeros.d5_95)
    one = spectra.intensity_measures([-4.0], 0.01)
    assert float(one.pga) == 4 and float(one.pgv) == 0 and math.isnan(one.d5_95)


def test_every_shape_gives_each_components_values():
    acc = ground_motion(components=6, samples=800, seed=5).astype(np.float64).reshape(2, 3, 800)
    m = spectra.intensity_measures(acc, 0.01, unit="cm/s2")
    one = spectra.intensity_measures(acc[1, 2], 0.01, unit="cm/s2")
    assert m.pga.shape == (2, 3) and one.pga.shape == ()
    for name in FIELDS:
        assert getattr(m, name)[1, 2] == getattr(one, name), name
    f = spectra.fourier_spectrum(acc, 0.01)
    assert f.amplitude.shape == (2, 3, 100) and f.frequencies.shape == (100,)
    np.testing.assert_array_equal(f.amplitude[1, 2], spectra.fourier_spectrum(acc[1, 2], 0.01).amplitude)
    empty = spectra.intensity_measures(np.zeros((0, 5)), 0.01)
    assert empty.pga.shape == (0,)


def test_arias_intensity_and_the_units():
    acc = ground_motion(components=1, samples=500, seed=9)[0].astype(np.float64)
    in_g = float(spectra.intensity_measures(acc, 0.01, unit="g").arias)
    for unit, si in SI.items():
        m = spectra.intensity_measures(acc * G / si, 0.01, unit=unit)
        assert float(m.arias) == pytest.approx(in_g, rel=1e-12), unit
    m = spectra.intensity_measures(acc, 0.01, unit="cm/s2")
    assert m.units == {"pga": "cm/s2", "pgv": "cm/s", "pgd": "cm", "arias": "m/s", "cav": "cm/s",
                       "d5_75": "s", "d5_95": "s"}
    unknown = spectra.intensity_measures(acc, 0.01)
    assert unknown.unit is None and unknown.units["pga"] is None
    with pytest.raises(ValueError, match="arias needs the unit of the samples"):
        unknown.arias
    assert float(unknown.pga) == float(m.pga)


@pytest.mark.parametrize("n", [2, 3, 16, 101, 202, 1000, 1009, 2001])
def test_raw_amplitudes_against_the_direct_transform(n):
    rng = np.random.default_rng(n)
    a = rng.standard_normal(n)
    f = spectra.fourier_spectrum(a, 0.02, smoothing=None)
    np.testing.assert_allclose(f.frequencies, np.arange(1, n // 2 + 1) / (n * 0.02), rtol=1e-15)
    np.testing.assert_allclose(f.amplitude, model_amplitudes(a, 0.02), rtol=1e-6)
    assert f.smoothing is None


def test_smoothed_spectrum_of_a_real_record_against_the_full_sum(record):
    dt = float(record.dt)
    f = spectra.fourier_spectrum(record.components, dt)
    assert f.frequencies[0] == 0.1 and f.frequencies[-1] == pytest.approx(1 / (2 * dt), rel=1e-15)
    np.testing.assert_allclose(np.diff(np.log10(f.frequencies)), np.log10(5 / dt) / 99, rtol=1e-9)
    n = record.components.shape[1]
    raw_f = np.arange(1, n // 2 + 1) / (n * dt)
    for c in range(3):
        raw = model_amplitudes(record.components[c], dt)
        np.testing.assert_allclose(f.amplitude[c], model_smoothing(raw_f, raw, 40.0, f.frequencies),
                                   rtol=1e-6)
    chosen = spectra.fourier_spectrum(record.components[0], dt, frequencies=[0.5, 1, 2.5], smoothing=20)
    np.testing.assert_allclose(
        chosen.amplitude, model_smoothing(raw_f, model_amplitudes(record.components[0], dt), 20, [0.5, 1, 2.5]),
        rtol=1e-6)


@pytest.mark.parametrize("call, message", [
    (lambda: spectra.intensity_measures([1, 2], 0), "dt must be a finite number above 0"),
    (lambda: spectra.intensity_measures([1, 2], float("nan")), "dt must be a finite number above 0"),
    (lambda: spectra.intensity_measures([1, 2], 0.01, unit="ft/s2"), "unit must be one of"),
    (lambda: spectra.intensity_measures(3.0, 0.01), "samples axis"),
    (lambda: spectra.intensity_measures([1j, 2], 0.01), "real numbers"),
    (lambda: spectra.fourier_spectrum([1, 2, 3], -1), "dt must be a finite number above 0"),
    (lambda: spectra.fourier_spectrum([1, 2, 3], 0.01, frequencies=[1, 0]), "frequencies must be finite and above 0"),
    (lambda: spectra.fourier_spectrum([1, 2, 3], 0.01, frequencies=[1, float("inf")]), "frequencies must be finite"),
    (lambda: spectra.fourier_spectrum([1, 2, 3], 0.01, frequencies=[[1]]), "1-D"),
    (lambda: spectra.fourier_spectrum([1, 2, 3], 0.01, smoothing=0), "smoothing must be"),
    (lambda: spectra.fourier_spectrum([1, 2, 3], 0.01, frequencies=[1], smoothing=None), "without smoothing"),
    (lambda: spectra.fourier_spectrum([1, 2, 3], 10.0), "give frequencies"),
])
def test_refusals_name_the_problem(call, message):
    with pytest.raises(ValueError, match=message):
        call()


# Frequencies the record has no amplitude at: beyond the Nyquist frequency, below the first.
@pytest.mark.parametrize("frequency, shown", [(1000, "1000"), (1e300, "1e+300"),
                                              (1e-300, "1e-300"), (50.0001, "50.0001"),
                                              (0.0999, "0.0999")])
def test_frequencies_outside_the_records_are_refused(frequency, shown):
    acc = np.sin(np.arange(1000) * 0.3)  # 10 s at 0.01 s: 0.1 Hz ... 50 Hz
    with pytest.raises(ValueError) as raised:
        spectra.fourier_spectrum(acc, 0.01, frequencies=[1, frequency])
    text = str(raised.value)
    assert f"the frequency {shown} Hz lies outside the record's frequencies" in text
    assert "0.1 Hz (the first, 1/(N*dt), N = 1000) to 50 Hz (the Nyquist frequency" in text
    edges = spectra.fourier_spectrum(acc, 0.01, frequencies=[0.1, 50])
    assert np.all(np.isfinite(edges.amplitude))


# The defaults of a record shorter than 10 s start at its first frequency, not below it.
def test_default_frequencies_of_a_short_record_start_at_its_first():
    f = spectra.fourier_spectrum(np.sin(np.arange(400) * 0.3), 0.01)
    assert f.frequencies[0] == 1 / (400 * 0.01) and f.frequencies[-1] == 50
    assert len(f.frequencies) == 100

