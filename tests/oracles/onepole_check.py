#!/usr/bin/python3
"""Judges the output of the one-pole smoother s = s + (x - s) * 0.1; y = s.

Usage: onepole_check.py float|double INPUT OUTPUT
INPUT and OUTPUT hold raw little-endian float32 samples. With "float" the state
is float32 and every step rounds to float32; with "double" the state is float64
and the constant is float32(0.1) widened (literals are floats in the language),
the output the state rounded to float32. The output must equal that recurrence
bit for bit and lie within 1e-5 of scipy.signal.lfilter([0.1], [1, -0.9], x).
Exit status 0 when both hold.
"""

import sys

import numpy as np
from scipy.signal import lfilter


def recurrence(x, kind):
    if kind == "float":
        c = np.float32(0.1)
        s = np.float32(0.0)
        y = np.empty_like(x)
        for i, v in enumerate(x):
            s = np.float32(s + np.float32(np.float32(v - s) * c))
            y[i] = s
        return y
    c = np.float64(np.float32(0.1))
    s = 0.0
    y = np.empty(len(x), dtype=np.float64)
    for i, v in enumerate(x.astype(np.float64)):
        s = s + (v - s) * c
        y[i] = s
    return y.astype(np.float32)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("float", "double"):
        print(__doc__)
        return 2
    kind = sys.argv[1]
    x = np.fromfile(sys.argv[2], dtype="<f4")
    y = np.fromfile(sys.argv[3], dtype="<f4")
    if len(x) != len(y) or len(x) == 0:
        print(f"lengths differ or empty: {len(x)} in, {len(y)} out")
        return 1
    want = recurrence(x, kind)
    differing = np.nonzero(want.view(np.uint32) != y.view(np.uint32))[0]
    if len(differing) > 0:
        i = differing[0]
        print(f"{len(differing)} samples differ from the {kind} recurrence; first at {i}: {y[i]!r} instead of {want[i]!r}")
        return 1
    reference = lfilter([0.1], [1.0, -0.9], x.astype(np.float64))
    error = np.max(np.abs(y.astype(np.float64) - reference))
    if error > 1e-5:
        print(f"largest distance to lfilter {error:g} exceeds 1e-5")
        return 1
    print(f"{len(y)} samples: bit-identical to the {kind} recurrence, within {error:g} of lfilter")
    return 0


if __name__ == "__main__":
    sys.exit(main())
