"""spectra.process against a numpy/scipy model of the same steps (processing_model.py), the
filter against scipy's design of it, the shapes, Records, the refusals, and the agencies' raw
records corrected."""

import pathlib

import numpy as np
import pytest

import spectra

signal = pytest.importorskip("scipy.signal")
import processing_model  # noqa: E402 (needs scipy)

AGENCY = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "agency"
RAW_GEONET = AGENCY / "20161113_110300_HSES_20.V1A"


def event(n, dt, seed=3):
    rng = np.random.default_rng(seed)
    t = np.arange(n) * dt
    envelope = (t / 8) ** 2 * np.exp(2 - t / 4)
    return 40 * rng.standard_normal(n) * envelope + 0.3 + 0.01 * t


@pytest.mark.parametrize("causal", [False, True])
@pytest.mark.parametrize("baseline", [None, "poly6"])
def test_process_follows_the_numpy_scipy_model_of_its_steps(causal, baseline):
    dt = 0.01
    acc = np.stack([event(4000, dt, seed) for seed in (1, 2)])
    got = spectra.process(acc, dt, highpass=0.1, lowpass=20, causal=causal, baseline=baseline)
    a, v, u = processing_model.process(acc, dt, 0.1, 20, causal=causal, baseline=baseline is not None)
    # The displacement weighs the filter's tiny low-frequency gain, where the two designs' last
    # bits of their coefficients differ, most.
    for mine, model, within in ((got.acc, a, 1e-10), (got.vel, v, 1e-9), (got.disp, u, 1e-8)):
        assert mine.shape == model.shape
        assert np.max(np.abs(mine - model)) <= within * np.max(np.abs(model))


