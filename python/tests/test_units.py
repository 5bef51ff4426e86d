"""Units and lengths of records: read_record(unit=, in_unit=) against a model of the conversion
written from its definition, the units of joined files, components of different lengths, and
the agencies' files as served, each read with the step, count, unit and peak its headers state."""

import pathlib
from fractions import Fraction

import numpy as np
import pytest

import spectra
from conftest import same_bits

AGENCY = pathlib.Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "agency"

# The size of each unit by definition, in m/s2 (standard gravity is 9.80665 m/s2 exactly).
SIZES = {"g": Fraction("9.80665"), "m/s2": Fraction(1), "cm/s2": Fraction(1, 100),
         "gal": Fraction(1, 100), "mm/s2": Fraction(1, 1000)}
# The name a unit is held by.
NAMES = {"gal": "cm/s2"}


def nearest_float32(exact):
    """The float32 nearest the rational `exact`, ties to even; an infinity beyond the largest."""
    guess = np.float32(float(exact))  # within one float of it
    if np.isinf(guess):
        return guess
    candidates = [np.nextafter(guess, np.float32(-np.inf)), guess,
                  np.nextafter(guess, np.float32(np.inf))]
    finite = [c for c in candidates if np.isfinite(c)]
    best = min(finite, key=lambda v: (abs(Fraction(float(v)) - exact),
                                      int(np.float32(v).view(np.uint32)) & 1))
    largest = np.finfo(np.float32).max
    # Beyond the largest float by half a unit in its last place or more: an infinity.
    if abs(exact) >= Fraction(float(largest)) + Fraction(float(largest - np.nextafter(
            largest, np.float32(0)))) / 2:
        return np.float32(np.inf if exact > 0 else -np.inf)
    return np.float32(best)


def model_conversion(samples, source, target):
    """Each sample x in `source` as the float32 nearest x * size(source) / size(target); a zero
    keeps its sign."""
    ratio = SIZES[source] / SIZES[target]
    return np.array([x if x == 0 else nearest_float32(Fraction(float(x)) * ratio)
                     for x in np.asarray(samples, np.float32)], np.float32)


def columns_file(folder, name, values):
    """A columns file of time and one component, every value its float32's shortest text."""
    def text(v):
        if 1e-3 <= abs(v) < 1e7:
            return np.format_float_positional(v)
        return np.format_float_scientific(v)
    lines = [f"{k * 0.01:.2f} {text(v)}" for k, v in enumerate(values)]
    path = folder / name
    path.write_text("\n".join(lines) + "\n")
    return path


# Samples that test the rounding: random ones over many magnitudes, exact ties of halves, the
# smallest and largest floats (subnormal and infinite results). (-0.0 reads as 0 from a file.)
def awkward_samples():
    rng = np.random.default_rng(19)
    values = (rng.standard_normal(300) * 10.0 ** rng.integers(-30, 30, 300)).astype(np.float32)
    special = np.float32([0, 1, -1, 0.5, 3, 9.80665, 1e-45, -1e-44, 1.1754944e-38,
                          3.4028235e38, -3.4e38, 1e30, 2.5e-40, 16777215, 1 / 3])
    return np.concatenate([special, values])


@pytest.mark.parametrize("source", list(SIZES))
def test_unit_converts_each_sample_to_the_nearest_float_of_its_exact_value(tmp_path, source):
    samples = awkward_samples()
    path = columns_file(tmp_path, "acc.txt", samples)
    read = spectra.read_record(path, in_unit=source)
    assert same_bits(read.components[0], samples)  # written shortest: read back exactly
    assert read.unit == NAMES.get(source, source)
    for target in SIZES:
        if target == source:
            continue
        expected = model_conversion(samples, source, target)
        if np.isinf(expected).any():
            # Beyond single precision: refused at the first such sample's line.
            with pytest.raises(spectra.RecordError, match="beyond the range of single precision") \
                    as caught:
                spectra.read_record(path, unit=target, in_unit=source)
            assert caught.value.line == np.flatnonzero(np.isinf(expected))[0] + 1
            finite = np.isfinite(expected)
            path = columns_file(tmp_path, f"finite-{target.replace('/', '')}.txt", samples[finite])
            samples, expected = samples[finite], expected[finite]
        converted = spectra.read_record(path, unit=target, in_unit=source)
        assert converted.unit == NAMES.get(target, target)
        assert same_bits(converted.components[0], expected), (source, target)


