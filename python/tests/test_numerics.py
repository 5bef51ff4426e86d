"""numerics="double" and oversample="auto": against a model of the oscillator from rest written
from the method in 40-digit arithmetic (mpmath), the inputs taken as float64, the refusals."""

import csv
import math
import subprocess

import mpmath
import numpy as np
import pytest

import spectra
from conftest import ground_motion, program_path

mpmath.mp.dps = 40
TOLERANCE = 1e-9


def method_step(h, w, dt):
    """The method's coefficients (the exact step for an acceleration linear over dt)."""
    h, w, dt = mpmath.mpf(h), mpmath.mpf(w), mpmath.mpf(dt)
    w2, hw = w * w, h * w
    wd = mpmath.sqrt(1 - h * h) * w
    wdt = wd * dt
    e = mpmath.exp(-hw * dt)
    c, s = mpmath.cos(wdt), mpmath.sin(wdt)
    a11 = (hw * s / wd + c) * e
    a12 = e * s / wd
    a21 = -e * w2 * s / wd
    a22 = (c - hw * s / wd) * e
    ss = -hw * s - wd * c
    cc = -hw * c + wd * s
    s1 = (e * ss + wd) / w2
    c1 = (e * cc + hw) / w2
    s2 = (e * dt * ss + hw * s1 + wd * c1) / w2
    c2 = (e * dt * cc + hw * c1 - wd * s1) / w2
    s3 = dt * s1 - s2
    c3 = dt * c1 - c2
    b = (-s2 / wdt, -s3 / wdt, (hw * s2 - wd * c2) / wdt, (hw * s3 - wd * c3) / wdt)
    return (a11, a12, a21, a22) + b + (hw, w2)


def substeps(dt, period, oversample):
    ratio = 10 * dt / period
    return min(math.ceil(ratio), 1024) if oversample and ratio > 1 else 1


def model_history(h, period, dt, acc, oversample):
    """Relative displacement and absolute acceleration at every point, at rest at the first;
    the oversampled record materialised in full."""
    k = substeps(dt, period, oversample)
    g = []
    for m in range(len(acc) - 1):
        start, end = mpmath.mpf(float(acc[m])), mpmath.mpf(float(acc[m + 1]))
        g += [start + (end - start) * j / k for j in range(k)]
    g.append(mpmath.mpf(float(acc[-1])))
    a11, a12, a21, a22, b11, b12, b21, b22, hw, w2 = method_step(
        h, 2 * mpmath.pi / mpmath.mpf(period), mpmath.mpf(dt) / k)
    x = v = mpmath.mpf(0)
    xs, vs, accs = [x], [v], [mpmath.mpf(0)]
    for m in range(1, len(g)):
        x, v = (a12 * v + a11 * x + b12 * g[m] + b11 * g[m - 1],
                a22 * v + a21 * x + b22 * g[m] + b21 * g[m - 1])
        xs.append(x)
        vs.append(v)
        accs.append(-(2 * hw * v) - w2 * x)
    return xs, vs, accs


@pytest.fixture(scope="module")
def record():
    return ground_motion(components=2, samples=400, seed=23).astype(np.float64) * 9.81


PERIODS = [0.004, 0.013, 0.05, 0.0999, 0.3, 2.0]


@pytest.mark.parametrize("oversample", [None, "auto"])
@pytest.mark.parametrize("damping", [0.05, 0.0])
def test_response_spectra_agree_with_the_model(record, oversample, damping):
    result = spectra.response_spectra(record, 0.01, damping=damping, periods=PERIODS,
                                      numerics="double", oversample=oversample)
    assert result.sa.dtype == result.psa.dtype == np.float64
    for c in range(2):
        for i, period in enumerate(PERIODS):
            xs, vs, accs = model_history(damping, period, 0.01, record[c], oversample == "auto")
            sd = float(max(abs(x) for x in xs))
            w = 2 * math.pi / period
            expected = {"sd": sd, "sv": float(max(abs(v) for v in vs)),
                        "sa": float(max(abs(a) for a in accs)), "psa": w * w * sd}
            for name, value in expected.items():
                got = getattr(result, name)[0, c, i]
                assert abs(got - value) <= TOLERANCE * value, (name, c, period, got, value)


