"""The module at its edges, each case in a real child process: a table write stopped by a size
limit or a full device, pipes given as records, Ctrl-C during long calls, RotD's memory under an
address-space limit, steps and periods where single precision no longer holds, and arguments of
the wrong kind."""

import os
import signal
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import spectra
from conftest import ground_motion


def child(code, limits=(), timeout=300, env=None):
    """Runs `code` in a fresh interpreter with the module, under the resource limits given
    ((resource, bytes) pairs) and with `env` added to the environment; its completed process."""
    import resource

    def limit():
        for which, value in limits:
            resource.setrlimit(which, (value, value))

    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, preexec_fn=limit,
                          env=dict(os.environ, **(env or {})))


@pytest.fixture(scope="module")
def result():
    return spectra.response_spectra(ground_motion(components=3, samples=1500, seed=5), 0.01)


# ---- write_table: a whole table or the older one, nothing else ----

def test_a_size_limit_leaves_the_older_table_whole(tmp_path, result):
    import resource
    table = tmp_path / "rec-h0.05.csv"
    spectra.write_table(table, result)
    older = table.read_bytes()
    other = spectra.response_spectra(ground_motion(components=3, samples=1500, seed=6), 0.01)
    np.save(tmp_path / "sa.npy", other.sa)
    done = child(f"""
        import errno, numpy as np, spectra
        from conftest import ground_motion
        r = spectra.response_spectra(ground_motion(components=3, samples=1500, seed=6), 0.01)
        try:
            spectra.write_table({str(table)!r}, r)
            print("written")
        except OSError as e:
            print("refused", errno.errorcode[e.errno], e.filename == {str(table)!r})
    """, limits=[(resource.RLIMIT_FSIZE, 50_000)])
    assert done.stdout.strip() == "refused EFBIG True", done.stderr
    assert table.read_bytes() == older
    assert sorted(p.name for p in tmp_path.iterdir()) == ["rec-h0.05.csv", "sa.npy"]


def test_a_full_device_fails_and_a_pipe_is_written_directly(tmp_path, result):
    with pytest.raises(OSError) as failure:
        spectra.write_table("/dev/full", result)
    assert failure.value.errno == 28  # ENOSPC
    assert os.path.exists("/dev/full") and not os.path.isfile("/dev/full")

    spectra.write_table(tmp_path / "file.csv", result)
    pipe = tmp_path / "pipe"
    os.mkfifo(pipe)
    got = {}
    reader = threading.Thread(target=lambda: got.update(bytes=pipe.read_bytes()))
    reader.start()
    spectra.write_table(pipe, result)
    reader.join(60)
    assert got["bytes"] == (tmp_path / "file.csv").read_bytes()
    assert not pipe.is_file() and pipe.is_fifo()

    (tmp_path / "folder").mkdir()
    with pytest.raises(IsADirectoryError):
        spectra.write_table(tmp_path / "folder", result)


# ---- pipes as records: refused at once ----

def test_a_pipe_given_as_a_record_is_refused_at_once(tmp_path):
    os.mkfifo(tmp_path / "rec.csv")
    done = child(f"""
        import os, spectra
        r, w = os.pipe()
        for path in ({str(tmp_path / "rec.csv")!r}, f"/dev/fd/{{r}}"):
            try:
                spectra.read_record(path)
            except spectra.RecordError as e:
                print(e.message)
    """, timeout=60)
    message = ("a pipe or a device, not a regular file: the record is read more than once; "
               "save it to a file first")
    assert done.stdout.splitlines() == [message, message], done.stderr


# ---- Ctrl-C ----

