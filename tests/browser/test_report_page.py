"""The report page in headless Chromium: it opens with no error and no request, draws what the
suite holds, answers its controls and legend, and exports the numbers of the long forms."""

import base64
import csv
import io
import math
import os

import numpy as np
import pytest

from conftest import LARGE_SUITE_RECORDS, SOURCE, run_suite, sample_records

# The page must stay below this for a suite of 200 records x 3 components x 500 periods.
MAX_PAGE_BYTES = 10 * 1000 * 1000
PICTURE = SOURCE / "docs" / "report.png"


def rows_of(text):
    return list(csv.DictReader(io.StringIO(text)))


def read_rows(path):
    with open(path, newline="") as f:
        return rows_of(f.read())


def float32(text):
    return np.float32(float(text)) if text else None


def same_float32(a, b):
    x, y = float32(a), float32(b)
    if x is None or y is None:
        return x is y
    return (math.isnan(x) and math.isnan(y)) or x == y


# The share of a PNG's pixels that are not near white, and its count of distinct colours (each
# channel in 16 steps), found by the browser's own decoder on a canvas of the page.
INK = """(async (url) => {
  const image = new Image();
  image.src = url;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  const colours = new Set();
  for (let k = 0; k < pixels.length; k += 4) {
    if (pixels[k] < 235 || pixels[k + 1] < 235 || pixels[k + 2] < 235) ++painted;
    colours.add((pixels[k] >> 4) << 8 | (pixels[k + 1] >> 4) << 4 | pixels[k + 2] >> 4);
  }
  return [painted / (pixels.length / 4), colours.size, canvas.width, canvas.height];
})"""


def ink(b, png):
    """What INK finds in the PNG bytes `png`, in the open page of browser `b`."""
    url = "data:image/png;base64," + base64.b64encode(png).decode()
    share, colours, width, height = b.evaluate(f"{INK}('{url}')")
    assert width > 0 and height > 0
    return share, colours


def components_of(suite):
    """The components of each record, from the long form, in record order."""
    out = {}
    for row in read_rows(suite.long_form):
        if not row["component"].startswith("RotD"):
            out.setdefault(row["record"], [])
            if row["component"] not in out[row["record"]]:
                out[row["record"]].append(row["component"])
    return out


def check_opens_clean(b, suite):
    """What every page must hold once open."""
    assert b.console_errors() == []
    assert b.requests() == []
    components = components_of(suite)
    state = b.evaluate("spectraReport.state()")
    assert state["records"] == len(components)
    assert state["series"] == state["visibleSeries"] == sum(len(c) for c in components.values())
    assert (state["damping"], state["quantity"], state["axis"]) == (suite.dampings[0], "sa", "period")
    assert (state["xScale"], state["yScale"]) == ("logarithmic", "logarithmic")
    assert b.evaluate("document.querySelectorAll('#spectra-legend div').length") == len(components)
    assert b.evaluate("document.querySelectorAll('#sources-table tbody tr').length") == len(components)
    measures = {(r["record"], r["component"]) for r in read_rows(suite.measures)}
    assert b.evaluate("document.querySelectorAll('#measures-table tbody tr').length") == len(measures)
    return components


@pytest.mark.parametrize("name", ["sample_suite", "shared_suite"])
def test_the_page_opens_clean_and_exports_the_long_forms(request, page, name):
    suite = request.getfixturevalue(name)
    assert suite.report.stat().st_size < MAX_PAGE_BYTES
    b = page(suite.report)
    components = check_opens_clean(b, suite)
    long_form = read_rows(suite.long_form)
    for damping in suite.dampings:
        b.evaluate(f"spectraReport.setDamping('{damping}')")
        exported = rows_of(b.evaluate("spectraReport.csv('spectra')"))
        wanted = [r for r in long_form if r["damping"] == damping]
        assert len(exported) == len(wanted)
        # The long form lists each record's components, then its RotD; the export its
        # components of every record, then every RotD: compared by key.
        by_key = {(r["record"], r["component"], r["period"]): r for r in exported}
        for row in wanted:
            got = by_key[(row["record"], row["component"], row["period"])]
            assert got["unit"] == row["unit"]
            for field in ("sa", "sv", "sd", "psa"):
                assert same_float32(got[field], row[field]), (row, field, got[field])
    fourier = rows_of(b.evaluate("spectraReport.csv('fourier')"))
    wanted = read_rows(suite.fas)
    assert [(r["record"], r["component"]) for r in fourier] == \
        [(r["record"], r["component"]) for r in wanted]
    for got, row in zip(fourier, wanted):
        assert float(got["frequency"]) == float(row["frequency"])
        assert float(got["fas"]) == float(row["fas"]) or math.isnan(float(row["fas"]))
    assert b.evaluate("spectraReport.state().fourierSeries") == sum(len(c) for c in components.values())
    assert b.console_errors() == [] and b.requests() == []


