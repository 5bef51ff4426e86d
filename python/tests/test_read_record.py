"""read_record: every format the batch tool reads, and every kind of problem as a RecordError
that points at its file and line."""

import pickle

import numpy as np
import pytest

import spectra
from conftest import same_bits


def at2(npts_line, values, component="090"):
    return ("PEER NGA STRONG MOTION DATABASE RECORD\n"
            f"Test event, 1/1/2000, Station, {component}\n"
            "ACCELERATION TIME SERIES IN UNITS OF G\n"
            f"{npts_line}\n{values}")


def knet(direction="N-S", counts="1 2 3 4\n5 6 7 8\n"):
    return ("Origin Time       2020/01/01 00:00:00\n"
            "Lat.              35.000\n"
            "Long.             135.000\n"
            "Depth. (km)       10\n"
            "Mag.              5.0\n"
            "Station Code      XYZ001\n"
            "Station Lat.      35.1000\n"
            "Station Long.     135.1000\n"
            "Station Height(m) 50\n"
            "Record Time       2020/01/01 00:00:05\n"
            "Sampling Freq(Hz) 100Hz\n"
            "Duration Time(s)  60\n"
            f"Dir.              {direction}\n"
            "Scale Factor      3920(gal)/6182761\n"
            "Max. Acc. (gal)   1.000\n"
            "Last Correction   2020/01/01 00:00:00\n"
            "Memo.\n" + counts)


def write(folder, name, text):
    path = folder / name
    path.write_text(text)
    return path


def test_at2_one_and_joined_files(tmp_path):
    h1 = write(tmp_path, "H1.AT2", at2("NPTS=  5, DT=   .0050 SEC", ".1 -.2 .3\n.4 1.5-3\n"))
    h2 = write(tmp_path, "H2.AT2", at2("NPTS=  5, DT=   .0050 SEC", "1 2 3 4 5\n", "360"))
    one = spectra.read_record(h1)
    assert (one.format, one.unit, one.names, one.samples) == ("at2", "g", ["090"], 5)
    assert one.dt == np.float32(0.005) and one.time is None
    assert one.components.dtype == np.float32 and one.components.shape == (1, 5)
    assert same_bits(one.components[0], np.float32([0.1, -0.2, 0.3, 0.4, 1.5e-3]))
    assert one.files == [str(h1)]
    both = spectra.read_record(f"{h1}+{h2}", format="at2")
    assert both.names == ["090", "360"] and both.components.shape == (2, 5)
    assert same_bits(both.components[1], np.float32([1, 2, 3, 4, 5]))
    assert "components=2 samples=5" in repr(both)


def test_knet_base_name_stands_for_three_files(tmp_path):
    for extension, direction in (("NS", "N-S"), ("EW", "E-W"), ("UD", "U-D")):
        write(tmp_path, f"XYZ001.{extension}", knet(direction))
    record = spectra.read_record(tmp_path / "XYZ001")
    assert (record.format, record.unit, record.names) == ("knet", "cm/s2", ["NS", "EW", "UD"])
    assert record.dt == np.float32(0.01) and record.components.shape == (3, 8)
    mean = np.float32(4.5)
    scale = np.float64(np.float32(3920)) / np.float64(np.float32(6182761))
    counts = np.arange(1, 9, dtype=np.float64)
    expected = ((counts - np.float64(mean)) * np.float64(np.float32(3920))
                / np.float64(np.float32(6182761))).astype(np.float32)
    assert same_bits(record.components[0], expected) and scale > 0


def test_columns_with_times_and_with_a_given_step(tmp_path):
    timed = write(tmp_path, "timed.txt", "time,H1_g,H2_g\n0,0.125,1\n0.02,-2.5E-2,2\n0.04,1.5-3,3\n")
    record = spectra.read_record(timed)
    assert (record.format, record.names, record.samples) == ("columns", ["H1_g", "H2_g"], 3)
    assert record.dt == np.float32(0.02)
    assert same_bits(record.time, np.float32([0, 0.02, 0.04]))
    plain = write(tmp_path, "plain.txt", "0.1\n-0.2\n.3\n")
    given = spectra.read_record(plain, format="columns", dt=0.005)
    assert given.dt == np.float32(0.005) and given.names == ["1"] and given.time is None


