"""The browser tests' shared pieces: the browser, the programs, and the suites' report pages."""

import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import browser as browser_module  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]
# The status CTest takes for a skipped test (SKIP_RETURN_CODE).
SKIPPED_STATUS = 77


def pytest_sessionfinish(session, exitstatus):
    """A run whose every test was skipped (no browser) ends with SKIPPED_STATUS, so that CTest
    reports it skipped rather than passed."""
    stats = session.config.pluginmanager.get_plugin("terminalreporter").stats
    if stats.get("skipped") and not stats.get("passed") and exitstatus in (
            pytest.ExitCode.OK, pytest.ExitCode.NO_TESTS_COLLECTED):
        session.exitstatus = SKIPPED_STATUS


def program(variable):
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        pytest.skip(f"{variable} names no built program")
    return path


@pytest.fixture(scope="session")
def browser():
    if browser_module.chromium_path() is None:
        pytest.skip("no chromium on PATH (Debian: chromium, scripts/setup test) nor in "
                    "SPECTRA_CHROMIUM")
    with browser_module.Browser() as b:
        yield b


@pytest.fixture
def page(browser):
    """Opens a report page in the one browser, with the events of earlier pages forgotten."""
    def open_page(path):
        browser.events.clear()
        browser.open_report(path)
        return browser
    return open_page


class Suite:
    """A batch run with a report: its folder, the record files, the long forms."""

    def __init__(self, folder, records, dampings):
        self.folder = folder
        self.records = records
        self.dampings = dampings
        self.report = folder / "report.html"
        self.long_form = folder / "long.csv"
        self.measures = folder / "measures.csv"
        self.fas = folder / "fas.csv"
        self.manifest = folder / "tables" / "manifest.csv"


def run_suite(folder, records, dampings=("0.05", "0.02"), extra=()):
    """Runs spectra-batch over `records` with every part of the report asked for."""
    folder.mkdir(parents=True, exist_ok=True)
    suite = Suite(folder, [str(r) for r in records], list(dampings))
    command = [program("SPECTRA_BATCH_BINARY"), "-q", "-d", ",".join(dampings), "--rotd", "50,100",
               "-o", str(folder / "tables"), "--long-form", str(suite.long_form),
               "--measures", str(suite.measures), "--fas", str(suite.fas),
               "--report", str(suite.report), *extra, *suite.records]
    subprocess.run(command, check=True, timeout=600)
    return suite


def sample_records():
    """The three synthetic sample records of examples/ (the real ones beside them serve other
    examples)."""
    return [SOURCE / "examples" / name for name in ("sample.csv", "sample005.csv", "synth33000.csv")]


@pytest.fixture(scope="session")
def sample_suite(tmp_path_factory):
    """The three synthetic records of examples/."""
    records = sample_records()
    return run_suite(tmp_path_factory.mktemp("sample"), records)


@pytest.fixture(scope="session")
def shared_suite(tmp_path_factory):
    """The real records the project is given (skipped where they are not on the machine)."""
    folder = pathlib.Path(os.environ.get("SPECTRA_SHARED_DATA", "/work/shared/data"))
    records = sorted(folder.glob("*.csv"))
    if not records:
        pytest.skip(f"no records in {folder}")
    return run_suite(tmp_path_factory.mktemp("shared"), records)


LARGE_SUITE_RECORDS = 200


def make_large_suite(folder):
    """LARGE_SUITE_RECORDS synthetic three-component records, 500 periods, one damping."""
    make_record = program("SPECTRA_MAKE_RECORD")
    records = folder / "records"
    records.mkdir(parents=True)
    paths = []
    for k in range(LARGE_SUITE_RECORDS):
        path = records / f"r{k:03d}.csv"
        subprocess.run([make_record, "--seed", str(k + 1), "--samples", "3000",
                        "--peak", str(0.1 + 0.004 * k), "--output", str(path)], check=True)
        paths.append(path)
    return run_suite(folder, paths, dampings=("0.05",), extra=("--in-unit", "g"))


@pytest.fixture(scope="session")
def large_suite(tmp_path_factory):
    return make_large_suite(tmp_path_factory.mktemp("large"))
