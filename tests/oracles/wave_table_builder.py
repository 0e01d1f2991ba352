#!/usr/bin/python3
"""The wave-table maker and the wave-table builder against numpy and scipy, on
the tables and levels the runner dumps
(tests/components/values/WaveTablesRunner.cpp):

  wave tables: N the largest power of two not above min(samples, 16384); the
    spectrum fft(x[:N]) / N; level j keeps bins first ... k and N - k ... N - 1
    (first 0 when the constant part is kept, else 1; k the limit clamped to
    0 ... N / 2, or j without a limit list) and equals N * ifft of that,
    within 1e-5
  spectral mip-maps: each wave zero-padded to N (the smallest power of two
    not below the wave length), bins V ... W - 1 of fft / N cleared, N * ifft,
    the first o values kept, within 1e-5
  filtered mip-maps: scipy.signal.lfilter([a], [1, a - 1]) applied
    2 x stages times over each whole level (the state carried from wave to
    wave), a = 1 - exp(-6.28318 fc / 44100), within 1e-6

The level count and the band edges follow single-precision steps with the C
library's log10f and powf (called through ctypes): the builder specifies
them so, and the truncations depend on their last bit.

Usage: wave_table_builder.py --runner PATH
Prints the mismatches and exits 1 when there is any.
"""
import argparse
import ctypes
import ctypes.util
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.signal import lfilter

F32 = np.float32
LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
LIBM.log10f.restype = ctypes.c_float
LIBM.log10f.argtypes = [ctypes.c_float]
LIBM.powf.restype = ctypes.c_float
LIBM.powf.argtypes = [ctypes.c_float, ctypes.c_float]


def log10f(x):
    return F32(LIBM.log10f(float(x)))


def powf(x, y):
    return F32(LIBM.powf(float(x), float(y)))


def trunc_int(x):
    x = float(x)
    if not (-2147483649.0 < x < 2147483648.0):
        return -2147483648
    return int(x)


def read(folder, name, suffix):
    return np.fromfile(os.path.join(folder, name + suffix), dtype="<f4")


def check_table(folder, name, keep, limits):
    wave = read(folder, name, ".in")
    ours = read(folder, name, ".out")
    n = 1 << (min(len(wave), 16384).bit_length() - 1)
    if limits is None:
        limits = list(range(n // 2))
    else:
        limits = [min(max(k, 0), n // 2) for k in limits]
    if len(ours) != len(limits) * n:
        return ["%s: %d floats, not %d levels of %d" % (name, len(ours), len(limits), n)]
    spectrum = np.fft.fft(wave[:n].astype(np.float64)) / n
    problems = []
    first = 0 if keep else 1
    for j, k in enumerate(limits):
        kept = np.zeros(n, complex)
        kept[first:k + 1] = spectrum[first:k + 1]
        if k > 0:
            kept[n - k:] = spectrum[n - k:]
        model = (n * np.fft.ifft(kept)).real
        error = np.max(np.abs(ours[j * n:(j + 1) * n] - model))
        if not error <= 1e-5:
            problems.append("%s level %d (limit %d): error %.3g" % (name, j, k, error))
    return problems


def level_count(length, per_octave):
    per_wave = F32(44100) / F32(length)
    octaves = log10f(F32(22050) / per_wave) / log10f(F32(2))
    return trunc_int(F32(octaves * F32(per_octave)))


def cleared_band(level, ratio, length):
    exponent = F32(F32(level) * ratio + F32(1))
    kept = F32((F32(1) - F32(1) / powf(2, exponent)) * F32(length))
    end = trunc_int(kept) - 1
    first = int((length - end + 1) / 2)
    return first, end


def check_mipmap(folder, name, length, cutoff, per_octave, stages, spectral, levels, waves):
    source = read(folder, name, ".in")
    ours = read(folder, name, ".out")
    expected_levels = max(level_count(length, per_octave), 0)
    if (levels, waves) != (expected_levels, len(source) // length):
        return ["%s: %d levels of %d waves, not %d of %d" % (name, levels, waves, expected_levels,
                                                              len(source) // length)]
    size = waves * length
    if len(ours) != levels * size:
        return ["%s: %d floats, not %d" % (name, len(ours), levels * size)]
    ratio = F32(1) / F32(per_octave)
    problems = []
    for j in range(levels):
        level = ours[j * size:(j + 1) * size]
        if spectral:
            n = 2 ** math.ceil(math.log10(length) / math.log10(2))
            first, end = cleared_band(j, ratio, length)
            model = np.empty(size)
            for i in range(waves):
                padded = np.zeros(n)
                padded[:length] = source[i * length:(i + 1) * length]
                spectrum = np.fft.fft(padded) / n
                if first < end:
                    spectrum[first:end] = 0
                model[i * length:(i + 1) * length] = (n * np.fft.ifft(spectrum)).real[:length]
            bound = 1e-5
        else:
            fc = F32(F32(cutoff) / powf(2, F32(F32(j) * ratio)))
            a = 1.0 - math.exp(-6.28318 * float(fc) / 44100.0)
            model = source[:size].astype(np.float64)
            for _ in range(2 * stages):
                model = lfilter([a], [1.0, a - 1.0], model)
            bound = 1e-6
        error = np.max(np.abs(level - model)) if size else 0.0
        if not error <= bound:
            problems.append("%s level %d: error %.3g above %.3g" % (name, j, error, bound))
    return problems


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    args = parser.parse_args(argv[1:])
    problems = []
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([args.runner, folder], check=True)
        with open(os.path.join(folder, "cases.txt")) as cases:
            for line in cases:
                fields = line.split()
                if fields[0] == "table":
                    limits = None if fields[3] == "-" else [int(x) for x in fields[3].split(",")]
                    problems += check_table(folder, fields[1], fields[2] == "1", limits)
                else:
                    name, length, cutoff, per_octave, stages, spectral, levels, waves = fields[1:]
                    problems += check_mipmap(folder, name, int(length), float(cutoff), float(per_octave),
                                             int(stages), spectral == "1", int(levels), int(waves))
                checked += 1
    for problem in problems:
        print(problem)
    print("%d cases, %d mismatches" % (checked, len(problems)))
    return 1 if problems or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
