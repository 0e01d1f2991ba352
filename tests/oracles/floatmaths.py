#!/usr/bin/python3
"""The float scalar functions against double-precision references.

For each function the runner (tests/components/values/FloatsRunner.cpp)
answers through its component; the reference takes the same float32 input,
computes in double precision and rounds to float32. Each answer must lie
within 2 ulp of it, and the special values the components define must be
exact:

  410 .. 418   sin cos tan asin acos atan sinh cosh tanh; asin and acos
               outside [-1, 1] (NaN too) give 0
  log          log10 for x > 0, NaN for NaN, otherwise 0
  pow          base input 1 raised to the exponent input 0
  inv          -x, either zero giving +0
  invert       1/x, either zero giving the largest float
  pitch<rate>  440 * 2^((p - 57) / 12) / rate; the subtraction, division,
               product and quotient are float32 operations (exactly rounded,
               modelled in numpy float32), only 2^x comes from double

Inputs: 5,000 float32 values per function (pairs for pow) drawn from every
binade, with +-0, +-inf, NaN, subnormals and values near each function's
domain edges and overflow thresholds.

Usage: floatmaths.py [--runner PATH] [--seed N] [--count N]
Prints "OK", or the mismatches and exits 1.
"""
import argparse
import os
import random
import struct
import subprocess
import sys

import numpy as np

F32 = np.float32
FLT_MAX = float(np.finfo(np.float32).max)
RATES = (22050, 44100, 48000, 96000)


def bits(value):
    return struct.unpack("<I", struct.pack("<f", float(value)))[0]


def from_bits(word):
    return struct.unpack("<f", struct.pack("<I", word & 0xFFFFFFFF))[0]


def neighbours(value, count=3):
    """The value and the floats around it."""
    word = bits(value)
    out = []
    for step in range(-count, count + 1):
        candidate = word + step
        if 0 <= candidate <= 0xFFFFFFFF:
            out.append(from_bits(candidate))
    return out


def specials():
    values = [0.0, -0.0, float("inf"), float("-inf"), float("nan"), 1.0, -1.0, 0.5, -0.5, 2.0, FLT_MAX, -FLT_MAX]
    values += [from_bits(1), from_bits(0x80000001), from_bits(0x007FFFFF), from_bits(0x807FFFFF),
               from_bits(0x00800000), from_bits(0x80800000)]
    for edge in (1.0, -1.0, 0.0, np.pi / 2, -np.pi / 2, np.pi, 88.72, 89.4, -88.72, -89.4, 9.0, 1e-4, 57.0, 69.0):
        values += neighbours(float(F32(edge)))
    return values


def random_float(rng):
    kind = rng.random()
    if kind < 0.5:
        return from_bits(rng.getrandbits(32))
    if kind < 0.8:
        return rng.uniform(-10.0, 10.0)
    if kind < 0.9:
        return rng.uniform(-1.2, 1.2)
    return from_bits(rng.getrandbits(23) | (rng.getrandbits(1) << 31))


def inputs(rng, count):
    values = [float(F32(v)) for v in specials()]
    while len(values) < count:
        values.append(float(F32(random_float(rng))))
    return values[:count]


def pitches(rng, count):
    values = [float(F32(v)) for v in specials()] + [float(p) for p in range(-200, 300)]
    while len(values) < count:
        values.append(float(F32(rng.uniform(-400.0, 400.0) if rng.random() < 0.8 else random_float(rng))))
    return values[:count]


def rounded(value):
    with np.errstate(all="ignore"):
        return F32(value)


def unary_reference(name):
    """(reference, exact) for one input: exact marks the defined special values."""
    functions = {"410": np.sin, "411": np.cos, "412": np.tan, "413": np.arcsin, "414": np.arccos, "415": np.arctan,
                 "416": np.sinh, "417": np.cosh, "418": np.tanh}

    def reference(x):
        with np.errstate(all="ignore"):
            if name in ("413", "414") and not (-1.0 <= x <= 1.0):
                return F32(0.0), True
            if name == "log":
                if np.isnan(x):
                    return F32(x), True
                if not x > 0.0:
                    return F32(0.0), True
                return rounded(np.log10(np.float64(x))), False
            if name == "inv":
                return (F32(0.0) if x == 0.0 else -F32(x)), True
            if name == "invert":
                return (F32(FLT_MAX) if x == 0.0 else F32(1.0) / F32(x)), True
            return rounded(functions[name](np.float64(x))), False
    return reference


def pitch_reference(rate):
    def reference(p):
        with np.errstate(all="ignore"):
            octaves = (F32(p) - F32(57.0)) / F32(12.0)
            power = rounded(np.power(2.0, np.float64(octaves)))
            return (F32(440.0) * power) / F32(rate), p == 57.0
    return reference


def pow_reference(exponent, base):
    with np.errstate(all="ignore"):
        return rounded(np.power(np.float64(base), np.float64(exponent))), False


def ordered(value):
    word = bits(value)
    return word if word < 0x80000000 else 0x80000000 - word


def agrees(got, expected, exact):
    if np.isnan(expected) or np.isnan(got):
        return bool(np.isnan(expected) and np.isnan(got))
    if exact or np.isinf(expected) or expected == 0.0:
        return bits(got) == bits(expected) or (expected == 0.0 and got == 0.0 and not exact)
    return abs(ordered(got) - ordered(expected)) <= 2


def requests(rng, count):
    """(line, reference, exact)."""
    values = inputs(rng, count)
    for name in ("410", "411", "412", "413", "414", "415", "416", "417", "418", "log", "inv", "invert"):
        reference = unary_reference(name)
        for x in values:
            expected, exact = reference(x)
            yield "%s %08X" % (name, bits(x)), expected, exact
    bases = inputs(random.Random(rng.random()), count)
    shuffled = list(values)
    rng.shuffle(shuffled)
    for exponent, base in zip(shuffled, bases):
        expected, exact = pow_reference(exponent, base)
        yield "pow %08X %08X" % (bits(exponent), bits(base)), expected, exact
    for rate in RATES:
        reference = pitch_reference(rate)
        for p in pitches(rng, count):
            expected, exact = reference(p)
            yield "pitch%d %08X" % (rate, bits(p)), expected, exact


def main():
    parser = argparse.ArgumentParser()
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--runner",
                        default=os.path.join(root, "build", "asan", "tests", "components", "values", "values_floats_runner"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=5000)
    args = parser.parse_args()
    cases = list(requests(random.Random(args.seed), args.count))
    run = subprocess.run([args.runner], input="".join(line + "\n" for line, _, _ in cases), capture_output=True,
                         text=True, check=False)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        print("runner failed with exit code %d" % run.returncode)
        return 1
    answers = run.stdout.splitlines()
    mismatches = 0
    for index, (line, expected, exact) in enumerate(cases):
        answer = answers[index] if index < len(answers) else None
        got = from_bits(int(answer, 16)) if answer and answer != "?" else None
        if got is not None and agrees(F32(got), F32(expected), exact):
            continue
        mismatches += 1
        if mismatches <= 20:
            print("%s: expected %08X (%r), got %s" % (line, bits(expected), float(expected), answer))
    if mismatches:
        print("%d mismatches of %d" % (mismatches, len(cases)))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
