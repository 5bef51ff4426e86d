"""spectra.report: the report page of a suite of records, written by the same writer as
spectra-batch --report."""


import numpy as np

from spectra import _core

_CURVE_KINDS = ("target", "mean", "bound")


def _float32_text(value):
    """The shortest decimal that reads back as the float32 `value` ("0.05")."""
    return np.format_float_positional(np.float32(value), unique=True, trim="-")


def _curve(curve):
    if isinstance(curve, dict):
        name, kind, periods, psa = (curve.get("name"), curve.get("kind", "target"),
                                    curve.get("periods"), curve.get("psa"))
    else:
        name, kind, periods, psa = curve
    if kind not in _CURVE_KINDS:
        raise ValueError(f"curve {name!r}: kind {kind!r} is none of {', '.join(_CURVE_KINDS)}")
    periods = np.asarray(periods, dtype=np.float64)
    psa = np.asarray(psa, dtype=np.float64)
    if periods.ndim != 1 or periods.shape != psa.shape:
        raise ValueError(f"curve {name!r}: periods and psa must be 1-D arrays of one length")
    return (str(name), kind, periods, psa)


class _Suite:
    """The suite in the plain terms the writer takes, gathered record by record."""

    def __init__(self):
        self.periods = None
        self.dampings = None
        self.spectra, self.rotd, self.measures, self.fourier = [], [], [], []
        self.sources, self.usable = [], []

    def add(self, name, entry):
        if not isinstance(entry, dict):
            entry = {"spectra": entry}
        unknown = set(entry) - {"spectra", "record", "components", "unit", "rotd", "measures",
                                "fourier", "usable"}
        if unknown:
            raise ValueError(f"record {name!r}: unknown keys {sorted(unknown)}")
        result = entry.get("spectra")
        if not isinstance(result, _core.Spectra):
            raise TypeError(f"record {name!r}: 'spectra' must be a Spectra (response_spectra)")
        if result.numerics != "program":
            raise ValueError(f"record {name!r}: the report draws the program's numbers: "
                             "compute the spectra with numerics='program'")
        if result.sa.ndim != 3:
            raise ValueError(f"record {name!r}: the spectra of one record's components "
                             "(response_spectra of a 1-D or 2-D acc), not of many records")
        self._take_grid(name, result)
        record = entry.get("record")
        components = entry.get("components")
        if components is None:
            components = list(record.names) if record is not None else [
                str(c + 1) for c in range(result.sa.shape[1])]
        if len(components) != result.sa.shape[1]:
            raise ValueError(f"record {name!r}: {len(components)} component names for "
                             f"{result.sa.shape[1]} components")
        unit = entry.get("unit", record.unit if record is not None else "")
        unit = unit or ""
        for d in range(result.sa.shape[0]):
            for c, component in enumerate(components):
                self.spectra.append((name, str(component), d, unit, result.sa[d, c],
                                     result.sv[d, c], result.sd[d, c], result.psa[d, c]))
        if entry.get("rotd") is not None:
            self._add_rotd(name, entry["rotd"], unit)
        if entry.get("measures") is not None:
            self._add_measures(name, components, entry["measures"])
        if entry.get("fourier") is not None:
            fas = entry["fourier"]
            amplitude = np.asarray(fas.amplitude, dtype=np.float64).reshape(-1, len(fas.frequencies))
            velocity = _core._velocity_unit(unit) if unit else ""
            for c, component in enumerate(components[:amplitude.shape[0]]):
                self.fourier.append((name, str(component), velocity,
                                     np.asarray(fas.frequencies, dtype=np.float64), amplitude[c]))
        if entry.get("usable") is not None:
            low, high = entry["usable"]
            self.usable.append((name, float(low), float(high)))
        if record is not None:
            samples = record.samples if isinstance(record.samples, list) else [record.samples] * len(components)
            self.sources.append((name, record.format, record.unit, float(record.dt),
                                 [int(s) for s in samples], [str(f) for f in record.files], []))
        else:
            self.sources.append((name, "", unit, 0.0, [], [], []))

    def _take_grid(self, name, result):
        periods = np.asarray(result.periods, dtype=np.float32)
        dampings = [_float32_text(h) for h in np.asarray(result.dampings, dtype=np.float32)]
        if self.periods is None:
            self.periods, self.dampings = periods, dampings
        elif not np.array_equal(periods, self.periods) or dampings != self.dampings:
            raise ValueError(f"record {name!r}: every record's spectra must be at the same "
                             "periods and dampings")

    def _add_rotd(self, name, rotd, unit):
        if not np.array_equal(np.asarray(rotd.periods, dtype=np.float32), self.periods):
            raise ValueError(f"record {name!r}: the RotD must be at the spectra's periods")
        damping = _float32_text(rotd.damping)
        if damping not in self.dampings:
            raise ValueError(f"record {name!r}: the RotD's damping {damping} is none of the "
                             f"spectra's ({', '.join(self.dampings)})")
        psa = np.asarray(rotd.psa)
        if psa.ndim != 2:
            raise ValueError(f"record {name!r}: the RotD of one pair (1-D components)")
        for q, percentile in enumerate(rotd.percentiles):
            self.rotd.append((name, "RotD" + _float32_text(percentile), self.dampings.index(damping),
                              unit, psa[q]))

    def _add_measures(self, name, components, values):
        units = values.units
        for measure in ("pga", "pgv", "pgd", "arias", "cav", "d5_75", "d5_95"):
            if measure == "arias" and values.unit is None:
                continue
            column = np.atleast_1d(np.asarray(getattr(values, measure), dtype=np.float64))
            for c, component in enumerate(components[:column.size]):
                self.measures.append((name, str(component), measure, float(column[c]),
                                      units[measure] or ""))