def test_in_unit_states_the_unit_of_files_that_state_none(tmp_path):
    acc = columns_file(tmp_path, "acc.txt", np.float32([0.5, -1, 2]))
    at2 = tmp_path / "H1.AT2"
    at2.write_text("PEER NGA STRONG MOTION DATABASE RECORD\nE, 1/1/2000, S, 090\n"
                   "ACCELERATION TIME SERIES IN UNITS OF G\nNPTS=  3, DT=   .0100 SEC\n0.5 -1 2\n")
    assert spectra.read_record(acc).unit == ""
    assert spectra.read_record(acc, in_unit="gal").unit == "cm/s2"
    assert spectra.read_record(at2, in_unit="cm/s2").unit == "g"  # the file's own unit wins
    assert same_bits(spectra.read_record(at2, unit="g").components[0], np.float32([0.5, -1, 2]))
    with pytest.raises(spectra.RecordError) as caught:
        spectra.read_record(acc, unit="g")
    assert caught.value.message == (
        "the file states no unit of acceleration, so its samples cannot be converted into g "
        "(unit=): give the unit they are in (in_unit= g, m/s2, cm/s2, gal, mm/s2), or leave out "
        "unit=")
    for name in ("unit", "in_unit"):
        with pytest.raises(ValueError, match=f"{name} must be None or one of g, m/s2, cm/s2, gal, "
                                             "mm/s2, not 'G'") as refused:
            spectra.read_record(acc, **{name: "G"})
        assert not isinstance(refused.value, spectra.RecordError)
    assert spectra.UNITS == ("g", "m/s2", "cm/s2", "gal", "mm/s2")


def test_joined_files_in_different_units_are_refused_or_converted_each_from_its_own(tmp_path):
    head = "PEER NGA STRONG MOTION DATABASE RECORD\nE, 1/1/2000, S, {}\n"
    (tmp_path / "H1.AT2").write_text(head.format("090") + "ACCELERATION TIME SERIES IN UNITS OF G"
                                     "\nNPTS=  3, DT=   .0100 SEC\n0.5 -1 2\n")
    (tmp_path / "H2.AT2").write_text(head.format("360") + "ACCELERATION TIME SERIES IN UNITS OF "
                                     "CM/SEC/SEC\nNPTS=  3, DT=   .0100 SEC\n100 -3 7\n")
    joined = f"{tmp_path / 'H1.AT2'}+{tmp_path / 'H2.AT2'}"
    with pytest.raises(spectra.RecordError) as caught:
        spectra.read_record(joined)
    assert caught.value.file == str(tmp_path / "H2.AT2")
    assert caught.value.message == (
        f"in cm/s2, but {tmp_path / 'H1.AT2'} is in g: give the components of a record in one "
        "unit, or convert them into one (unit=)")
    record = spectra.read_record(joined, unit="m/s2")
    assert record.unit == "m/s2"
    assert same_bits(record.components, np.float32([
        model_conversion([0.5, -1, 2], "g", "m/s2"), model_conversion([100, -3, 7], "cm/s2",
                                                                      "m/s2")]))


