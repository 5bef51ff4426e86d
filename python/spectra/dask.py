"""The spectra of many records on Dask: lazy arrays and data frames computed on whatever
scheduler is active (threads, processes, or a distributed cluster of many machines).

Every value is the in-process module's, bit for bit: each block of an array is handed to
`spectra.response_spectra` or `spectra.rotd` as it is, and each series' spectra do not depend
on the other series computed beside them. Needs Dask (Debian: python3-dask, python3-distributed;
pip: the package's `dask` extra)."""

import dataclasses
import os
from typing import Optional

try:
    import dask
    import dask.array as da
    import dask.dataframe as dd
    import pandas as pd
except ImportError as error:  # pragma: no cover (the tests run with Dask or are skipped)
    raise ImportError(
        "spectra.dask needs Dask with its arrays and data frames: install Debian's "
        "python3-dask, python3-distributed and python3-pandas (scripts/setup test does), or "
        f"pip install 'spectra[dask]' ({error})") from error
import numpy as np

import spectra

__all__ = ["Spectra", "RotD", "response_spectra", "rotd", "long_form", "LONG_FORM_COLUMNS"]

# The columns of the batch tool's long form, in its order.
LONG_FORM_COLUMNS = ("record", "component", "damping", "period", "sa", "sv", "sd", "psa", "psv",
                     "unit")
SPECTRA_FIELDS = ("sa", "sv", "sd", "psa", "psv")


@dataclasses.dataclass
class Spectra:
    """Response spectra as spectra.Spectra holds them: sa, sv, sd, psa, psv shaped
    (dampings, ..., periods), Dask arrays until compute() makes them numpy arrays; periods and
    dampings are numpy arrays (float32)."""

    periods: np.ndarray
    dampings: np.ndarray
    sa: object
    sv: object
    sd: object
    psa: object
    psv: object

    def compute(self, **kwargs):
        """The five arrays computed together (kwargs go to dask.compute); a Spectra of numpy
        arrays."""
        values = dask.compute(*(getattr(self, name) for name in SPECTRA_FIELDS), **kwargs)
        return dataclasses.replace(self, **dict(zip(SPECTRA_FIELDS, values)))


@dataclasses.dataclass
class RotD:
    """RotD spectra as spectra.RotD holds them: psa (and sa, or None) shaped
    (percentiles, ..., periods), Dask arrays until compute() makes them numpy arrays."""

    periods: np.ndarray
    percentiles: np.ndarray
    psa: object
    sa: object
    damping: float
    angles: int

    def compute(self, **kwargs):
        """psa (and sa) computed together (kwargs go to dask.compute); a RotD of numpy arrays."""
        if self.sa is None:
            (psa,) = dask.compute(self.psa, **kwargs)
            return dataclasses.replace(self, psa=psa)
        psa, sa = dask.compute(self.psa, self.sa, **kwargs)
        return dataclasses.replace(self, psa=psa, sa=sa)


def _series(array, name):
    """A Dask array shaped (..., samples) with the samples axis in one chunk."""
    array = da.asarray(array)
    if array.ndim < 1:
        raise ValueError(f"{name} must be an array shaped (..., samples), not a single number")
    return array.rechunk({array.ndim - 1: -1})


def _fields_per_series(series, fields, count, first, last):
    """Lazily, `fields(*blocks)` over the blocks of the arrays `series` (one chunking, the
    samples axis one chunk): for a block of leading shape L it gives a float32 stack shaped
    (count, first, *L, last); the whole is one Dask array shaped (count, first, ..., last) over
    every series, chunked along the leading dimensions as the input."""
    width = count * first * last

    def per_block(*blocks):
        # Each block's stack goes out as (*L, count * first * last), one row per series, so that
        # the blocks lie where their series are; the axes are put in place afterwards.
        leading = blocks[0].shape[:-1]
        if 0 in leading:
            return np.empty(leading + (width,), np.float32)
        moved = np.moveaxis(fields(*blocks), (0, 1), (-3, -2))  # (*L, count, first, last)
        return np.ascontiguousarray(moved).reshape(leading + (width,))

    flat = da.map_blocks(per_block, *series, chunks=series[0].chunks[:-1] + ((width,),),
                         dtype=np.float32, meta=np.empty((0,) * series[0].ndim, np.float32))
    shaped = flat.reshape(flat.shape[:-1] + (count, first, last))
    return da.moveaxis(shaped, (-3, -2), (0, 1))


