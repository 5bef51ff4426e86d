#!/usr/bin/env python3
"""An independent model of the oscillator response, for the golden values of
tests/engine_resp_test.cpp.

It is written from the method (the coefficient list, the initial state, the sample loop and the
peak rule as documented in engine/oscillator_response.h), not from the C++ code: Python floats
are IEEE doubles, and f32() rounds a double to the nearest single-precision value (ties to even)
by packing it, so "every named quantity is a float, each right side is evaluated in double in
the written order and rounded once" is spelled out statement by statement below.

Nobody runs it at test time. To check the test's tables, run it and compare its output with
the constants in tests/engine_resp_test.cpp (names and layout match):

    python3 tests/models/resp_model.py

It needs nothing beyond the Python standard library. The exponential, sine, cosine and square
root are the C library's, as in the program.
"""

import math
import struct


def f32(x):
    """x rounded once to single precision (an overflow becomes an infinity)."""
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:  # raised exactly when the rounded value would be infinite
        return math.copysign(math.inf, x)


def bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def from_bits(b):
    return struct.unpack('<f', struct.pack('<I', b))[0]


OMEGA_NUMERATOR = from_bits(0x40C90FDA)  # 6.283185 as a float
PERIOD_STEP = from_bits(0x3C23D70A)      # 0.01 as a float


def period(j):
    return f32(j * PERIOD_STEP)


def omega(t):
    return f32(OMEGA_NUMERATOR / t)


def coefficients(h, w, dt):
    c = {}
    c['w2'] = w2 = f32(w * w)
    c['hw'] = hw = f32(h * w)
    r = f32(math.sqrt(1.0 - h * h))
    c['wd'] = wd = f32(r * w)
    c['wdt'] = wdt = f32(wd * dt)
    c['e'] = e = f32(math.exp(-(hw * dt)))
    c['cwdt'] = cwdt = f32(math.cos(wdt))
    c['swdt'] = swdt = f32(math.sin(wdt))
    c['a11'] = f32((hw * swdt / wd + cwdt) * e)
    c['a12'] = f32(e * swdt / wd)
    c['a21'] = f32(-(e * w2 * swdt / wd))
    c['a22'] = f32((cwdt - hw * swdt / wd) * e)
    c['ss'] = ss = f32(-(hw * swdt) - wd * cwdt)
    c['cc'] = cc = f32(-(hw * cwdt) + wd * swdt)
    c['s1'] = s1 = f32((e * ss + wd) / w2)
    c['c1'] = c1 = f32((e * cc + hw) / w2)
    c['s2'] = s2 = f32((e * dt * ss + hw * s1 + wd * c1) / w2)
    c['c2'] = c2 = f32((e * dt * cc + hw * c1 - wd * s1) / w2)
    c['s3'] = s3 = f32(dt * s1 - s2)
    c['c3'] = c3 = f32(dt * c1 - c2)
    c['b11'] = f32(-(s2 / wdt))
    c['b12'] = f32(-(s3 / wdt))
    c['b21'] = f32((hw * s2 - wd * c2) / wdt)
    c['b22'] = f32((hw * s3 - wd * c3) / wdt)
    return c


def update_peak(peak, value):
    magnitude = abs(value)
    # A comparison with not-a-number is never >=, so a not-a-number replaces the peak.
    return peak if peak >= magnitude else magnitude


def response(h, w, dt, ddy):
    """Histories (acc, vel, dis) of samples 1 ... nn and the peaks (sa, sv, sd)."""
    c = coefficients(h, w, dt)
    a11, a12, a21, a22 = c['a11'], c['a12'], c['a21'], c['a22']
    b11, b12, b21, b22 = c['b11'], c['b12'], c['b21'], c['b22']
    hw, w2 = c['hw'], c['w2']
    acc = [f32((h + h) * w * ddy[0] * dt)]
    vel = [f32(-(ddy[0] * dt))]
    dis = [0.0]
    dx, x = vel[0], 0.0
    sa = sv = sd = 0.0
    for m in range(2, len(ddy) + 1):
        dxf, xf = dx, x
        ddym, ddyf = ddy[m - 1], ddy[m - 2]
        x = f32(a12 * dxf + a11 * xf + b12 * ddym + b11 * ddyf)
        dx = f32(a22 * dxf + a21 * xf + b22 * ddym + b21 * ddyf)
        ddx = f32(-((hw + hw) * dx) - w2 * x)
        acc.append(ddx)
        vel.append(dx)
        dis.append(x)
        sa = update_peak(sa, ddx)
        sv = update_peak(sv, dx)
        sd = update_peak(sd, x)
    return acc, vel, dis, (sa, sv, sd)


