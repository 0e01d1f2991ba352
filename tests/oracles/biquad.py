#!/usr/bin/python3
"""The biquad curves against scipy.signal.freqz, for the 20 seeded stable
biquads (both spacings) that the runner dumps with our curves
(tests/components/values/FloatArraysRunner.cpp, "biquad"):

  frequencies  point i of n: lowest + i (highest - lowest) / n, or
               10^(log10 lowest + i (log10 highest - log10 lowest) / n)
  magnitude    |H|^2 at w = f 2 pi / rate, within 1e-5 relative
  decibels     10 log10 |H|^2, within 1e-4
  phase        arctan2(Re H, -Im H), within 1e-5 (across the branch cut
               at +-pi, the nearer of the two)

Usage: biquad.py --runner PATH
Prints the mismatches and exits 1 when there is any.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.signal import freqz

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from float_arrays import read_records  # noqa: E402


def frequencies(lowest, highest, points, logarithmic):
    i = np.arange(points, dtype=np.float64)
    if logarithmic:
        step = (np.log10(highest) - np.log10(lowest)) / points
        return 10.0 ** (np.log10(lowest) + i * step)
    return lowest + i * ((highest - lowest) / points)


def check(record):
    _, (points, logarithmic), (coefficients, limits), _, (magnitude, decibels, phase) = record
    b = coefficients[:3].astype(np.float64)
    a = coefficients[3:].astype(np.float64)
    lowest, highest, rate = (float(x) for x in limits)
    omega = frequencies(lowest, highest, points, logarithmic) * 2 * np.pi / rate
    _, response = freqz(b, a, worN=omega)
    power = np.abs(response) ** 2
    angle = np.arctan2(response.real, -response.imag)
    where = "b=%s a=%s n=%d %s" % (b, a, points, "log" if logarithmic else "linear")
    problems = []
    if not (len(magnitude) == len(decibels) == len(phase) == points):
        return [where + ": lengths %d %d %d" % (len(magnitude), len(decibels), len(phase))]
    if not np.all(np.abs(magnitude - power) <= 1e-5 * power):
        problems.append(where + ": magnitude")
    if not np.all(np.abs(decibels - 10 * np.log10(power)) <= 1e-4):
        problems.append(where + ": decibels")
    difference = np.abs(phase - angle)
    if not np.all(np.minimum(difference, 2 * np.pi - difference) <= 1e-5):
        problems.append(where + ": phase")
    return problems


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    args = parser.parse_args(argv[1:])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "biquad.rec")
        subprocess.run([args.runner, "biquad", path], check=True)
        records = read_records(path)
    problems = []
    for record in records:
        problems += check(record)
    for problem in problems[:40]:
        print(problem)
    print("%d curves, %d mismatches" % (len(records), len(problems)))
    return 1 if problems or len(records) != 40 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