def test_rotd_agrees_with_the_model(record):
    periods = [0.013, 0.3]
    result = spectra.rotd(record[0], record[1], 0.01, periods=periods, percentiles=[50, 100],
                          numerics="double", oversample="auto")
    for i, period in enumerate(periods):
        x1 = np.array([float(x) for x in model_history(0.05, period, 0.01, record[0], True)[0]])
        x2 = np.array([float(x) for x in model_history(0.05, period, 0.01, record[1], True)[0]])
        theta = np.pi * np.arange(180) / 180
        peaks = np.abs(np.outer(np.cos(theta), x1) + np.outer(np.sin(theta), x2)).max(axis=1)
        psa = np.sort((2 * np.pi / period) ** 2 * peaks)
        median = (psa[89] + psa[90]) / 2
        assert abs(result.psa[0, i] - median) <= TOLERANCE * median
        assert abs(result.psa[1, i] - psa[-1]) <= TOLERANCE * psa[-1]


def test_inputs_are_taken_as_float64(record):
    exact = spectra.response_spectra(record, 0.01, damping=[0.05, 0.02], numerics="double")
    assert exact.periods.dtype == np.float64 and exact.dampings.dtype == np.float64
    np.testing.assert_array_equal(exact.periods, np.arange(1, 501) / 100)
    np.testing.assert_array_equal(exact.dampings, [0.05, 0.02])
    rounded = spectra.response_spectra(record, float(np.float32(0.01)), damping=[0.05, 0.02],
                                       numerics="double")
    assert not np.array_equal(exact.sd, rounded.sd)  # dt is not rounded to float32
    samples = spectra.response_spectra(record.astype(np.float32), 0.01, damping=[0.05, 0.02],
                                       numerics="double")
    assert not np.array_equal(exact.sd, samples.sd)  # nor are the samples


def test_oversampling_adds_peaks_only_below_ten_intervals(record):
    periods = np.linspace(0.005, 0.3, 60)
    at_samples = spectra.response_spectra(record, 0.01, periods=periods, numerics="double")
    oversampled = spectra.response_spectra(record, 0.01, periods=periods, numerics="double",
                                           oversample="auto")
    assert oversampled.oversample == "auto" and at_samples.oversample is None
    long = periods >= 0.1
    np.testing.assert_array_equal(oversampled.sd[..., long], at_samples.sd[..., long])
    assert np.all(oversampled.sa >= at_samples.sa * (1 - 1e-12))


def test_program_numerics_stay_the_default(record):
    default = spectra.response_spectra(record, 0.01)
    program = spectra.response_spectra(record, 0.01, numerics="program", oversample=None)
    assert default.sa.dtype == np.float32 and default.numerics == "program"
    np.testing.assert_array_equal(default.sa, program.sa)


@pytest.mark.parametrize("arguments, message", [
    (dict(oversample="auto"), "needs numerics='double'"),
    (dict(numerics="float64"), "numerics must be"),
    (dict(numerics="double", oversample="always"), "oversample must be"),
    (dict(numerics="double", oversample=2), "oversample must be"),
    (dict(numerics="double", damping=1.0), "damping 1.0 is critical damping"),
    (dict(numerics="double", periods=[0.1, -1]), "period -1.0 is not a finite number above 0"),
])
def test_refusals(record, arguments, message):
    with pytest.raises(ValueError, match=message):
        spectra.response_spectra(record, 0.01, **arguments)
    rotd_arguments = {k: v for k, v in arguments.items() if k != "damping"}
    if rotd_arguments == arguments:
        with pytest.raises(ValueError, match=message):
            spectra.rotd(record[0], record[1], 0.01, **rotd_arguments)


def test_refusals_of_dt_and_the_table(record, tmp_path):
    for dt in (0.0, -0.01, float("nan"), float("inf")):
        with pytest.raises(ValueError, match="dt must be"):
            spectra.response_spectra(record, dt, numerics="double")
    result = spectra.response_spectra(record[:1], 0.01, numerics="double")
    with pytest.raises(ValueError, match="numerics='double'"):
        spectra.write_table(tmp_path / "table.txt", result)


def test_double_numerics_take_arrays_of_any_shape(record):
    stacked = np.stack([record, record[::-1] * 0.5])  # (2 records, 2 components, samples)
    periods = [0.013, 0.3, 2.0]
    together = spectra.response_spectra(stacked, 0.01, damping=[0.05, 0.02], periods=periods,
                                        numerics="double", oversample="auto")
    assert together.psa.shape == (2, 2, 2, 3) and together.psa.dtype == np.float64
    for r in range(2):
        alone = spectra.response_spectra(stacked[r], 0.01, damping=[0.05, 0.02], periods=periods,
                                         numerics="double", oversample="auto")
        np.testing.assert_array_equal(together.psa[:, r], alone.psa)
    pairs = spectra.rotd(stacked[:, 0], stacked[:, 1], 0.01, periods=periods, sa=True,
                         numerics="double", oversample="auto")
    assert pairs.psa.shape == pairs.sa.shape == (2, 2, 3)
    for r in range(2):
        alone = spectra.rotd(stacked[r, 0], stacked[r, 1], 0.01, periods=periods, sa=True,
                             numerics="double", oversample="auto")
        np.testing.assert_array_equal(pairs.psa[:, r], alone.psa)
        np.testing.assert_array_equal(pairs.sa[:, r], alone.sa)