def test_records_feed_the_spectra(tmp_path):
    path = write(tmp_path, "a.txt", "t a\n" + "".join(f"{k / 100} {np.sin(k / 7)}\n"
                                                      for k in range(300)))
    record = spectra.read_record(path)
    result = spectra.response_spectra(record.components, record.dt)
    assert result.sa.shape == (1, 1, 500) and np.all(result.sa > 0)


def test_program_format_through_the_program_reader(tmp_path):
    # Values as the program reads them: a header line of titles (the first one quoted, with a
    # blank), numbers in its own syntax ("1.5-3", "3*0.0"), a line continued on the next (no
    # file of four columns, so the format is given).
    path = write(tmp_path, "rec.csv", "'Time (s)',NS,,UD\n0.00 0.5 1.5-3 -2.\n"
                                      "0.01 3*0.0\n\n0.02 .25\n0.125 1E1\n")
    record = spectra.read_record(path, format="program")
    assert (record.format, record.unit, record.names) == ("program", "", ["NS", "2", "UD"])
    assert record.samples == 3 and record.dt == np.float32(0.01)
    assert same_bits(record.time, np.float32([0, 0.01, 0.02]))
    assert same_bits(record.components, np.float32([[0.5, 0, 0.25], [1.5e-3, 0, 0.125],
                                                    [-2, 0, 10]]))
    plain = write(tmp_path, "plain.csv", "t,a,b,c\n0 1 2 3\n0.01 4 5 6\n")
    assert spectra.read_record(plain).format == "program"
    # The format's former name is still taken.
    former = spectra.read_record(path, format="table")
    assert former.format == "program" and same_bits(former.components, record.components)


ERRORS = [
    ({"rec.csv": "a,b,c,d\n0 1 2 3\n0.01 1 x 3\n"}, "rec.csv", "auto", None, "rec.csv", 3,
     "'x' is not a number: correct the value"),
    ({"rec.csv": ""}, "rec.csv", "table", None, "rec.csv", 1,
     "the file ends within the four titles of the header"),
    ({"rec.csv": "a b c d\n"}, "rec.csv", "table", None, "rec.csv", 0, "no samples"),
    ({"rec.csv": "a b c d\n0 1 2 3\n0.01 1 2\n"}, "rec.csv", "table", None, "rec.csv", 2,
     "only one sample"),
    ({"rec.csv": "a,b,c,d\r0 1 2 3\r0.01 1 2 3\r"}, "rec.csv", "table", None, "rec.csv", 1,
     "the line ends in a carriage return alone"),
    ({"rec.csv": "a b c d\n0 1 2 3\n0.01 4 5 6\n0.03 4 5 6\n"}, "rec.csv", "auto", None,
     "rec.csv", 4, "the time 0.03 s is off the uniform step 0.01 s"),
    ({"rec.csv": "a b c d\n0 1 2 3\n0.01 4 5 6\n", "two.csv": "a b c d\n0 1 2 3\n0.01 4 5 6\n"},
     "rec.csv+two.csv", "auto", None, "rec.csv", 0,
     "a record in this program's own format holds its three components in one"),
    ({"a.txt": "0 1\n0.01 2\n"}, "a.txt+b.txt+a.txt", "auto", None, "a.txt+b.txt+a.txt", 0,
     "a.txt is joined more than once"),
    # (files: name -> text, argument, format, dt, file shown, line, message start)
    ({}, "missing.txt", "auto", None, "missing.txt", 0, "No such file or directory"),
    ({"A.AT2": at2("NPTS=  3, DT= .01 SEC", "1 x 3\n")}, "A.AT2", "auto", None, "A.AT2", 5,
     "'x' is not a number"),
    ({"A.AT2": at2("NPTS=  4, DT= .01 SEC", "1 2 3\n")}, "A.AT2", "auto", None, "A.AT2", 5,
     "NPTS=4 in the header but only 3 values"),
    ({"A.AT2": at2("NPTS=  2, DT= 0 SEC", "1 2\n")}, "A.AT2", "auto", None, "A.AT2", 4,
     "the step 0 s is not a finite number above 0"),
    ({"X.NS": knet(counts="1 2 x\n")}, "X.NS", "auto", None, "X.NS", 18,
     "'x' is not an integer count"),
    ({"X.NS": knet(direction="N-E")}, "X.NS", "auto", None, "X.NS", 13,
     "direction 'N-E' is none of N-S, E-W, U-D or 1 to 6"),
    ({"X.NS": knet(), "X.EW": knet("E-W")}, "X", "auto", None, "X", 0,
     "found X.NS and X.EW but not X.UD"),
    ({"in.txt": "t a\n0 1\n0.01 2\n0.02 x\n"}, "in.txt", "auto", None, "in.txt", 4,
     "'x' is not a number: correct the value"),
    ({"in.txt": "0 1 2\n0.01 2\n"}, "in.txt", "auto", None, "in.txt", 2,
     "2 values, but line 1 holds 3"),
    ({"in.txt": "time;acc\n0,00;0,05\n0,01;1,2\n"}, "in.txt", "auto", None, "in.txt", 2,
     "values separated by ';'"),
    ({"in.txt": "0 1\n0.01 2\n0.03 3\n"}, "in.txt", "auto", None, "in.txt", 3,
     "the time 0.03 s is off the uniform step 0.01 s"),
    ({"in.txt": "0 1\n"}, "in.txt", "auto", None, "in.txt", 1,
     "only one sample: the spectra need at least two"),
    ({"in.txt": "0 1 2 3\n"}, "in.txt", "columns", 0.01, "in.txt", 1,
     "4 values per line with the step given"),
    ({"a.txt": "0 1\n0.01 2\n", "b.txt": "0 1\n0.005 2\n0.01 3\n"}, "a.txt+b.txt", "auto", None,
     "b.txt", 2, "the step 0.005 s, but a.txt has 0.01 s"),
    ({"A.AT2": at2("NPTS=  2, DT= .01 SEC", "1 2\n"), "b.txt": "0 1\n0.01 2\n"}, "A.AT2+b.txt",
     "auto", None, "b.txt", 0, "read as columns, but"),
    ({}, "a+b+c+d", "auto", None, "a+b+c+d", 0, "4 files joined by '+'"),
]


