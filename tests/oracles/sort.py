#!/usr/bin/python3
"""The any-type sort component against independent sorts. The runner
(tests/components/generic/SortRunner.cpp) prints generated arrays and the
component's sorted answers; this script sorts each input itself:

  float arrays   numpy.sort on float32: numbers ascending, every NaN last;
                 the answer must equal it value by value (-0 equal to +0,
                 any NaN equal to any NaN) and hold the same bits as the
                 input (a permutation: no value lost or invented)
  int32 arrays   sorted()
  byte texts     sorted() over bytes: unsigned bytes, a proper prefix first

Prints "<n> arrays" and "<m> mismatches"; exits 1 unless m is 0.

Usage: sort.py [--runner PATH]
(the runner defaults to the one of the build/asan tree)
"""
import argparse
import os
import subprocess
import sys

import numpy as np


def floats(tokens):
    return np.array([int(token, 16) for token in tokens], dtype=np.uint32)


def texts(tokens):
    return [bytes.fromhex(token[1:]) for token in tokens]


def float_mismatch(given, answer):
    expected = np.sort(given.view(np.float32))
    same_values = np.array_equal(answer.view(np.float32), expected, equal_nan=True)
    return not same_values or sorted(given.tolist()) != sorted(answer.tolist())


def mismatch(kind, given, answer):
    if kind == "F":
        return float_mismatch(floats(given), floats(answer))
    if kind == "I":
        return sorted(int(token) for token in given) != [int(token) for token in answer]
    return sorted(texts(given)) != texts(answer)


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner",
                        default=os.path.join(root, "build", "asan", "tests", "components", "generic",
                                             "generic_sort_runner"))
    args = parser.parse_args()
    run = subprocess.run([args.runner], capture_output=True, text=True)
    if run.returncode != 0:
        print("runner failed with exit code %d" % run.returncode)
        print(run.stderr[-4000:])
        return 1
    arrays = 0
    mismatches = 0
    kinds = {}
    for line in run.stdout.splitlines():
        fields = line.split()
        if fields[0] == "ERROR":
            print(line)
            mismatches += 1
            continue
        kind, count = fields[0], int(fields[1])
        given, answer = fields[2:2 + count], fields[2 + count:]
        arrays += 1
        kinds[kind] = kinds.get(kind, 0) + 1
        if len(answer) != count or mismatch(kind, given, answer):
            if mismatches < 10:
                print("mismatch: %s" % line)
            mismatches += 1
    for kind in "FIS":
        if kinds.get(kind, 0) < 1000:
            print("only %d arrays of kind %s" % (kinds.get(kind, 0), kind))
            mismatches += 1
    print("%d arrays" % arrays)
    print("%d mismatches" % mismatches)
    return 0 if mismatches == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