@pytest.mark.parametrize("order", [1, 2, 4, 5])
def test_the_filter_has_the_magnitude_and_phase_of_scipys_design(order):
    """A doublet (an impulse and its negative, of mean 0: the mean removal leaves it alone),
    neither detrended nor tapered, comes out as its response to the filter: its transform over
    the doublet's is the design's H (causal) or |H|^2 (acausal, no phase at all)."""
    dt, n = 0.01, 8192
    doublet = np.zeros(n)
    doublet[n // 2], doublet[n // 2 + 1] = 1, -1
    f = np.fft.rfftfreq(n, dt)[1:]
    sos = np.vstack([signal.butter(order, 0.5, "highpass", fs=1 / dt, output="sos"),
                     signal.butter(order, 15, "lowpass", fs=1 / dt, output="sos")])
    _, h = signal.sosfreqz(sos, worN=f, fs=1 / dt)
    for causal, model in ((True, h), (False, np.abs(h) ** 2)):
        out = spectra.process(doublet, dt, highpass=0.5, lowpass=15, order=order, causal=causal,
                              taper=0, pad=0, detrend=False)
        response = np.fft.rfft(out.acc)[1:] / np.fft.rfft(doublet)[1:]
        # The response rings on past the record's end far less than this.
        assert np.max(np.abs(response - model)) < 1e-6


def test_a_record_passes_straight_in_with_its_step_and_unit():
    record = spectra.read_record(RAW_GEONET)
    out = spectra.process(record, highpass=0.05, lowpass=25)
    assert record.stated_dt == 0.005 != record.dt  # the file's step; dt is its float
    alone = spectra.process(record.components, record.stated_dt, highpass=0.05, lowpass=25)
    np.testing.assert_array_equal(out.acc, alone.acc)
    assert out.dt == record.stated_dt
    assert out.provenance["unit"] == "mm/s2"
    assert out.provenance["velocity_unit"] == "mm/s"
    assert out.provenance["displacement_unit"] == "mm"


def test_shapes_and_provenance():
    dt = 0.02
    acc = np.stack([np.stack([event(1500, dt, 10 * r + c) for c in range(3)]) for r in range(2)])
    out = spectra.process(acc, dt, highpass=0.2, lowpass=10, order=2, baseline="poly6")
    pad = int(np.ceil(1.5 * 2 / 0.2 / dt))
    assert out.acc.shape == out.vel.shape == out.disp.shape == (2, 3, 1500 + 2 * pad)
    p = out.provenance
    assert (p["highpass"], p["lowpass"], p["order"], p["pad_samples"]) == (0.2, 10, 2, pad)
    assert p["corners"] == "given" and p["pads_kept"] and not p["causal"]
    assert "-6 dB" in p["filter"] and "zero phase" in p["filter"]
    assert p["lowest_usable_frequency"] == pytest.approx(0.25)
    assert p["baseline_coefficients"].shape == (2, 3, 5)
    assert p["final_displacement_fraction"].shape == (2, 3)
    assert p["taper_samples"] == 75
    cut = spectra.process(acc[0, 0], dt, highpass=0.2, lowpass=10, keep_pads=False)
    assert cut.acc.shape == (1500,) and isinstance(cut.provenance["mean_removed"], float)
    causal = spectra.process(acc[0, 0], dt, highpass=0.2, lowpass=10, causal=True)
    assert "-3 dB" in causal.provenance["filter"]


def test_corners_from_the_pre_event_noise():
    dt, n, onset = 0.01, 8000, 2000
    rng = np.random.default_rng(5)
    acc = 0.2 * rng.standard_normal(n)
    acc[onset:] += event(n - onset, dt, 6)
    out = spectra.process(acc, dt, pre_event=onset * dt)
    p = out.provenance
    assert p["corners"] == "chosen from the pre-event noise"
    assert p["mean_window"] == "pre-event"
    assert 1 / (n * dt) <= p["highpass"] < p["lowpass"] <= 0.8 / (2 * dt)


@pytest.mark.parametrize("kwargs, says", [
    (dict(), "without a pre-event noise window they cannot be chosen"),
    (dict(highpass=0.1), "no low-pass corner was given"),
    (dict(highpass=0.1, lowpass=20, baseline="poly5"), "baseline must be None or 'poly6'"),
    (dict(highpass=0.1, lowpass=20, pad="long"), "pad must be 'auto' or seconds"),
    (dict(highpass=-1, lowpass=20), "highpass must be a frequency above 0"),
    (dict(highpass=0.1, lowpass=80), "not between 0 and the Nyquist frequency 50 Hz"),
    (dict(highpass=0.1, lowpass=20, unit="furlong/s2"), "unit must be one of"),
])
def test_refusals_say_what_to_give(kwargs, says):
    with pytest.raises(ValueError, match=None) as caught:
        spectra.process(np.ones(1000), 0.01, **kwargs)
    assert says in str(caught.value)


def test_components_of_different_lengths_each_over_all_of_their_samples_with_one_band():
    dt = 0.01
    parts = [event(1500, dt, 1), event(1800, dt, 2)]
    out = spectra.process(parts, dt, highpass=0.2, lowpass=20, baseline="poly6")
    pad = out.provenance["pad_samples"]
    assert [a.shape for a in out.acc] == [(1500 + 2 * pad,), (1800 + 2 * pad,)]
    for part, acc, disp in zip(parts, out.acc, out.disp):
        alone = spectra.process(part, dt, highpass=0.2, lowpass=20, baseline="poly6")
        np.testing.assert_array_equal(acc, alone.acc)
        np.testing.assert_array_equal(disp, alone.disp)
    assert out.provenance["final_displacement_fraction"].shape == (2,)
    assert out.provenance["baseline_coefficients"].shape == (2, 5)
    # Corners from the noise: the one band of both.
    rng = np.random.default_rng(9)
    noisy = [np.concatenate([0.1 * rng.standard_normal(1000), p]) for p in parts]
    chosen = spectra.process(noisy, dt, pre_event=10)
    for part in noisy:
        alone = spectra.process(part, dt, pre_event=10)
        assert chosen.provenance["highpass"] >= alone.provenance["highpass"]
        assert chosen.provenance["lowpass"] <= alone.provenance["lowpass"]


# The agencies' raw (uncorrected) files among the fixtures, with the corners stated here: the
# ESM and COSMOS examples are corrected already (their headers say so and give their bands). The
# low-pass corner at 0.8 of the Nyquist frequency leaves the shortest periods' spectra too.
RAW_RECORDS = [(RAW_GEONET, 0.05, 80.0)]


@pytest.mark.parametrize("path, highpass, lowpass", RAW_RECORDS)
def test_raw_agency_records_corrected(path, highpass, lowpass):
    record = spectra.read_record(path)
    out = spectra.process(record, highpass=highpass, lowpass=lowpass, baseline="poly6")
    # The final displacement within 5 % of its peak.
    assert np.all(out.provenance["final_displacement_fraction"] < 0.05)
    # The spectra at periods below 1/(2 f_hp) within 2 % of the raw record's.
    periods = np.geomspace(0.02, 1 / (2 * highpass), 40)[:-1]
    raw = spectra.response_spectra(record.components, record.dt, periods=periods, numerics="double")
    corrected = spectra.response_spectra(out.acc, out.dt, periods=periods, numerics="double")
    np.testing.assert_allclose(corrected.sa, raw.sa, rtol=0.02)