def response_spectra(acc, dt, damping=0.05, periods=None):
    """Lazy spectra.response_spectra of a Dask array (or anything da.asarray takes) shaped
    (..., samples), chunked along its leading dimensions (the samples axis is made one chunk).
    Arguments and results as spectra.response_spectra's: sa, sv, sd, psa, psv shaped
    (dampings, ..., periods) (a 1-D acc keeps its axis of 1), bit for bit its values. The
    arguments are checked at once (ValueError), the samples when computed."""
    acc = _series(acc, "acc")
    one = spectra.response_spectra(np.zeros(2, np.float32), dt, damping, periods)
    step, dampings, grid = float(dt), one.dampings, one.periods
    if acc.ndim == 1:
        acc = acc[None]

    def fields(block):
        result = spectra.response_spectra(block, step, dampings, grid)
        return np.stack([getattr(result, name) for name in SPECTRA_FIELDS])

    count = len(SPECTRA_FIELDS)
    stacked = _fields_per_series([acc], fields, count, len(dampings), len(grid))
    return Spectra(grid, dampings, *(stacked[k] for k in range(count)))


def rotd(acc1, acc2, dt, damping=0.05, periods=None, percentiles=(50, 100), angles=180,
         sa=False):
    """Lazy spectra.rotd of two Dask arrays (or anything da.asarray takes) of one shape
    (..., samples), a horizontal pair for each index of the leading dimensions, chunked along
    those (acc2 is chunked as acc1, the samples axis made one chunk). Arguments and results as
    spectra.rotd's: psa (and sa) shaped (percentiles, ..., periods), bit for bit its values."""
    acc1, acc2 = _series(acc1, "acc1"), _series(acc2, "acc2")
    if acc1.shape != acc2.shape:
        raise ValueError(f"acc1 and acc2 must have one shape (..., samples): they are shaped "
                         f"{acc1.shape} and {acc2.shape}")
    acc2 = acc2.rechunk(acc1.chunks)
    zeros = np.zeros(2, np.float32)
    one = spectra.rotd(zeros, zeros, dt, damping, periods, percentiles, angles, sa)
    # Only plain values go with the tasks (the module's results are not pickled).
    step, h, grid, levels = float(dt), float(one.damping), one.periods, one.percentiles

    def fields(block1, block2):
        result = spectra.rotd(block1, block2, step, h, grid, levels, angles, sa)
        return np.stack([result.psa, result.sa] if sa else [result.psa])

    stacked = _fields_per_series([acc1, acc2], fields, 2 if sa else 1, len(levels), len(grid))
    return RotD(grid, levels, stacked[0], stacked[1] if sa else None, h, one.angles)


# ---- the long form -------------------------------------------------------------------------

def _stem(file):
    """The batch tool's name of a record: its first file's name without the extension."""
    name = os.path.basename(file)
    dot = name.rfind(".")
    return name[:dot] if dot > 0 else name


def _rotd_name(percentile):
    """The long form's component of a RotD percentile: "RotD" and the percentile as given
    ("RotD50" for 50, "50" or 50.0; "RotD99.5" for 99.5)."""
    if isinstance(percentile, str):
        return "RotD" + percentile
    return "RotD" + np.format_float_positional(float(percentile), trim="-")


def _long_form_meta():
    columns = {"record": pd.Series([], dtype=object), "component": pd.Series([], dtype=object),
               "damping": pd.Series([], dtype=np.float64), "period": pd.Series([], dtype=np.float64)}
    for name in SPECTRA_FIELDS:
        columns[name] = pd.Series([], dtype=np.float32)
    columns["unit"] = pd.Series([], dtype=object)
    return pd.DataFrame(columns)


