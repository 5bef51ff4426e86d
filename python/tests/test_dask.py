"""spectra.dask on the local threaded scheduler: lazy arrays of any chunking equal to the
in-process functions bit for bit, the arguments checked at once, the long form equal to the
batch tool's, a record's problem raised, and the message when Dask is missing."""

import subprocess
import sys

import numpy as np
import pytest

from dask_support import RECORDS, assert_frame_is_long_form, batch_long_form, require_dask

require_dask()

import dask  # noqa: E402
import dask.array as da  # noqa: E402

import spectra  # noqa: E402
import spectra.dask as sd  # noqa: E402
from conftest import ground_motion, program_path, same_bits  # noqa: E402

DT = 0.01
PERIODS = [0.05, 0.3, 1.0, 4.0]


@pytest.fixture(autouse=True)
def threads():
    with dask.config.set(scheduler="threads"):
        yield


def records(leading, samples=700, seed=21):
    count = int(np.prod(leading))
    return ground_motion(components=count, samples=samples, seed=seed).reshape(*leading, samples)


@pytest.mark.parametrize("leading, chunks", [
    ((5, 3), (2, 2, 100)),        # the samples axis in pieces: made one chunk
    ((2, 3, 2), (1, 3, 2, 700)),
    ((), (300,)),                 # one component keeps its axis of 1
])
def test_response_spectra_are_the_in_process_ones(leading, chunks):
    acc = records(leading) if leading else records((1,))[0]
    lazy = sd.response_spectra(da.from_array(acc, chunks=chunks), DT, damping=[0.02, 0.05],
                               periods=PERIODS)
    expected = spectra.response_spectra(acc, DT, damping=[0.02, 0.05], periods=PERIODS)
    assert isinstance(lazy.sa, da.Array)
    assert lazy.sa.shape == expected.sa.shape
    done = lazy.compute()
    for name in ("sa", "sv", "sd", "psa", "psv"):
        assert same_bits(getattr(done, name), getattr(expected, name)), name
    assert same_bits(done.periods, expected.periods) and same_bits(done.dampings, expected.dampings)


@pytest.mark.parametrize("leading, with_sa", [((4,), True), ((2, 3), False), ((), True)])
def test_rotd_is_the_in_process_one(leading, with_sa):
    acc1 = records(leading or (1,), seed=3).reshape(*leading, -1)
    acc2 = records(leading or (1,), seed=4).reshape(*leading, -1)
    chunks = (1,) * len(leading) + (350,)
    lazy = sd.rotd(da.from_array(acc1, chunks=chunks), acc2, DT, damping=0.1, periods=PERIODS,
                   percentiles=(0, 50, 100), angles=45, sa=with_sa)
    expected = spectra.rotd(acc1, acc2, DT, damping=0.1, periods=PERIODS,
                            percentiles=(0, 50, 100), angles=45, sa=with_sa)
    done = lazy.compute()
    assert same_bits(done.psa, expected.psa)
    assert (done.sa is None) == (expected.sa is None)
    if with_sa:
        assert same_bits(done.sa, expected.sa)
    assert done.damping == expected.damping and done.angles == expected.angles


@pytest.mark.parametrize("call, message", [
    (lambda a: sd.response_spectra(a, 0.0), "dt must be a finite number above 0"),
    (lambda a: sd.response_spectra(a, DT, damping=1.5), r"damping 1.5 is 150 % of critical damping; did you mean 0.015\?"),
    (lambda a: sd.rotd(a, a[:1], DT), "acc1 and acc2 must have one shape"),
    (lambda a: sd.rotd(a, a, DT, percentiles=[101]), r"percentile 101(\.0)? is not within 0 \.\.\. 100"),
    (lambda a: sd.long_form([], DT), "paths is empty"),
    (lambda a: sd.long_form(RECORDS[:1], rotd=[150]), r"percentile 150(\.0)? is not within 0 \.\.\. 100"),
])
def test_arguments_are_refused_at_once(call, message):
    with pytest.raises(ValueError, match=message):
        call(da.zeros((2, 100), chunks=(1, 100), dtype=np.float32))


