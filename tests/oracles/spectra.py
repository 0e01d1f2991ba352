#!/usr/bin/python3
"""ComputeFFT and the spectrum components against numpy, on the seeded inputs
that the runner dumps with our outputs
(tests/components/values/FloatArraysRunner.cpp, "spectra"):

  ComputeFFT, n = 2^0 ... 2^16, inputs uniform in [-1, 1]:
    n x our forward transform within 1e-9 x n of numpy.fft.fft
    our inverse transform within 1e-9 x n of n x numpy.fft.ifft
    forward then inverse within 1e-7 of the input
  the components (float32 in and out):
    FFT / IFFT: the largest power-of-two prefix d of the inputs padded to the
      longer one, numpy.fft.fft / d (or n x ifft) narrowed to float32, within
      1e-6 x the largest absolute output; the elements past d the padded
      inputs, exactly; nothing for two empty inputs
    magnitude and phase: numpy.hypot and numpy.arctan2 in float32, within 2 ulp
    back: magnitude x cos and x sin (the cosine and sine rounded to float32),
      within 2 ulp

Usage: spectra.py --runner PATH
Prints the mismatches and exits 1 when there is any.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from float_arrays import read_records, within_ulps  # noqa: E402

F32 = np.float32


def check_compute_fft(folder):
    problems = []
    for power in range(17):
        n = 1 << power
        data = np.fromfile(os.path.join(folder, "fft_%d.f64" % n), dtype="<f8").reshape(8, n)
        re, im, forward_re, forward_im, inverse_re, inverse_im, back_re, back_im = data
        x = re + 1j * im
        forward = n * (forward_re + 1j * forward_im)
        inverse = inverse_re + 1j * inverse_im
        back = back_re + 1j * back_im
        checks = [
            ("forward", np.max(np.abs(forward - np.fft.fft(x))), 1e-9 * n),
            ("inverse", np.max(np.abs(inverse - n * np.fft.ifft(x))), 1e-9 * n),
            ("round trip", np.max(np.abs(back - x)), 1e-7),
        ]
        for name, error, bound in checks:
            if not error <= bound:
                problems.append("ComputeFFT %s n=%d: error %.3g above %.3g" % (name, n, error, bound))
    return problems


def padded(first, second):
    length = max(len(first), len(second))
    a = np.zeros(length, F32)
    b = np.zeros(length, F32)
    a[:len(first)] = first
    b[:len(second)] = second
    return a, b


def check_transform(kind, a, b, ours):
    where = "%s of %d and %d elements" % (["FFT", "IFFT"][kind], len(a), len(b))
    re, im = padded(a, b)
    d = 1 << (len(re).bit_length() - 1) if len(re) else 0
    if d == 0:
        return [] if all(len(x) == 0 for x in ours) else [where + ": results from empty inputs"]
    x = re[:d].astype(np.float64) + 1j * im[:d].astype(np.float64)
    model = np.fft.fft(x) / d if kind == 0 else d * np.fft.ifft(x)
    problems = []
    for name, result, exact, head in (("real", ours[0], re, model.real), ("imaginary", ours[1], im, model.imag)):
        if len(result) != len(re):
            problems.append("%s: %s length %d, not %d" % (where, name, len(result), len(re)))
            continue
        narrowed = head.astype(F32)
        bound = 1e-6 * max(np.max(np.abs(narrowed)), np.max(np.abs(result[:d])))
        if not np.max(np.abs(result[:d].astype(np.float64) - narrowed)) <= bound:
            problems.append("%s: %s part beyond %.3g" % (where, name, bound))
        if not np.array_equal(result[d:], exact[d:]):
            problems.append("%s: %s elements past %d changed" % (where, name, d))
    return problems


def check_conversion(kind, a, b, ours):
    where = "%s of %d and %d elements" % (["to magnitude and phase", "from magnitude and phase"][kind - 2],
                                          len(a), len(b))
    first, second = padded(a, b)
    if kind == 2:
        model = (np.hypot(first, second), np.arctan2(second, first))
    else:
        cosine = np.cos(second.astype(np.float64)).astype(F32)
        sine = np.sin(second.astype(np.float64)).astype(F32)
        model = (first * cosine, first * sine)
    problems = []
    for name, result, expected in (("first", ours[0], model[0]), ("second", ours[1], model[1])):
        if not within_ulps(result, expected, 2):
            problems.append("%s: %s result beyond 2 ulp" % (where, name))
    return problems


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    args = parser.parse_args(argv[1:])
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([args.runner, "spectra", folder], check=True)
        problems += check_compute_fft(folder)
        records = read_records(os.path.join(folder, "components.rec"))
    with np.errstate(all="ignore"):
        for kind, _, (a, b), _, ours in records:
            if kind < 2:
                problems += check_transform(kind, a, b, ours)
            else:
                problems += check_conversion(kind, a, b, ours)
    for problem in problems[:40]:
        print(problem)
    print("17 transform lengths, %d component records, %d mismatches" % (len(records), len(problems)))
    return 1 if problems or not records else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
