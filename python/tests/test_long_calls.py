"""Every long call runs alike, whatever it computes and in either numerics: Ctrl-C ends it with
KeyboardInterrupt within a block and leaves the interpreter usable, RotD's per-angle peaks stay
bounded in double precision as in the program's numbers, and a failed allocation in any thread
comes back as MemoryError, never ending the process. Each case runs in a child interpreter of
its own (a real signal, a peak of its memory, a limit of its address space)."""

import os
import subprocess
import sys
import textwrap

import pytest

import spectra

# Each call would take a minute or more to its end on every core of today's machines, on 16 MB
# of samples. (RotD of many angles hears the signal later: a block holds one period per thread
# at least, and one period of 2 000 000 samples at 4096 angles takes a thread seconds.)
LONG_CALLS = {
    "program spectra": "spectra.response_spectra(acc32, 0.01, periods=np.linspace(0.01, 20, 50000))",
    "double spectra": "spectra.response_spectra(acc, 0.01, periods=np.linspace(0.01, 20, 500000), "
                      "numerics='double')",
    "program rotd": "spectra.rotd(acc32, acc32[::-1].copy(), 0.01, "
                    "periods=np.linspace(0.01, 20, 20000))",
    "double rotd": "spectra.rotd(acc, acc[::-1].copy(), 0.01, periods=np.linspace(0.01, 20, 20000), "
                   "numerics='double')",
    "fourier_spectrum": "spectra.fourier_spectrum(acc, 0.01, frequencies=np.geomspace(0.1, 50, 50000))",
    # Linear in the samples, so never long: called again and again until the signal comes.
    "intensity_measures": "spectra.intensity_measures(np.tile(acc, (8, 1)), 0.01, unit='g')",
}

# The seconds from the signal to KeyboardInterrupt allowed here: blocks end within a fraction of
# a second (python/bench/bench_interrupts.py measures it), but the machine may be shared and the
# sanitizers slow every block several times; the calls themselves take far longer.
INTERRUPT_ALLOWANCE = 10.0


# The address sanitizer's runtime keeps freed memory aside for a while and reserves address space
# of its own, so that neither peaks of memory nor address-space limits say anything under it.
not_under_the_sanitizer = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the address sanitizer's runtime holds memory and address space of its own")


def run_child(code, timeout=600):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout)


def interrupted_call(name):
    """Runs LONG_CALLS[name] in a child sent SIGINT by another of its threads after 1 s; the
    child's lines: "interrupted after SECONDS" (from the signal to KeyboardInterrupt), then
    "usable SHAPE" of a small call made afterwards."""
    return run_child(f"""
        import os, signal, threading, time
        import numpy as np, spectra
        acc = np.sin(np.arange(2_000_000) * 0.01)
        acc32 = acc.astype(np.float32)
        sent = []
        def interrupt():
            time.sleep(1.0)
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt).start()
        try:
            while True:
                {LONG_CALLS[name]}
        except KeyboardInterrupt:
            print("interrupted after", time.monotonic() - sent[0])
        small = spectra.response_spectra(acc32[:1000], 0.01)
        print("usable", small.psa.shape)
    """)


@pytest.mark.parametrize("name", LONG_CALLS)
def test_ctrl_c_ends_every_long_call_with_keyboard_interrupt(name):
    done = interrupted_call(name)
    lines = done.stdout.splitlines()
    assert len(lines) == 2 and lines[0].startswith("interrupted after"), done.stderr[-2000:]
    assert float(lines[0].split()[-1]) < INTERRUPT_ALLOWANCE, lines
    assert lines[1] == "usable (1, 1, 500)"


def peak_kilobytes(numerics):
    done = run_child(f"""
        import resource, numpy as np, spectra
        acc = np.sin(np.arange(200) * 0.3)
        r = spectra.rotd(acc, acc[::-1].copy(), 0.01, periods=np.linspace(0.01, 2, 200_000),
                         numerics={numerics!r})
        print(r.psa.shape, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    """)
    shape, _, peak = done.stdout.strip().rpartition(" ")
    assert shape == "(2, 200000)", done.stderr[-2000:]
    return int(peak)


@not_under_the_sanitizer
def test_double_rotd_of_many_periods_holds_no_more_than_the_programs():
    # Per-angle peaks of 200 000 periods x 180 angles would take 288 MB in double precision:
    # in blocks, both numerics hold 64 MB of them at most.
    assert peak_kilobytes("double") <= 1.1 * peak_kilobytes("program")


@not_under_the_sanitizer
@pytest.mark.parametrize("call", [
    "spectra.fourier_spectrum(acc, 0.01)",
    "spectra.fourier_spectrum(acc, 0.01, smoothing=None)",
    "spectra.intensity_measures(acc, 0.01)",
])
def test_a_failed_allocation_in_a_worker_raises_memory_error(call):
    # Room for the samples' float64 copy, the stack of every thread that will run (as many as
    # the processors this process may use) and a little more, but not for one thread's scratch
    # memory (16 to 32 MB for a component of 2^21 samples): every thread's first allocation fails,
    # the workers' with the caller's, on a machine of any size and under any load.
    done = run_child(f"""
        import os, resource, numpy as np, spectra
        acc = np.sin(np.arange(16 * 2**21, dtype=np.float32) * 0.01).reshape(16, 2**21)
        stack = resource.getrlimit(resource.RLIMIT_STACK)[0]
        stack = 8 * 2**20 if stack == resource.RLIM_INFINITY or stack > 2**30 else stack
        size = int(open("/proc/self/status").read().split("VmSize:")[1].split()[0]) * 1024
        threads = min(16, len(os.sched_getaffinity(0)))
        room = size + acc.size * 8 + threads * (stack + 2**20) + 4 * 2**20
        resource.setrlimit(resource.RLIMIT_AS, (room, resource.RLIM_INFINITY))
        try:
            {call}
            print("done")
        except MemoryError:
            print("MemoryError")
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        print({call}.__class__.__name__)
    """)
    assert done.stdout.split() == ["MemoryError", type_name(call)], done.stderr[-2000:]


def type_name(call):
    return "FourierSpectrum" if "fourier" in call else "IntensityMeasures"
