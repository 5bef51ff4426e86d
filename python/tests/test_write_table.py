"""write_table: the program's table file, byte for byte, rendered by the program's own writer."""

import threading

import numpy as np
import pytest

import spectra
from conftest import ground_motion, run_program, same_bits, write_program_record


@pytest.fixture(scope="module")
def acc():
    return ground_motion(components=3, samples=2500, seed=23)


@pytest.mark.parametrize("damping", ["0.05", "0", "0.3", "5E-2"])
def test_tables_are_the_program_tables(program, tmp_path, acc, damping):
    write_program_record(tmp_path / "rec.csv", acc)
    expected = run_program(program, tmp_path, "rec.csv", damping, "program.out")
    record = spectra.read_record(tmp_path / "rec.csv")
    assert same_bits(record.components, acc)
    result = spectra.response_spectra(record.components, record.dt,
                                      damping=[0.9, float(damping)])
    spectra.write_table(tmp_path / "module.out", result, damping_index=1)
    assert (tmp_path / "module.out").read_bytes() == expected
    spectra.write_table(str(tmp_path / "last.out"), result, damping_index=-1)
    assert (tmp_path / "last.out").read_bytes() == expected


def test_fewer_components_leave_zero_columns(program, tmp_path, acc):
    # The program's table of a record whose third component is still: its peaks are 0.
    still = acc.copy()
    still[2] = 0
    write_program_record(tmp_path / "rec.csv", still)
    expected = run_program(program, tmp_path, "rec.csv", "0.05", "program.out")
    spectra.write_table(tmp_path / "module.out", spectra.response_spectra(acc[:2], 0.01))
    assert (tmp_path / "module.out").read_bytes() == expected


def test_an_older_longer_file_is_replaced_whole(tmp_path, acc):
    path = tmp_path / "table.csv"
    path.write_bytes(b"x" * 200000)
    spectra.write_table(path, spectra.response_spectra(acc, 0.01))
    table = path.read_bytes()
    assert len(table) == 75 + 500 * 161 and table.endswith(b"\r\n") and b"x" not in table


def test_threads_render_their_own_tables(tmp_path, acc):
    results = [spectra.response_spectra(acc * np.float32(k + 1), 0.01) for k in range(4)]
    for k, result in enumerate(results):
        spectra.write_table(tmp_path / f"alone{k}.csv", result)

    def write(k):
        for _ in range(5):
            spectra.write_table(tmp_path / f"together{k}.csv", results[k])

    threads = [threading.Thread(target=write, args=(k,)) for k in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for k in range(4):
        assert (tmp_path / f"together{k}.csv").read_bytes() == \
            (tmp_path / f"alone{k}.csv").read_bytes()


@pytest.mark.parametrize("make, error, message", [
    (lambda a: spectra.response_spectra(a, 0.01, periods=[0.1, 0.2]), ValueError,
     "the program's table holds the program's 500 periods"),
    (lambda a: spectra.response_spectra(a, 0.01, periods=spectra.program_periods()[::-1]),
     ValueError, "the program's table holds the program's 500 periods"),
    (lambda a: spectra.response_spectra(np.vstack([a, a[:1]]), 0.01), ValueError,
     "the program's table holds three components: this result has 4"),
])
def test_refusals(tmp_path, acc, make, error, message):
    with pytest.raises(error, match=message):
        spectra.write_table(tmp_path / "t.csv", make(acc))
    assert not (tmp_path / "t.csv").exists()


@pytest.mark.parametrize("index", [2, -3])
def test_damping_index_out_of_range(tmp_path, acc, index):
    with pytest.raises(IndexError, match=f"damping_index {index} is out of range for 2"):
        spectra.write_table(tmp_path / "t.csv", spectra.response_spectra(acc, 0.01,
                                                                          damping=[0.02, 0.05]),
                            damping_index=index)


def test_a_file_that_cannot_be_written_raises_the_system_error(tmp_path, acc):
    with pytest.raises(FileNotFoundError):
        spectra.write_table(tmp_path / "no-folder" / "t.csv", spectra.response_spectra(acc, 0.01))
