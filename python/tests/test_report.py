"""spectra.report: the page's data read back from the file (the browser's view of it is
tests/browser/), and the suites it refuses."""

import base64
import json
import os
import re

import numpy as np
import pytest

import spectra

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
DATA = re.compile(rb'<script id="report-data" type="application/json">(.*?)</script>', re.S)

pytestmark = pytest.mark.skipif(not spectra._core._report_available,
                                reason="built without the charting library (libjs-chart.js)")


def page_data(path):
    with open(path, "rb") as page:
        return json.loads(DATA.search(page.read()).group(1))


def floats(text, arrays):
    return np.frombuffer(base64.b64decode(text), dtype="<f4").reshape(arrays, -1)


@pytest.fixture(scope="module")
def sample():
    record = spectra.read_record(os.path.join(EXAMPLES, "sample.csv"))
    return {
        "record": record,
        "spectra": spectra.response_spectra(record.components, record.dt, damping=[0.05, 0.02]),
        "rotd": spectra.rotd(record.components[0], record.components[1], record.dt, damping=0.02),
        "measures": spectra.intensity_measures(record.components, record.dt, unit="g"),
        "fourier": spectra.fourier_spectrum(record.components, record.dt),
    }


def test_every_value_reaches_the_page_exactly(tmp_path, sample):
    path = tmp_path / "r.html"
    target = ("design target", "target", [0.1, 1.0, 4.0], [0.9, 0.5, 0.1])
    spectra.report({"sample": dict(sample, usable=(0.05, 3.0), unit="g")}, path, curves=[target],
                   options=[("note", "a test")])
    data = page_data(path)
    result = sample["spectra"]
    assert data["records"] == ["sample"]
    assert data["dampings"] == ["0.05", "0.02"]
    assert data["nominal"][:3] == ["0.01", "0.02", "0.03"] and data["nominal"][-1] == "5"
    np.testing.assert_array_equal(np.float32(data["periods"]), result.periods)
    assert len(data["spectra"]) == 2 * 3
    for s in data["spectra"]:
        c = sample["record"].names.index(s["c"])
        sa, sv, sd, psa = floats(s["v"], 4)
        for got, want in ((sa, result.sa), (sv, result.sv), (sd, result.sd), (psa, result.psa)):
            np.testing.assert_array_equal(got, want[s["d"], c])
    assert [(r["c"], r["d"]) for r in data["rotd"]] == [("RotD50", 1), ("RotD100", 1)]
    np.testing.assert_array_equal(floats(data["rotd"][0]["v"], 1)[0], sample["rotd"].psa[0])
    assert data["curves"] == [{"name": "design target", "kind": "target",
                               "periods": [0.1, 1.0, 4.0], "psa": [0.9, 0.5, 0.1]}]
    assert data["usable"] == [{"r": 0, "low": 0.05, "high": 3.0}]
    measures = {(m[1], m[2]): (m[3], m[4]) for m in data["measures"]}
    assert measures[("H2_g", "pga")] == (float(sample["measures"].pga[1]), "g")
    assert measures[("H1_g", "arias")][1] == "m/s"
    fourier = data["fourier"][2]
    assert fourier["c"] == "UP_g" and fourier["u"] == "g*s"
    np.testing.assert_array_equal(np.frombuffer(base64.b64decode(fourier["a"]), dtype="<f8"),
                                  sample["fourier"].amplitude[2])
    assert data["frequencies"] == [list(sample["fourier"].frequencies)]  # one grid for all
    (source,) = data["sources"]
    assert source["samples"] == [2000] * 3 and source["format"] == "program"
    assert data["options"] == [["note", "a test"]]


def test_text_cannot_leave_the_data_element(tmp_path, sample):
    name = 'a</script><script>alert("x")</script><!--'
    path = tmp_path / "r.html"
    spectra.report({name: sample["spectra"]}, path, title="</title>")
    assert page_data(path)["records"] == [name]
    text = path.read_bytes()
    assert text.count(b"</script>") == 3  # the library's, the data's, the page script's


def test_the_rotd_percentiles_and_plain_spectra(tmp_path, sample):
    record = sample["record"]
    rotd = spectra.rotd(record.components[0], record.components[1], record.dt,
                        percentiles=(50, 100))
    plain = spectra.response_spectra(record.components[:2], record.dt)
    path = tmp_path / "r.html"
    spectra.report({"a": {"spectra": plain, "rotd": rotd, "components": ["e", "n"]}}, path)
    data = page_data(path)
    assert [(s["c"], s["d"]) for s in data["spectra"]] == [("e", 0), ("n", 0)]
    assert [r["c"] for r in data["rotd"]] == ["RotD50", "RotD100"]
    np.testing.assert_array_equal(floats(data["rotd"][1]["v"], 1)[0], rotd.psa[1])


@pytest.mark.parametrize("entry, error", [
    (lambda s: {"spectra": s["rotd"]}, "must be a Spectra"),
    (lambda s: {"spectra": s["spectra"], "colour": 1}, "unknown keys"),
    (lambda s: {"spectra": s["spectra"], "components": ["x"]}, "1 component names for 3"),
    (lambda s: {"spectra": spectra.response_spectra(s["record"].components, s["record"].dt,
                                                    numerics="double")}, "numerics='program'"),
    (lambda s: {"spectra": s["spectra"], "rotd": spectra.rotd(
        s["record"].components[0], s["record"].components[1], s["record"].dt, damping=0.1)},
     "damping 0.1 is none of the spectra's"),
])
def test_refused_entries(tmp_path, sample, entry, error):
    with pytest.raises((ValueError, TypeError), match=re.escape(error)):
        spectra.report({"a": entry(sample)}, tmp_path / "r.html")
    assert not (tmp_path / "r.html").exists()


def test_records_on_different_grids_and_bad_curves(tmp_path, sample):
    record = sample["record"]
    other = spectra.response_spectra(record.components, record.dt, periods=[0.1, 0.2])
    with pytest.raises(ValueError, match="same periods and dampings"):
        spectra.report({"a": sample["spectra"], "b": other}, tmp_path / "r.html")
    with pytest.raises(ValueError, match="kind 'goal'"):
        spectra.report({"a": sample["spectra"]}, tmp_path / "r.html",
                       curves=[("t", "goal", [1], [1])])
    with pytest.raises(ValueError, match="one length"):
        spectra.report({"a": sample["spectra"]}, tmp_path / "r.html",
                       curves=[("t", "target", [1, 2], [1])])
    with pytest.raises(ValueError, match="at least one record"):
        spectra.report({}, tmp_path / "r.html")


def test_a_page_is_written_whole_or_not_at_all(tmp_path, sample):
    results = {"sample": dict(sample, unit="g")}
    path = tmp_path / "r.html"
    path.write_bytes(b"older page")
    os.link(path, tmp_path / "older.html")
    spectra.report(results, path)
    # Replaced by a new file, not rewritten in place: the older one is whole under its other name.
    assert (tmp_path / "older.html").read_bytes() == b"older page"
    assert path.read_bytes().startswith(b"<!DOCTYPE html>") or b"<html" in path.read_bytes()[:200]
    folder = tmp_path / "a-folder.html"
    folder.mkdir()
    with pytest.raises(IsADirectoryError):
        spectra.report(results, folder)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a-folder.html", "older.html", "r.html"]
