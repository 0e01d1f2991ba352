#!/usr/bin/env python3
"""Independent check of the band-limited wave-table cache files.

usage: wavetables.py DIR

Recomputes the sawtooth and triangle tables with numpy, in the precision of
each file, and compares them with the four tk_1024x2048_*.dat files in DIR.
"""
import math
import os
import sys

import numpy as np

LEVELS = 1024
SAMPLES = 2048
PERIOD = 65536
FILES = {
    ("saw", np.float32): "tk_1024x2048_f_saw.dat",
    ("saw", np.float64): "tk_1024x2048_d_saw.dat",
    ("tri", np.float32): "tk_1024x2048_f_tri.dat",
    ("tri", np.float64): "tk_1024x2048_d_tri.dat",
}
TOLERANCE = {np.float32: 1e-6, np.float64: 1e-12}
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def sine(dtype):
    step = 2.0 * math.pi / PERIOD
    index = np.arange(2 * PERIOD, dtype=np.float64)
    return np.sin(index * step).astype(dtype)


def add_level(table, to, frm, harmonic, c, sin):
    s = np.arange(SAMPLES, dtype=np.int64)
    table[to] = table[frm] + c * sin[(32 * harmonic * s) % PERIOD]


def saw(dtype):
    sin = sine(dtype)
    table = np.zeros((LEVELS, SAMPLES), dtype=dtype)
    for k in range(1, LEVELS):
        c = dtype(1.0 / dtype(k))
        add_level(table, k, k - 1, k, c, sin)
    peak = np.max(np.abs(table))
    table[1:] *= dtype(1) / peak
    return table


def triangle(dtype):
    sin = sine(dtype)
    table = np.zeros((LEVELS, SAMPLES), dtype=dtype)
    positive = True
    for h in range(1, LEVELS, 2):
        product = h * h if positive else h * -h
        c = dtype(1.0 / dtype(product))
        add_level(table, h, h - 1, h, c, sin)
        if h + 1 < LEVELS:
            table[h + 1] = table[h]
        positive = not positive
    peak = np.max(np.abs(table))
    table[1:] *= dtype(1) / peak
    return table


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]

    for dtype in (np.float32, np.float64):
        sin = sine(dtype)
        check(sin[0] == 0.0, "sine[0] is not 0")
        check(abs(sin[16384] - 1.0) < 1e-7, "sine[16384] is not 1")
        check(abs(sin[65536]) < 1e-6, "sine[65536] is not 0")

    for (kind, dtype), name in FILES.items():
        path = os.path.join(folder, name)
        expected_size = LEVELS * SAMPLES * np.dtype(dtype).itemsize
        size = os.path.getsize(path)
        check(size == expected_size, "%s has %d bytes, not %d" % (name, size, expected_size))
        if size != expected_size:
            continue
        stored = np.fromfile(path, dtype=np.dtype(dtype).newbyteorder("<")).reshape(LEVELS, SAMPLES)
        computed = saw(dtype) if kind == "saw" else triangle(dtype)
        difference = float(np.max(np.abs(stored.astype(np.float64) - computed.astype(np.float64))))
        check(difference <= TOLERANCE[dtype], "%s differs by %g" % (name, difference))
        check(np.all(stored[0] == 0) and np.all(stored[:, 0] == 0), "%s: level 0 or sample 0 not zero" % name)
        if kind == "saw":
            check(abs(stored[1023, 1] - 1.0) < 0.01, "%s: level 1023 sample 1 is %r" % (name, stored[1023, 1]))
            check(abs(stored[1023, 2047] + 1.0) < 0.01, "%s: level 1023 sample 2047 is %r" % (name, stored[1023, 2047]))
        else:
            for m in range(1, 512):
                if stored[2 * m].tobytes() != stored[2 * m - 1].tobytes():
                    check(False, "%s: level %d differs from level %d" % (name, 2 * m, 2 * m - 1))
                    break
            check(abs(stored[1023, 512] - 1.0) < 1e-6, "%s: level 1023 sample 512 is %r" % (name, stored[1023, 512]))

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("wave tables ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
