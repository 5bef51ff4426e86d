#!/usr/bin/env python3
"""The report page's size and time to interactive in headless Chromium, for the shared records and
for a suite of 200 synthetic records x 3 components x 500 periods:

    python3 bench/report_page.py --build build [--loads 5] [--shared /work/shared/data]

For each suite: the batch's run (with the long forms, RotD, the measures and the Fourier spectra
asked for, as the tests do), the page's bytes, and over --loads loads in one browser the page's
own time from the start of its load to its first painted frame with the charts
(spectraReport.readyMs) and this process's time from the navigation to spectraReport.ready, as
medians; last, the ratios of the large suite to the shared records. A shared machine is noisy:
compare the ratios of one run.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "tests" / "browser"))
from browser import Browser  # noqa: E402

RECORDS = 200


def run_batch(build, folder, records, extra=()):
    report = folder / "report.html"
    start = time.monotonic()
    subprocess.run([str(build / "spectra-batch"), "-q", "--rotd", "50,100", "-o", str(folder / "tables"),
                    "--long-form", str(folder / "long.csv"), "--measures", str(folder / "measures.csv"),
                    "--fas", str(folder / "fas.csv"), "--report", str(report), *extra,
                    *map(str, records)], check=True, stderr=subprocess.DEVNULL)
    return report, time.monotonic() - start


def large_suite(build, folder):
    records = folder / "records"
    records.mkdir()
    paths = []
    for k in range(RECORDS):
        path = records / f"r{k:03d}.csv"
        subprocess.run([str(build / "make-record"), "--seed", str(k + 1), "--samples", "3000",
                        "--peak", str(0.1 + 0.004 * k), "--output", str(path)], check=True)
        paths.append(path)
    return paths


def measure(browser, report, loads):
    page_ms, seen_s = [], []
    for _ in range(loads):
        browser.events.clear()
        seen_s.append(browser.open_report(report))
        page_ms.append(browser.evaluate("spectraReport.readyMs"))
        errors = browser.console_errors() + browser.requests()
        if errors:
            sys.exit(f"{report}: {errors}")
    return statistics.median(page_ms), statistics.median(seen_s)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=pathlib.Path, default=SOURCE / "build")
    parser.add_argument("--loads", type=int, default=5)
    parser.add_argument("--shared", type=pathlib.Path, default=pathlib.Path("/work/shared/data"))
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch, Browser() as browser:
        scratch = pathlib.Path(scratch)
        suites = []
        shared = sorted(arguments.shared.glob("*.csv"))
        if shared:
            (scratch / "shared").mkdir()
            suites.append((f"shared records ({len(shared)})",
                           *run_batch(arguments.build, scratch / "shared", shared)))
        (scratch / "large").mkdir()
        records = large_suite(arguments.build, scratch / "large")
        suites.append((f"{RECORDS} records x 3 components x 500 periods",
                       *run_batch(arguments.build, scratch / "large", records, ("--in-unit", "g"))))
        results = []
        for name, report, batch_s in suites:
            size = os.path.getsize(report)
            page_ms, seen_s = measure(browser, report, arguments.loads)
            results.append((size, page_ms, seen_s))
            print(f"{name}: batch {batch_s:.2f} s; page {size / 1e6:.2f} MB; interactive after "
                  f"{page_ms:.0f} ms (page's clock), {seen_s * 1000:.0f} ms (navigation to ready), "
                  f"medians of {arguments.loads} loads")
        if len(results) == 2:
            (s0, p0, w0), (s1, p1, w1) = results
            print(f"ratios large/shared: size {s1 / s0:.1f}, interactive {p1 / p0:.1f} (page), "
                  f"{w1 / w0:.1f} (navigation)")


if __name__ == "__main__":
    main()