def varied_record(n):
    """The test's record: a linear congruential sequence mapped to multiples of 1/256."""
    state, ddy = 12345, []
    for _ in range(n):
        state = (state * 1103515245 + 12345) % (1 << 31)
        ddy.append(f32(float((state >> 8) % 2001 - 1000) / 256.0))
    return ddy


def fingerprint(values, h=0xCBF29CE484222325):
    """FNV-1a (64 bit) over the little-endian bit patterns of the floats, in order."""
    for v in values:
        b = bits(v)
        for i in range(4):
            h ^= (b >> (8 * i)) & 0xFF
            h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def hexes(values):
    return ', '.join('0x%08X' % bits(v) for v in values)


COEFFICIENT_NAMES = ['a11', 'a12', 'a21', 'a22', 'b11', 'b12', 'b21', 'b22']
INTERMEDIATE_NAMES = ['w2', 'hw', 'wd', 'wdt', 'e', 'cwdt', 'swdt', 'ss', 'cc', 's1', 'c1', 's2',
                      'c2', 's3', 'c3']


def main():
    h, w, dt = f32(0.05), OMEGA_NUMERATOR, f32(0.01)
    c = coefficients(h, w, dt)
    print('Worked example, h = 0.05, w = 6.283185, dt = 0.01')
    for name in COEFFICIENT_NAMES:
        print('  %-4s %.6g 0x%08X' % (name, c[name], bits(c[name])))
    print('  intermediates (%s):' % ', '.join(INTERMEDIATE_NAMES))
    print('   ', hexes(c[n] for n in INTERMEDIATE_NAMES))
    for name, ddy in (('PulseAtSample2', [0.0, 1.0, 0.0, 0.0, 0.0]),
                      ('PulseAtSample1', [1.0, 0.0, 0.0, 0.0, 0.0])):
        acc, vel, dis, peaks = response(h, w, dt, ddy)
        print(' ', name)
        for k in range(5):
            print('    sample %d: %.6g %.6g %.6g  %s' % (k + 1, acc[k], vel[k], dis[k],
                                                        hexes((acc[k], vel[k], dis[k]))))
        print('    peaks: %.6g %.6g %.6g  %s' % (peaks + (hexes(peaks),)))

    print('Varied record (600 samples): coefficients, peaks, last acc/vel/dis')
    ddy = varied_record(600)
    for h, w, dt in ((0.05, OMEGA_NUMERATOR, 0.01), (0.02, from_bits(0x441D1463), 0.005),
                     (0.1, from_bits(0x3FA0D97B), 0.02), (0.0, from_bits(0x41AD5449), 0.01),
                     (0.3, from_bits(0x42B38503), 0.0125), (0.7, 3.0, 0.05)):
        h, dt = f32(h), f32(dt)
        c = coefficients(h, w, dt)
        acc, vel, dis, peaks = response(h, w, dt, ddy)
        print('  h = %g, w = 0x%08X, dt = %g' % (h, bits(w), dt))
        print('    coefficients:', hexes(c[n] for n in COEFFICIENT_NAMES))
        print('    peaks:       ', hexes(peaks))
        print('    last:        ', hexes((acc[-1], vel[-1], dis[-1])))

    print('Coefficients over the period grid (fingerprints)')
    for h, dt in ((0.05, 0.01), (0.02, 0.005), (0.2, 0.02)):
        h, dt = f32(h), f32(dt)
        fp = 0xCBF29CE484222325
        for j in range(1, 501):
            c = coefficients(h, omega(period(j)), dt)
            fp = fingerprint([c[n] for n in COEFFICIENT_NAMES], fp)
        print('  h = %g, dt = %g: 0x%016X' % (h, dt, fp))

    print('Peaks over the period grid, varied record of 300 samples, h = 0.05, dt = 0.01')
    ddy = varied_record(300)
    fp = 0xCBF29CE484222325
    for j in range(1, 501):
        fp = fingerprint(response(f32(0.05), omega(period(j)), f32(0.01), ddy)[3], fp)
    print('  0x%016X' % fp)


if __name__ == '__main__':
    main()