# A record file as an agency writes it: more digits than a float32 holds, the step .0050 s.
def _at2_of_texts(texts):
    lines = ["PEER NGA STRONG MOTION DATABASE RECORD", "Test event, 1/1/2000, Station, 090",
             "ACCELERATION TIME SERIES IN UNITS OF G",
             f"NPTS=  {len(texts)}, DT=   .0050 SEC"]
    lines += ["  ".join(texts[k:k + 5]) for k in range(0, len(texts), 5)]
    return "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def file_texts():
    values = ground_motion(components=1, samples=300, seed=31)[0].astype(np.float64)
    return [f"{v * 0.731:.9E}" for v in values]


FILE_PERIODS = [0.05, 0.3]


def _model_of_texts(texts, period):
    """sd, sv, sa and psa of the file's own values: its decimals and its step, exactly."""
    acc = [mpmath.mpf(text) for text in texts]
    h, dt = 0.05, mpmath.mpf("0.005")
    a11, a12, a21, a22, b11, b12, b21, b22, hw, w2 = method_step(h, 2 * mpmath.pi / period, dt)
    x = v = mpmath.mpf(0)
    sd = sv = sa = mpmath.mpf(0)
    for m in range(1, len(acc)):
        x, v = (a12 * v + a11 * x + b12 * acc[m] + b11 * acc[m - 1],
                a22 * v + a21 * x + b22 * acc[m] + b21 * acc[m - 1])
        sd, sv, sa = max(sd, abs(x)), max(sv, abs(v)), max(sa, abs(-(2 * hw * v) - w2 * x))
    w = 2 * mpmath.pi / period
    return {"sd": float(sd), "sv": float(sv), "sa": float(sa), "psa": float(w * w * sd)}


def _relative_errors(result, texts):
    errors = []
    for i, period in enumerate(FILE_PERIODS):
        expected = _model_of_texts(texts, mpmath.mpf(str(period)))
        for name, value in expected.items():
            errors.append(abs(float(getattr(result, name)[0, 0, i]) - value) / value)
    return errors


def test_a_record_read_for_double_numerics_is_the_files_own_numbers(tmp_path, file_texts):
    path = tmp_path / "rec.AT2"
    path.write_text(_at2_of_texts(file_texts))
    wide = spectra.read_record(path, numerics="double")
    assert wide.numerics == "double" and wide.dt == 0.005 == wide.stated_dt
    assert wide.components.dtype == np.float64
    assert list(wide.components[0]) == [float(text) for text in file_texts]
    result = spectra.response_spectra(wide.components, wide.dt, 0.05, FILE_PERIODS,
                                      numerics="double")
    assert max(_relative_errors(result, file_texts)) <= TOLERANCE
    # The program's numerics keep the float32 values, bit for bit; in double they are the
    # float32 numbers' spectra, not the file's (some 1e-7 off).
    program = spectra.read_record(path)
    assert program.dt == np.float32(0.005) and program.stated_dt == 0.005
    assert program.components.dtype == np.float32
    assert list(program.components[0]) == [np.float32(float(text)) for text in file_texts]
    rounded = spectra.response_spectra(program.components, program.dt, 0.05, FILE_PERIODS,
                                       numerics="double")
    assert max(_relative_errors(rounded, file_texts)) > 1e-8


def test_the_batch_in_double_numerics_computes_the_files_own_numbers(tmp_path, file_texts):
    batch = program_path().parent / "spectra-batch"
    if not batch.exists():
        pytest.skip(f"the batch tool {batch} is not built")
    (tmp_path / "rec.AT2").write_text(_at2_of_texts(file_texts))
    done = subprocess.run([str(batch), "-q", "--numerics", "double", "--periods", "0.05,0.3",
                           "--tidy", "long.csv", "-o", "o", "rec.AT2"], cwd=tmp_path,
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    rows = list(csv.DictReader(open(tmp_path / "long.csv", newline="")))
    assert len(rows) == len(FILE_PERIODS)
    for row, period in zip(rows, FILE_PERIODS):
        expected = _model_of_texts(file_texts, mpmath.mpf(str(period)))
        for name in ("sd", "sv", "sa", "psa"):
            assert abs(float(row[name]) - expected[name]) <= TOLERANCE * expected[name], name
