#!/usr/bin/env python3
"""How far the engine's single precision strays from the exact solution of the same method in
double precision, by the period in steps of the record (T/dt), for formats/precision.h.

It runs the model of tests/models/resp_model.py twice on one varied record: once as the program
computes (every named quantity a float, each right side in double, rounded once) and once with
no rounding at all, and prints the relative difference of SA, SV and SD at 5 % damping. The
record is 2 * T/dt samples long (at least 2000), or `--length` times T/dt.

Nobody runs it at test time (a point of 20 000 samples takes seconds in Python):

    python3 tests/models/precision_limits.py 0.01 100,1000,2000,5000
    python3 tests/models/precision_limits.py 1e-5,1,100 0.001,0.01,1

Measured so (records of 2 and 8 periods, three seeds): below 5e-5 from 0.001 to 2000 steps per
period at steps from 1e-7 s to 100 s; 1.8e-4 (SV) at 4000, 5.7e-4 at 5000, 3.5e-4 at 10 000.
"""

import argparse
import math
import random
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import resp_model as model  # noqa: E402


def peaks(h, w, dt, ddy, exact):
    """The peaks (sa, sv, sd): as the program computes them, or with no rounding (exact)."""
    rounding = model.f32
    if exact:
        model.f32 = lambda x: x
    try:
        return model.response(h, w, dt, ddy)[3]
    finally:
        model.f32 = rounding


def relative_errors(period, dt, length, seed, h=0.05):
    rnd = random.Random(seed)
    n = int(max(2000, length * period / dt))
    ddy = [model.f32(rnd.uniform(-1, 1) * math.sin(math.pi * k / n)) for k in range(n)]
    w = model.omega(model.f32(period))
    single = peaks(model.f32(h), w, model.f32(dt), ddy, False)
    double = peaks(model.f32(h), w, model.f32(dt), ddy, True)
    return [abs(a - b) / abs(b) if b else abs(a) for a, b in zip(single, double)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('steps', help='steps dt in s, comma-separated')
    parser.add_argument('ratios', help='periods in steps T/dt, comma-separated')
    parser.add_argument('--length', type=float, default=2, help='record length in periods')
    parser.add_argument('--seed', type=int, default=1)
    args = parser.parse_args()
    for dt in (float(x) for x in args.steps.split(',')):
        for ratio in (float(x) for x in args.ratios.split(',')):
            errors = relative_errors(ratio * dt, dt, args.length, args.seed)
            print('dt=%g T/dt=%g T=%g  sa %.2e sv %.2e sd %.2e' % ((dt, ratio, ratio * dt) +
                                                                  tuple(errors)), flush=True)


if __name__ == '__main__':
    main()