def test_long_form_is_the_batch_tools(tmp_path):
    frame = sd.long_form([str(path) for path in RECORDS], damping=[0.05, 0.02],
                         periods=[0.1, 0.5, 1.0, 2.0], rotd=[50, 100])
    assert frame.npartitions == len(RECORDS)
    rows = batch_long_form(tmp_path, [str(path) for path in RECORDS], "0.05,0.02",
                           "0.1,0.5,1.0,2.0", "50,100")
    assert_frame_is_long_form(frame.compute(), rows)


def test_long_form_over_the_program_periods(tmp_path):
    frame = sd.long_form(RECORDS[0]).compute()
    assert_frame_is_long_form(frame, batch_long_form(tmp_path, [str(RECORDS[0])], "0.05"))


def test_long_form_in_a_unit_is_the_batch_tools(tmp_path):
    # The records state no unit: in_unit names it, unit converts every sample, as the batch's
    # --in-unit and --unit do.
    frame = sd.long_form(RECORDS[:2], periods=[0.2, 1.0], rotd=[50], unit="cm/s2", in_unit="g")
    rows = batch_long_form(tmp_path, [str(path) for path in RECORDS[:2]], "0.05", "0.2,1.0",
                           "50", options=["--unit", "cm/s2", "--in-unit", "g"])
    assert {row[9] for row in rows} == {"cm/s2"}
    assert_frame_is_long_form(frame.compute(), rows)
    with pytest.raises(ValueError, match="unit must be None or one of g, m/s2, cm/s2, gal"):
        sd.long_form(RECORDS[:1], unit="G")


def test_long_form_of_components_of_different_lengths_is_the_batch_tools(tmp_path):
    # Two AT2 components of 700 and 690 samples: each computed over all of its own, RotD over
    # the first 690 of each.
    acc = np.random.default_rng(5).normal(0, 0.05, 1400).astype(np.float32)
    names = []
    for name, values in (("h1.AT2", acc[:700]), ("h2.AT2", acc[700:1390])):
        text = ("PEER NGA STRONG MOTION DATABASE RECORD\nTEST\n"
                "ACCELERATION TIME SERIES IN UNITS OF G\n"
                f"NPTS= {len(values)}, DT= .0100 SEC\n")
        text += "\n".join(np.format_float_scientific(v) for v in values) + "\n"
        (tmp_path / name).write_text(text)
        names.append(str(tmp_path / name))
    joined = "+".join(names)
    with pytest.warns(UserWarning, match="hold 700 and 690 samples: RotD over the first 690"):
        frame = sd.long_form([joined], periods=[0.1, 1.0], rotd=[50, 100]).compute()
    rows = batch_long_form(tmp_path, [joined], "0.05", "0.1,1.0", "50,100")
    assert_frame_is_long_form(frame, rows)


def test_a_record_with_a_problem_fails_the_compute(tmp_path):
    bad = tmp_path / "bad.csv"
    bad.write_text("time,a,b,c\n0.00,1,2,3\n0.01,1;2,3\n")
    frame = sd.long_form([RECORDS[0], bad])
    with pytest.raises(spectra.RecordError) as raised:
        frame.compute()
    assert raised.value.file.endswith("bad.csv")


def test_periods_a_record_cannot_have_fail_the_compute_naming_the_record(tmp_path):
    # 15 s is within reach at 0.01 s, not at sample005.csv's 0.005 s: the batch fails that record.
    frame = sd.long_form([RECORDS[1], RECORDS[2]], periods=[1, 15])
    with pytest.raises(spectra.RecordError) as raised:
        frame.compute()
    assert raised.value.file == str(RECORDS[2]) and raised.value.line == 0
    assert raised.value.message.startswith("periods: the period 15 s is 3000 steps of 0.005 s")
    batch = program_path().parent / "spectra-batch"
    if batch.exists():
        done = subprocess.run([str(batch), "-q", "-o", str(tmp_path), "--tidy",
                               str(tmp_path / "long.csv"), "--periods", "1,15", str(RECORDS[2])],
                              capture_output=True, text=True, timeout=600)
        assert done.returncode == 1
        assert f"{RECORDS[2]}: the period 15 s is 3000 steps of 0.005 s" in done.stderr


def test_without_dask_the_import_says_what_to_install():
    code = ("import sys; sys.modules['dask'] = None\n"
            "try:\n    import spectra.dask\nexcept ImportError as e:\n    print(e)\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert "spectra.dask needs Dask" in done.stdout and "python3-dask" in done.stdout
