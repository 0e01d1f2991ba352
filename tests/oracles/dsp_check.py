#!/usr/bin/python3
"""Runs every case of a folder through the native runner and the reference
evaluator and compares the lanes.

Bit-exact, except: values through the x87 power sequence may differ by 2 ulp
(float) or a relative 1e-12 (double); +0 equals -0; any NaN equals any NaN.

Usage: dsp_check.py --runner PATH FOLDER
"""
import argparse
import math
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp_reference  # noqa: E402


def lane_equal(expected, actual, is_double, x87):
    if expected == actual:
        return True
    if is_double:
        e = struct.unpack("<d", struct.pack("<Q", int(expected, 16)))[0]
        a = struct.unpack("<d", struct.pack("<Q", int(actual, 16)))[0]
    else:
        e = struct.unpack("<f", struct.pack("<I", int(expected, 16)))[0]
        a = struct.unpack("<f", struct.pack("<I", int(actual, 16)))[0]
    if math.isnan(e) and math.isnan(a):
        return True
    if e == 0 and a == 0:
        return True
    if not x87 or math.isnan(e) or math.isnan(a) or math.isinf(e) or math.isinf(a):
        return False
    if is_double:
        return abs(e - a) <= 1e-12 * abs(e)
    return abs(int(expected, 16) - int(actual, 16)) <= 2 and (e > 0) == (a > 0)


def check(runner, path):
    result = subprocess.run([runner, path], capture_output=True, text=True)
    if result.returncode != 0:
        return ["runner failed: " + result.stderr.strip()]
    return compare(path, result.stdout.splitlines())


def check_each(runner, paths):
    """check() for many cases with one runner process; returns each case's problems.
    A case the batch run could not finish is run alone, for its own message."""
    result = subprocess.run([runner, "--each"] + list(paths), capture_output=True, text=True)
    printed = {}
    lines = None
    for line in result.stdout.splitlines():
        if line.startswith("case "):
            lines = printed.setdefault(line[5:], [])
        elif lines is not None:
            lines.append(line)
    problems = {}
    for path in paths:
        lines = printed.get(path)
        if result.returncode != 0 or lines is None or any(line.startswith("failed ") for line in lines):
            problems[path] = check(runner, path)
        else:
            problems[path] = compare(path, lines)
    return problems


def compare(path, actual):
    expected, types = dsp_reference.run(path)
    if len(actual) != len(expected):
        return ["%d lines expected, %d printed" % (len(expected), len(actual))]
    problems = []
    for want, got in zip(expected, actual):
        want_words, got_words = want.split(), got.split()
        x87 = want_words[-1] == "~"
        if x87:
            want_words = want_words[:-1]
        if want_words[:2] != got_words[:2] or len(got_words) != 6:
            problems.append("expected %s, got %s" % (want, got))
            continue
        is_double = types[want_words[1]] == dsp_reference.DOUBLE
        for lane in range(4):
            if not lane_equal(want_words[2 + lane], got_words[2 + lane], is_double, x87):
                problems.append("sample %s %s lane %d: expected %s, got %s" % (
                    want_words[0], want_words[1], lane, want_words[2 + lane], got_words[2 + lane]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("folder")
    args = parser.parse_args()
    cases = sorted(f for f in os.listdir(args.folder) if f.endswith(".case"))
    if not cases:
        print("no cases in " + args.folder)
        return 1
    failed = 0
    results = check_each(args.runner, [os.path.join(args.folder, name) for name in cases])
    for name in cases:
        problems = results[os.path.join(args.folder, name)]
        if problems:
            failed += 1
            print("FAIL %s" % name)
            for problem in problems[:20]:
                print("  " + problem)
        else:
            print("ok   %s" % name)
    print("%d of %d cases agree" % (len(cases) - failed, len(cases)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