@pytest.mark.parametrize("call", [
    # Some 10^11 sample steps: minutes of work that Ctrl-C must end within a block.
    "spectra.response_spectra(acc, 0.01, periods=np.linspace(0.01, 20, 50000))",
    "spectra.rotd(acc, acc[::-1].copy(), 0.01, angles=4096)",
])
def test_ctrl_c_ends_a_long_call_with_keyboard_interrupt(call):
    process = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
        import numpy as np, spectra
        acc = np.sin(np.arange(2_000_000, dtype=np.float32) * np.float32(0.01))
        print("started", flush=True)
        try:
            {call}
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
    """)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline().strip() == "started"
        threading.Event().wait(1.0)
        process.send_signal(signal.SIGINT)
        # The whole call would take many minutes; an interrupted one ends within a block.
        out, err = process.communicate(timeout=120)
    finally:
        process.kill()
    assert out.strip() == "interrupted", err


# ---- RotD's memory is bounded ----

def test_rotd_of_many_periods_and_angles_fits_a_small_address_space():
    done = child("""
        import resource, numpy as np, spectra
        size = int(open("/proc/self/status").read().split("VmSize:")[1].split()[0]) * 1024
        # Room for the threads' stacks and arenas, not for 2000 x 65536 peaks (1 GB).
        resource.setrlimit(resource.RLIMIT_AS, (size + 600 * 2**20, resource.RLIM_INFINITY))
        acc = np.sin(np.arange(10, dtype=np.float32))
        r = spectra.rotd(acc, acc[::-1].copy(), 0.01, periods=np.linspace(0.01, 20, 2000),
                         angles=65536)
        print(r.psa.shape)
    """, env={"MALLOC_ARENA_MAX": "2"})
    # The C library's own reservations (an arena of 64 MB address space for each thread that
    # allocates while another does, as many as the timing makes) are not what is measured here.
    assert done.stdout.strip() == "(2, 2000)", done.stderr[-2000:]


# ---- what single precision holds, and arguments of the wrong kind ----

@pytest.mark.parametrize("call, message", [
    ("spectra.response_spectra(acc, 1e-40)", "dt: the step 1e-40 s lies outside 5e-06 s ... 10 s"),
    ("spectra.response_spectra(acc, 1e30)", "dt: the step 1e+30 s lies outside 5e-06 s ... 10 s"),
    ("spectra.response_spectra(acc, 0.01, periods=[1, 50])",
     "periods: the period 50 s is 5000 steps of 0.01 s: single precision holds the spectra "
     "within 1e-4 from 0.001 to 2000 steps per period, here the periods 1e-05 s ... 20 s"),
    ("spectra.rotd(acc, acc, 0.01, periods=[1e-20])", "periods: the period 1e-20 s is "),
    ("spectra.read_record('x.csv', format='automatic')", "format must be one of 'auto'"),
    ("spectra.read_record('x.csv', dt='0.01')", "dt must be a number of seconds, not '0.01'"),
])
def test_refused_with_the_reason(call, message):
    acc = np.ones(100, dtype=np.float32)
    with pytest.raises(ValueError) as refused:
        eval(call)
    assert str(refused.value).startswith(message), str(refused.value)


# ---- files that are not a record's text, and defects beyond the lines detection reads ----

def _program_text(samples, defect=None, at=0):
    """A record in the program's format of `samples` lines; `defect(line)` rewrites line `at`."""
    lines = ["time,H1,H2,UP"] + [f"{k / 100!r},{(k % 7) / 10},{(k % 5) / 10},{(k % 3) / 10}"
                                 for k in range(samples)]
    if defect:
        lines[at - 1] = defect(lines[at - 1])
    return ("\n".join(lines) + "\n").encode()


@pytest.mark.parametrize("name, content, line, message", [
    ("utf16.csv", _program_text(20).decode().encode("utf-16"), 0,
     "looks like UTF-16 text, which no record format is written in: save it as UTF-8 or ASCII"),
    ("random.bin", bytes([0x13, 0x9C, 0x00, 0xFE]) * 100, 1,
     "not text: a byte 0x13 at column 1 (a binary or damaged file?)"),
    ("long.txt", b"time,a\n" + b"7" * (3 << 20), 2, "a line longer than 1048576 bytes"),
    ("blank.csv", _program_text(900, lambda text: ",".join([text.split(",")[0], ""] +
                                                           text.split(",")[2:]), 800), 800,
     "a value left blank, in a file taken for this program's record format by its first lines"),
    ("fifth.csv", _program_text(900, lambda text: text + ",1.5", 800), 800,
     "5 values where this format's lines hold four"),
])
def test_read_record_names_what_a_file_is_and_holds_it_to_its_format(tmp_path, name, content,
                                                                     line, message):
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(spectra.RecordError) as caught:
        spectra.read_record(path)
    assert (caught.value.file, caught.value.line) == (str(path), line)
    assert caught.value.message.startswith(message), caught.value.message
    if name.endswith(".csv") and line > 0:  # named as the program's format: its lenient rules
        record = spectra.read_record(path, format="program")
        assert record.samples == 900


# ---- fork while another thread reads ----

@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="under the address sanitizer's runtime a child forked from a threaded "
                           "process may hang in the runtime itself")
def test_a_fork_while_another_thread_reads_a_record_leaves_the_child_able_to_read(tmp_path):
    from conftest import write_program_record
    write_program_record(tmp_path / "rec.csv", ground_motion(components=3, samples=4000, seed=3))
    done = child(f"""
        import os, threading, time, spectra
        path = {str(tmp_path / "rec.csv")!r}
        stop = False
        def reading():
            while not stop:
                spectra.read_record(path)
        thread = threading.Thread(target=reading)
        thread.start()
        hung = 0
        for _ in range(20):
            time.sleep(0.05)
            pid = os.fork()
            if pid == 0:
                spectra.read_record(path)
                os._exit(0)
            for _ in range(600):  # up to 30 s
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    break
                time.sleep(0.05)
            else:
                hung += 1
                os.kill(pid, 9)
                os.waitpid(pid, 0)
        stop = True
        thread.join()
        print("hung", hung)
    """, timeout=900)
    assert done.stdout.strip() == "hung 0", done.stderr[-2000:]