def report(results, path, *, title=None, curves=(), options=None):
    """Writes the report page of a suite of records: one HTML file that opens offline in a
    browser (its charting library and data inlined), by the writer spectra-batch --report uses.

    results: a mapping of record name -> the record's response spectra (a Spectra of
         response_spectra over its components, numerics='program'), or a dict of them:
           'spectra'     the Spectra (required); every record's at the same periods and dampings
           'record'      the Record read: its component names, unit, files and format
           'components'  the components' names (default: the record's, else '1', '2', ...)
           'unit'        the samples' unit (default: the record's)
           'rotd'        a RotD of the record's horizontal pair at one of the dampings
           'measures'    the components' IntensityMeasures
           'fourier'     the components' FourierSpectrum
           'usable'      (low, high): the periods in s the record may be used at, shaded
    path: the file to write (str or path-like).
    title: the page's title (default: "Response spectra of N records").
    curves: pseudo-spectral acceleration curves drawn over the spectra: (name, kind, periods,
         psa) tuples or dicts of those keys, kind 'target', 'mean' or 'bound'.
    options: (name, value) pairs the page lists as what computed the spectra.
    """
    if not _core._report_available:
        raise RuntimeError("this build of spectra has no charting library for the report page "
                           "(Debian: libjs-chart.js): install it and build again")
    suite = _Suite()
    for name, entry in dict(results).items():
        suite.add(str(name), entry)
    if suite.periods is None:
        raise ValueError("a report needs at least one record")
    data = {
        "title": title if title is not None else
        f"Response spectra of {len(suite.sources)} record{'' if len(suite.sources) == 1 else 's'}",
        "nominal": [_float32_text(p) for p in suite.periods],
        "periods": suite.periods,
        "dampings": suite.dampings,
        "spectra": suite.spectra,
        "rotd": suite.rotd,
        "curves": [_curve(c) for c in curves],
        "usable": suite.usable,
        "measures": suite.measures,
        "fourier": suite.fourier,
        "sources": suite.sources,
        "options": [(str(n), str(v)) for n, v in (options or [])],
    }
    page = _core._report_html(data)
    # Whole or not at all, as the batch writes its page: an older page is left as it was.
    _core._write_whole_file(path, page)