def test_components_of_different_lengths_keep_all_their_samples(tmp_path):
    a = columns_file(tmp_path, "a.txt", np.float32([1, 2, 3, 4]))
    b = columns_file(tmp_path, "b.txt", np.float32([5, 6, 7]))
    record = spectra.read_record(f"{a}+{b}")
    assert record.samples == [4, 3]
    assert isinstance(record.components, list)
    assert same_bits(record.components[0], np.float32([1, 2, 3, 4]))
    assert same_bits(record.components[1], np.float32([5, 6, 7]))
    assert "samples=[4, 3]" in repr(record)
    # RotD takes the pair over the shorter length, and says so.
    with pytest.warns(UserWarning, match="acc1 and acc2 hold 4 and 3 samples: RotD over the "
                                         "first 3 samples of each"):
        cut = spectra.rotd(record.components[0], record.components[1], record.dt, periods=[0.1])
    same = spectra.rotd(record.components[0][:3], record.components[1], record.dt, periods=[0.1])
    assert same_bits(cut.psa, same.psa)
    # The measures and Fourier spectra of the list: each component over all of its samples.
    measures = spectra.intensity_measures(record.components, record.dt, unit="g")
    assert measures.pga.shape == (2,) and list(measures.pga) == [4, 7]
    for c in range(2):
        alone = spectra.intensity_measures(record.components[c], record.dt, unit="g")
        for name in ("pga", "pgv", "pgd", "arias", "cav"):
            assert getattr(measures, name)[c] == getattr(alone, name), name
    # At frequencies both components have: from the first, 1/(3 dt), to the Nyquist frequency.
    fourier = spectra.fourier_spectrum(record.components, record.dt, frequencies=[35, 45])
    assert fourier.amplitude.shape == (2, 2)
    assert np.array_equal(fourier.amplitude[1], spectra.fourier_spectrum(
        record.components[1], record.dt, frequencies=[35, 45]).amplitude)
    with pytest.raises(ValueError, match="components of different lengths have the transform's "
                                         "frequencies"):
        spectra.fourier_spectrum(record.components, record.dt, smoothing=None)
    # The spectra of the list: each component over all of its own samples, side by side.
    for numerics in ("program", "double"):
        both = spectra.response_spectra(record.components, record.dt, [0.02, 0.05],
                                        numerics=numerics)
        assert both.psa.shape == (2, 2, 500)
        for c in range(2):
            alone = spectra.response_spectra(record.components[c], record.dt, [0.02, 0.05],
                                             numerics=numerics)
            for name in ("sa", "sv", "sd", "psa", "psv"):
                assert same_bits(getattr(both, name)[:, c], getattr(alone, name)[:, 0]), name


# The agencies' files as served: (files joined, format, step, count per component, unit, the
# peaks their headers state, in that unit, and the digits they state them to).
AGENCY_FILES = [
    ("Cosmos12TimeSeriesTest.v1", "cosmos", 0.01, 7000, "cm/s2", [-161.962], 3),
    ("+".join(str(AGENCY / f"HL.DLFA..HN{c}.D.20190728.160908.C.ACC.ASC") for c in "ENZ"),
     "esm", 0.005, 13876, "cm/s2", [-0.227973, 0.190172, -0.208807], 6),
    ("20161113_110300_HSES_20.V1A", "geonet", 0.005, 65536, "mm/s2", [2394.8, 2584.4, -1589.9],
     1),
    ("0111b.smc", "smc", 0.005, 6002, "cm/s2", [48.3], 1),
]


@pytest.mark.parametrize("name, format, dt, count, unit, peaks, places", AGENCY_FILES)
def test_agency_files_read_with_the_step_count_unit_and_peak_they_state(name, format, dt, count,
                                                                        unit, peaks, places):
    path = name if "+" in name else AGENCY / name
    record = spectra.read_record(path)
    assert (record.format, record.dt, record.samples, record.unit) == (
        format, np.float32(dt), count, unit)
    for c, stated in enumerate(peaks):
        samples = record.components[c]
        peak = samples[np.argmax(np.abs(samples))]
        assert round(float(peak), places) == pytest.approx(stated, abs=10.0 ** -places / 2), c
    # In cm/s2: the same samples, each converted (mm/s2 divided by 10).
    in_cm = spectra.read_record(path, unit="cm/s2")
    assert in_cm.unit == "cm/s2"
    expected = np.array([model_conversion(c, unit, "cm/s2") for c in record.components])
    assert same_bits(in_cm.components, expected)


def test_a_later_channels_sample_beyond_single_precision_is_told_at_its_own_line(tmp_path):
    # Two channels of one COSMOS file: the second is the file again, its first sample on line 969.
    lines = (AGENCY / "Cosmos12TimeSeriesTest.v1").read_text().splitlines(keepends=True)
    second = list(lines)
    second[46] = "  3.00E+38" + second[46][10:]
    (tmp_path / "two.v1").write_text("".join(lines + second))
    with pytest.raises(spectra.RecordError) as raised:
        spectra.read_record(tmp_path / "two.v1", unit="mm/s2")
    assert raised.value.line == 969
    assert "a sample of component '340' is inf" in raised.value.message