def _record_long_form(path, dampings, grid, labels, rotd_levels, rotd_names, unit, in_unit):
    """The long-form rows of one record, in the batch tool's order: each component at each
    damping over the periods, then (for a record of two or more components) each RotD
    percentile of components 1 and 2 at each damping, with psa alone; every row with the unit
    of the record's samples. The spectra are computed at the float32 dampings and grid; the rows
    name them by `labels` (damping and period values as the batch tool writes them)."""
    record = spectra.read_record(path, unit=unit, in_unit=in_unit)
    # Components of different lengths (a list) are each computed over all of their samples.
    try:
        spectra_of = spectra.response_spectra(record.components, record.dt, dampings, grid)
    except ValueError as error:
        # The arguments were checked at once: what is left is the periods against this record's
        # step, a problem of the record, named by its file as the batch tool names it.
        raise spectra.RecordError(record.files[0], 0, f"{error}: give periods within that "
                                  "range for this record") from error
    result = {name: getattr(spectra_of, name) for name in SPECTRA_FIELDS}
    rows = len(grid)
    columns = {name: [] for name in LONG_FORM_COLUMNS[1:-1]}

    def add(component, d, values):
        columns["component"].append(np.full(rows, component, dtype=object))
        columns["damping"].append(np.full(rows, labels[0][d]))
        columns["period"].append(labels[1])
        for name in SPECTRA_FIELDS:
            columns[name].append(values[name])

    for c, component in enumerate(record.names):
        for d in range(len(dampings)):
            add(component, d, {name: result[name][d, c] for name in SPECTRA_FIELDS})
    if len(record.names) >= 2 and len(rotd_levels):
        per_damping = [spectra.rotd(record.components[0], record.components[1], record.dt,
                                    float(h), grid, rotd_levels).psa for h in dampings]
        nothing = np.full(rows, np.nan, np.float32)
        for q, name in enumerate(rotd_names):
            for d in range(len(dampings)):
                add(name, d, dict(sa=nothing, sv=nothing, sd=nothing, psa=per_damping[d][q],
                                  psv=nothing))
    frame = pd.DataFrame({name: np.concatenate(parts) for name, parts in columns.items()})
    frame.insert(0, "record", np.full(len(frame), _stem(record.files[0]), dtype=object))
    frame["unit"] = np.full(len(frame), record.unit, dtype=object)
    return frame


def long_form(paths, damping=0.05, periods=None, rotd=None, unit=None, in_unit=None):
    """The batch tool's long form of records as a lazy Dask DataFrame, one partition per record,
    each read and computed by the worker that computes the partition.

    paths: the records, as the batch tool takes its inputs (a file, "A+B+C", a K-NET base name);
        a str or path-like is one record.
    damping: a damping factor or a sequence of them; periods: None for the program's 500
        periods, or a sequence of periods in s; rotd: None, or percentiles (50, 100: RotD50,
        RotD100) of the pseudo-spectral acceleration of components 1 and 2 (180 angles) for
        records of two or more components; unit: the unit to convert the records into, and
        in_unit: the unit of records whose files state none (as read_record's), None: as the
        files give it.
    Columns: record (the first file's name without its extension), component, damping and
    period (float64: the values given, the program's periods by their nominal decimals 0.01 ...
    5.00, as the batch's text reads), sa, sv, sd, psa, psv (float32, bit for bit the module's
    and the values whose shortest text `spectra-batch --long-form` writes; sa, sv, sd, psv NaN on
    RotD rows, where the batch leaves them empty), unit (the unit of sa and psa, the samples';
    '' when none is known), the rows in the batch's order. Components of different lengths are
    each computed over all of their samples, RotD over the shorter pair (with a UserWarning). A
    record with a problem raises spectra.RecordError when the frame is computed. The arguments
    are checked at once (ValueError)."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    paths = [os.fspath(path) for path in paths]
    if not paths:
        raise ValueError("paths is empty: give at least one record")
    levels = [] if rotd is None else list(rotd)
    one = spectra.response_spectra(np.zeros(2, np.float32), 0.01, damping, periods)
    check = np.zeros(2, np.float32)
    spectra.rotd(check, check, 0.01, 0.05, one.periods, [float(q) for q in levels] or [50])
    for name, value in (("unit", unit), ("in_unit", in_unit)):
        if value is not None and value not in spectra.UNITS:
            raise ValueError(f"{name} must be None or one of {', '.join(spectra.UNITS)}, "
                             f"not {value!r}")
    level_values = np.asarray([float(q) for q in levels], np.float32)
    names = [_rotd_name(q) for q in levels]
    # The rows' damping and period are the values given (float64, as a reader of the batch's
    # text gets them): the program's grid is j x 0.01 s, named by its nominal decimals.
    labels = (np.atleast_1d(np.asarray(damping, np.float64)),
              np.arange(1, len(one.periods) + 1) / 100 if periods is None
              else np.atleast_1d(np.asarray(periods, np.float64)))
    parts = [dask.delayed(_record_long_form)(path, one.dampings, one.periods, labels,
                                             level_values, names, unit, in_unit)
             for path in paths]
    return dd.from_delayed(parts, meta=_long_form_meta(), verify_meta=False)
