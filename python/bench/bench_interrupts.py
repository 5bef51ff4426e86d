"""Measures what the module's long calls do on Ctrl-C and RotD's memory, with the cases of
python/tests/test_long_calls.py: for each long call, the seconds from SIGINT to
KeyboardInterrupt; and the peak resident memory of RotD over 200 000 periods in the program's
numbers and in double precision. One run's figures compare with each other (a shared machine).

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_interrupts.py
"""

import importlib.util
import pathlib

path = pathlib.Path(__file__).resolve().parents[1] / "tests" / "test_long_calls.py"
spec = importlib.util.spec_from_file_location("test_long_calls", path)
cases = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cases)

for name in cases.LONG_CALLS:
    lines = cases.interrupted_call(name).stdout.splitlines()
    print(f"{name:20s} {lines[0] if lines else 'no answer'}", flush=True)
for numerics in ("program", "double"):
    print(f"RotD of 200000 periods, numerics={numerics}: peak "
          f"{cases.peak_kilobytes(numerics) / 1024:.0f} MB", flush=True)