def test_legend_highlights_then_isolates_then_restores(page, sample_suite):
    b = page(sample_suite.report)
    components = components_of(sample_suite)
    record = list(components)[1]
    item = f"document.querySelector('#spectra-legend div[data-record=\"{record}\"]')"
    everything = sum(len(c) for c in components.values())

    b.evaluate(f"{item}.click()")
    state = b.evaluate("spectraReport.state()")
    assert (state["highlighted"], state["isolated"], state["visibleSeries"]) == (record, False, everything)
    assert b.evaluate(f"{item}.classList.contains('highlighted')")

    b.evaluate(f"{item}.click()")
    state = b.evaluate("spectraReport.state()")
    assert (state["highlighted"], state["isolated"]) == (record, True)
    assert state["visibleSeries"] == len(components[record])
    assert state["fourierSeries"] == len(components[record])
    hidden = b.evaluate("[...document.querySelectorAll('#spectra-legend div.hidden')].map(e => e.dataset.record)")
    assert sorted(hidden) == sorted(r for r in components if r != record)
    # The export holds what is drawn: the record alone.
    exported = rows_of(b.evaluate("spectraReport.csv('spectra')"))
    assert {r["record"] for r in exported} == {record}

    b.evaluate(f"{item}.click()")
    state = b.evaluate("spectraReport.state()")
    assert (state["highlighted"], state["isolated"], state["visibleSeries"]) == (None, False, everything)
    assert b.console_errors() == []


def test_controls_change_what_is_drawn(page, sample_suite):
    b = page(sample_suite.report)
    components = components_of(sample_suite)
    pairs = sum(1 for c in components.values() if len(c) >= 2)
    # The page's own controls, as a user changes them.
    for control, value in (("quantity", "psa"), ("axis", "frequency"), ("y-scale", "linear")):
        b.evaluate(f"(() => {{ const e = document.getElementById('{control}'); e.value = '{value}';"
                   " e.dispatchEvent(new Event('change')); })()")
    state = b.evaluate("spectraReport.state()")
    assert (state["quantity"], state["axis"], state["xScale"], state["yScale"]) == \
        ("psa", "frequency", "logarithmic", "linear")
    # With PSA, each record of a horizontal pair adds its RotD50 and RotD100.
    assert state["series"] == sum(len(c) for c in components.values()) + 2 * pairs
    low, high = b.evaluate("(() => { const x = Chart.getChart('spectra-chart').scales.x;"
                           " return [x.min, x.max]; })()")
    assert low == pytest.approx(1 / 5.0) and high == pytest.approx(100.0)
    assert "frequency" in b.evaluate("Chart.getChart('spectra-chart').options.scales.x.title.text")
    b.evaluate("spectraReport.setQuantity('sd')")
    assert b.evaluate("spectraReport.state().series") == sum(len(c) for c in components.values())
    assert b.console_errors() == []


def test_measures_sort_by_a_heading(page, sample_suite):
    b = page(sample_suite.report)
    pga = {(r["record"], r["component"]): float(r["value"])
           for r in read_rows(sample_suite.measures) if r["measure"] == "pga"}
    heading = "document.querySelector('#measures-table th[data-column=\"pga\"]')"
    cells = ("[...document.querySelectorAll('#measures-table tbody tr')]"
             ".map(r => [r.cells[0].textContent, r.cells[1].textContent])")
    b.evaluate(f"{heading}.click()")
    order = [pga[tuple(k)] for k in b.evaluate(cells)]
    assert order == sorted(pga.values())
    b.evaluate(f"document.querySelector('#measures-table th[data-column=\"pga\"]').click()")
    order = [pga[tuple(k)] for k in b.evaluate(cells)]
    assert order == sorted(pga.values(), reverse=True)
    assert b.evaluate("spectraReport.state().measuresSort") == {"column": "pga", "ascending": False}


def test_provenance_names_every_file_and_checksum(page, sample_suite):
    b = page(sample_suite.report)
    text = b.evaluate("document.getElementById('sources-table').textContent")
    for row in read_rows(sample_suite.manifest):
        assert row["input_1"] in text and row["sha256_1"] in text
    options = b.evaluate("document.getElementById('options-table').textContent")
    assert "--rotd50,100" in options and "--damping0.05,0.02" in options


def test_export_buttons_save_the_csv_and_the_png(page, sample_suite, tmp_path):
    b = page(sample_suite.report)
    b.command("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(tmp_path),
                                               "eventsEnabled": True})
    b.evaluate("document.getElementById('export-csv').click()")
    b.evaluate("document.getElementById('export-png').click()")
    saved = {}
    for _ in range(200):
        saved = {p.name: p for p in tmp_path.iterdir() if not p.name.endswith(".crdownload")}
        if {"spectra.csv", "spectra.png"} <= set(saved):
            break
        b.pump(0.05)
    assert saved["spectra.csv"].read_text() == b.evaluate("spectraReport.csv('spectra')")
    shown = base64.b64decode(b.evaluate("spectraReport.png('spectra')").split(",", 1)[1])
    assert saved["spectra.png"].read_bytes() == shown
    share, colours = ink(b, shown)
    assert share > 0.02 and colours > 8
    assert b.requests() == [] and b.console_errors() == []