@pytest.mark.parametrize("files, argument, format, dt, shown, line, message", ERRORS)
def test_problems_point_at_their_file_and_line(tmp_path, monkeypatch, files, argument, format, dt,
                                               shown, line, message):
    monkeypatch.chdir(tmp_path)
    for name, text in files.items():
        write(tmp_path, name, text)
    with pytest.raises(spectra.RecordError) as caught:
        spectra.read_record(argument, format=format, dt=dt)
    error = caught.value
    assert isinstance(error, ValueError)
    assert (error.file, error.line) == (shown, line)
    assert error.message.startswith(message)
    where = f"{shown}:{line}" if line > 0 else shown
    assert str(error) == f"{where}: {error.message}"
    again = pickle.loads(pickle.dumps(error))
    assert (again.file, again.line, again.message) == (error.file, error.line, error.message)


def test_file_names_that_are_not_utf8_come_back_as_given(tmp_path):
    name = tmp_path / b"r\xe9cord.txt".decode("utf-8", "surrogateescape")
    name.write_text("0 1\n0.01 x\n")
    with pytest.raises(spectra.RecordError) as caught:
        spectra.read_record(name)
    assert caught.value.file == str(name) and caught.value.line == 2


@pytest.mark.parametrize("arguments, message", [
    (dict(format="csv"), "format must be one of 'auto', 'program', 'at2', 'knet', 'columns', "
                         "'cosmos', 'esm', 'geonet', 'smc' or the older 'table' for 'program', "
                         "not 'csv'"),
    (dict(dt=0), "dt must be a finite number above 0"),
])
def test_argument_refusals_are_not_record_errors(tmp_path, arguments, message):
    with pytest.raises(ValueError, match=message) as caught:
        spectra.read_record(tmp_path / "x.txt", **arguments)
    assert not isinstance(caught.value, spectra.RecordError)
