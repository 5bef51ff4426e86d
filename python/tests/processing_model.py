"""The processing of a raw record written with numpy and scipy from the method, step by step:
the model the module's process is held against, and the script the benchmark times it against."""

import numpy as np
from scipy import signal


def exact_integrals(acc, dt):
    """Velocity and displacement from rest of the acceleration that runs linearly between its
    samples, along the last axis."""
    a0, a1 = acc[..., :-1], acc[..., 1:]
    dv = (a0 + a1) * dt / 2
    vel = np.concatenate([np.zeros(acc.shape[:-1] + (1,)), np.cumsum(dv, axis=-1)], axis=-1)
    du = vel[..., :-1] * dt + (2 * a0 + a1) * dt * dt / 6
    disp = np.concatenate([np.zeros(acc.shape[:-1] + (1,)), np.cumsum(du, axis=-1)], axis=-1)
    return vel, disp


def process(acc, dt, highpass, lowpass, order=4, causal=False, taper=0.05, baseline=False):
    """Mean, least-squares line, cosine taper, zero pads of ceil(1.5*order/highpass/dt) samples,
    Butterworth high-pass and low-pass (forward, then backward unless causal), exact integrals,
    and the t^2 ... t^6 baseline fitted to the displacement by least squares."""
    acc = np.asarray(acc, dtype=np.float64)
    n = acc.shape[-1]
    t = np.arange(n) * dt
    a = acc - acc.mean(axis=-1, keepdims=True)
    line = np.polynomial.polynomial.polyfit(t, a.reshape(-1, n).T, 1)
    a = a - (line[0][:, None] + line[1][:, None] * t).reshape(a.shape)
    m = int(round(taper * n))
    w = 0.5 * (1 - np.cos(np.pi * np.arange(m) / m)) if m else np.zeros(0)
    a[..., :m] *= w
    a[..., n - m:] *= w[::-1]
    pad = int(np.ceil(1.5 * order / highpass / dt * (1 - 1e-6)))
    a = np.concatenate([np.zeros(a.shape[:-1] + (pad,)), a, np.zeros(a.shape[:-1] + (pad,))], axis=-1)
    sos = np.vstack([signal.butter(order, highpass, "highpass", fs=1 / dt, output="sos"),
                     signal.butter(order, lowpass, "lowpass", fs=1 / dt, output="sos")])
    a = signal.sosfilt(sos, a, axis=-1)
    if not causal:
        a = signal.sosfilt(sos, a[..., ::-1], axis=-1)[..., ::-1]
    vel, disp = exact_integrals(a, dt)
    if baseline:
        length = a.shape[-1]
        x = np.arange(length) / (length - 1)
        basis = np.stack([x ** p for p in range(2, 7)], axis=-1)
        c, *_ = np.linalg.lstsq(basis, disp.reshape(-1, length).T, rcond=None)
        duration = (length - 1) * dt
        c = c / np.array([duration ** p for p in range(2, 7)])[:, None]
        tt = np.arange(length) * dt
        curvature = sum(p * (p - 1) * c[p - 2][:, None] * tt ** (p - 2) for p in range(2, 7))
        a = a - curvature.reshape(a.shape)
        vel, disp = exact_integrals(a, dt)
    return a, vel, disp