def test_sample_screenshot_and_the_readme_picture(page, sample_suite):
    b = page(sample_suite.report)
    shot = b.screenshot()
    share, colours = ink(b, shot)
    assert share > 0.02 and colours > 8
    # The README's picture, written by the command the README shows, is a page like it.
    assert PICTURE.exists(), f"{PICTURE} is missing: write it as the README says"
    share, colours = ink(b, PICTURE.read_bytes())
    assert share > 0.02 and colours > 8


def test_targets_bounds_and_usable_ranges(page, tmp_path):
    spectra = pytest.importorskip("spectra")
    record = spectra.read_record(str(SOURCE / "examples" / "sample.csv"))
    result = spectra.response_spectra(record.components, record.dt)
    periods = np.asarray(result.periods, dtype=np.float64)
    target = 0.9 / np.maximum(1.0, periods)
    mean = result.psa[0, :2].mean(axis=0)
    name = "a</script><b>odd\"name"
    spectra.report({name: {"spectra": result, "record": record, "usable": (0.1, 2.5)},
                    "other": {"spectra": result, "record": record}}, tmp_path / "r.html",
                   curves=[("target", "target", periods, target), ("mean", "mean", periods, mean),
                           ("0.9 x target", "bound", periods, 0.9 * target)])
    b = page(tmp_path / "r.html")
    assert b.console_errors() == [] and b.requests() == []
    assert b.evaluate("document.querySelector('#spectra-legend div').textContent") == name
    assert b.evaluate("spectraReport.state().shaded") == [name]
    assert b.evaluate("spectraReport.state().curves") == []  # curves are of PSA
    b.evaluate("spectraReport.setQuantity('psa')")
    state = b.evaluate("spectraReport.state()")
    assert state["curves"] == ["target", "mean", "0.9 x target"]
    exported = rows_of(b.evaluate("spectraReport.csv('spectra')"))
    bound = [r for r in exported if r["component"] == "0.9 x target"]
    assert [float(r["psa"]) for r in bound] == pytest.approx(0.9 * target, rel=1e-15)
    # Highlighting the other record leaves its range (none) alone shaded.
    b.evaluate("spectraReport.clickRecord('other')")
    assert b.evaluate("spectraReport.state().shaded") == []


def test_a_suite_of_200_records(page, large_suite):
    size = large_suite.report.stat().st_size
    assert size < MAX_PAGE_BYTES
    b = page(large_suite.report)
    components = check_opens_clean(b, large_suite)
    assert len(components) == LARGE_SUITE_RECORDS
    assert b.evaluate("spectraReport.state().series") == 3 * LARGE_SUITE_RECORDS
    # Its time to interactive is measured by bench/report_page.py, not asserted here.
    b.evaluate("spectraReport.clickRecord('r123')")
    b.evaluate("spectraReport.clickRecord('r123')")
    assert b.evaluate("spectraReport.state().visibleSeries") == 3


def test_hovering_a_line_names_its_record_component_and_value(page, sample_suite):
    b = page(sample_suite.report)
    components = components_of(sample_suite)
    record = list(components)[0]
    # Shown alone, so that the line under the pointer is one of its components.
    b.evaluate(f"spectraReport.clickRecord('{record}'); spectraReport.clickRecord('{record}')")
    x, y, label = b.evaluate("""(() => {
      const chart = Chart.getChart('spectra-chart');
      const set = chart.data.datasets.findIndex((d) => !d.hidden && d.series);
      const point = chart.getDatasetMeta(set).data[250];
      const box = chart.canvas.getBoundingClientRect();
      return [box.left + point.x, box.top + point.y, chart.data.datasets[set].label];
    })()""")
    b.call("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
    b.pump(0.2)
    lines = b.evaluate("Chart.getChart('spectra-chart').tooltip.body.map((l) => l.lines.join(' '))")
    assert len(lines) == 1 and lines[0].startswith(label + ": SA = ")
    value = float(lines[0].split("SA = ")[1].split()[0])
    wanted = [float(r["sa"]) for r in read_rows(sample_suite.long_form)
              if f"{r['record']} {r['component']}" == label and r["damping"] == "0.05"][250]
    assert value == pytest.approx(wanted, rel=1e-4)
    assert "at T = " in lines[0] and b.console_errors() == []


def test_a_processed_suite_shades_its_usable_periods(page, tmp_path):
    records = sample_records()
    suite = run_suite(tmp_path, records, dampings=("0.05",),
                      extra=("--process", "--highpass", "0.2", "--lowpass", "25"))
    b = page(suite.report)
    components = check_opens_clean(b, suite)
    assert b.evaluate("spectraReport.state().shaded") == list(components)
    # The usable periods end at 1/(1.25 x 0.2 Hz) = 4 s, where the long form's usable ends.
    usable = {r["period"] for r in read_rows(suite.long_form) if r["usable"] == "true"}
    assert max(float(p) for p in usable) <= 4.0 < min(
        float(r["period"]) for r in read_rows(suite.long_form) if r["usable"] == "false")
    assert b.evaluate("spectraReport.state().highlighted") is None
