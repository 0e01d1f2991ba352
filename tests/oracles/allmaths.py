#!/usr/bin/python3
"""The any-type arithmetic members against a numpy model written from their
rules. The runner (tests/components/generic/AllMathsRunner.cpp) prints, for
every member and every row of its table, generated operands and the
component's result; this script recomputes each result:

  element-wise arrays   the longer array's length; a scalar is used for every
                        element; past the end of the shorter array an operand
                        is 0 (or an empty text) and not valid; an array input
                        that delivers none is an empty array; integer arrays
                        meeting floats are converted to float32
  add, sub, mul         float32 IEEE operations; int32 wrapping; texts joined
  div                   a float divisor equal to 0 (either sign) gives +inf;
                        integer division by 0 gives 0, truncates toward zero
                        and wraps (the most negative integer by -1 is itself)
  mod                   float divisor 0 gives 0, else fmod; integer divisor 0
                        gives 0, else the remainder with the sign of a
  max, min              a missing operand gives the other; a or b NaN gives a;
                        max: b <= a gives a, else b; min: a <= b gives a
  atan2, hypot          atan2(b, a) and hypot(a, b), within 1 ulp
  abs                   fabs; the most negative integer stays
  sum                   a sequential float32 sum; the integer sum converts each
                        element to float32 and truncates the total toward
                        zero, the most negative integer outside int32

Every other result must be bit-exact (any NaN equals any NaN). Prints
"max difference <n>": the largest distance in ulps (1 for a wrong integer,
text or length) beyond what the member allows; exits 1 unless it is 0.

Usage: allmaths.py [--runner PATH]
(the runner defaults to the one of the build/asan tree)
"""
import argparse
import os
import subprocess
import sys

import numpy as np

T, S, F, I, FA, IA, SA = 20, 1, 2, 3, 23, 24, 33
INT_MIN = -(1 << 31)

FULL = [(T, T, T), (F, F, F), (F, FA, FA), (F, IA, FA), (I, I, I), (I, IA, IA), (I, FA, FA), (S, S, S), (S, SA, SA),
        (FA, FA, FA), (FA, F, FA), (FA, IA, FA), (FA, I, FA), (IA, IA, IA), (IA, I, IA), (IA, F, FA), (IA, FA, FA),
        (SA, SA, SA), (SA, S, SA)]
NUMERIC = [row for number, row in enumerate(FULL, 1) if number not in (8, 9, 18, 19)]
FLOATS = [(T, T, T), (F, F, F), (F, FA, FA), (FA, FA, FA), (FA, F, FA)]
TABLES = {
    1042: ("add", FULL), 1043: ("sub", NUMERIC), 1044: ("mul", NUMERIC), 1045: ("div", NUMERIC),
    1170: ("mod", NUMERIC), 1046: ("max", NUMERIC), 1047: ("min", NUMERIC), 1194: ("atan2", FLOATS),
    1199: ("hypot", FLOATS), 1166: ("abs", [(T, T), (F, F), (I, I), (FA, FA), (IA, IA)]),
    1168: ("sum", [(T, T), (FA, F), (IA, I)]),
}
TOLERANCE = {"atan2": 1, "hypot": 1}


def f32(bits):
    return np.array([bits], dtype=np.uint32).view(np.float32)[0]


def wrap(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def parse(token):
    kind, body = token[0], token[1:]
    if kind == "t":
        return None
    if kind == "N":
        return ("array", None)
    if kind == "f":
        return f32(int(body, 16))
    if kind == "i":
        return int(body)
    if kind == "s":
        return bytes.fromhex(body)
    if kind == "z":
        return "z"
    count, _, items = body.partition(":")
    values = items.split(",") if int(count) else []
    if kind == "F":
        return ("array", [f32(int(value, 16)) for value in values])
    if kind == "I":
        return ("array", [int(value) for value in values])
    return ("array", [bytes.fromhex(value) for value in values])


# Scalar operations; a and b are float32, int or bytes; the flags are the
# valid flags.
def calc_floats(member, a, b, a_valid, b_valid):
    a, b = np.float32(a), np.float32(b)
    if member == "add":
        return a + b
    if member == "sub":
        return a - b
    if member == "mul":
        return a * b
    if member == "div":
        return np.float32(np.inf) if b == 0 else a / b
    if member == "mod":
        return np.float32(0) if b == 0 else np.fmod(a, b)
    if member in ("max", "min"):
        if not a_valid:
            return b
        if not b_valid:
            return a
        keep_a = (b <= a) if member == "max" else (a <= b)
        return a if keep_a or np.isnan(a) or np.isnan(b) else b
    if member == "atan2":
        return np.float32(np.arctan2(np.float64(b), np.float64(a)))
    if member == "hypot":
        return np.float32(np.hypot(np.float64(a), np.float64(b)))
    raise ValueError(member)


def truncate(total):
    total = float(total)
    if not (-2147483649.0 < total < 2147483648.0):
        return INT_MIN
    return int(total)


def calc_ints(member, a, b, a_valid, b_valid):
    if member == "add":
        return wrap(a + b)
    if member == "sub":
        return wrap(a - b)
    if member == "mul":
        return wrap(a * b)
    if member in ("div", "mod"):
        if b == 0:
            return 0
        quotient = abs(a) // abs(b)
        if (a < 0) != (b < 0):
            quotient = -quotient
        return wrap(quotient) if member == "div" else wrap(a - b * quotient)
    if member in ("max", "min"):
        if not a_valid:
            return b
        if not b_valid:
            return a
        keep_a = (a >= b) if member == "max" else (a <= b)
        return a if keep_a else b
    return truncate(calc_floats(member, np.float32(a), np.float32(b), a_valid, b_valid))


def calc_strings(member, a, b):
    return a + b if member == "add" else b""


def operand(value, want):
    """(elements or None, scalar) of an input for a form: want is 'f', 'i' or 's'."""
    zero = {"f": np.float32(0), "i": 0, "s": b""}[want]
    if isinstance(value, tuple):
        elements = value[1] or []
        if want == "f":
            elements = [np.float32(element) for element in elements]
        return elements, zero
    if value is None:
        return None, zero
    if want == "f":
        return None, np.float32(value)
    return None, value


def element_wise(calc, a, b):
    a_elements, a_scalar = a
    b_elements, b_scalar = b
    length = max(len(a_elements or []), len(b_elements or []))
    result = []
    for i in range(length):
        a_inside = a_elements is not None and i < len(a_elements)
        b_inside = b_elements is not None and i < len(b_elements)
        result.append(calc(a_elements[i] if a_inside else a_scalar, b_elements[i] if b_inside else b_scalar,
                           a_inside or a_elements is None, b_inside or b_elements is None))
    return ("array", result)


def expected_binary(member, row, a, b):
    in0, in1, out = row
    if out == T:
        return "z"
    if out == F:
        return calc_floats(member, a, b, True, True)
    if out == I:
        return calc_ints(member, a, b, True, True)
    if out == S:
        return calc_strings(member, a, b)
    if out == FA:
        return element_wise(lambda x, y, xv, yv: calc_floats(member, x, y, xv, yv), operand(a, "f"), operand(b, "f"))
    if out == IA:
        return element_wise(lambda x, y, xv, yv: calc_ints(member, x, y, xv, yv), operand(a, "i"), operand(b, "i"))
    return element_wise(lambda x, y, xv, yv: calc_strings(member, x, y), operand(a, "s"), operand(b, "s"))


def expected_unary(member, row, a):
    out = row[1]
    if out == T:
        return "z"
    if member == "abs":
        if out == F:
            return np.abs(np.float32(a))
        if out == I:
            return wrap(abs(a))
        elements = a[1]
        if out == FA:
            return ("array", [np.abs(np.float32(element)) for element in elements or []])
        return ("array", [wrap(abs(element)) for element in elements or []])
    total = np.float32(0)
    for element in a[1] or []:
        total = np.float32(total + np.float32(element))
    return total if out == F else truncate(total)


def ulps(actual, expected):
    if np.isnan(actual) and np.isnan(expected):
        return 0

    def ordered(value):
        bits = int(np.array([value], dtype=np.float32).view(np.uint32)[0])
        return -(bits & 0x7FFFFFFF) if bits & 0x80000000 else bits

    if np.isnan(actual) or np.isnan(expected):
        return 1 << 32
    return abs(ordered(actual) - ordered(expected))


def distance(actual, expected):
    if isinstance(expected, tuple):
        if not isinstance(actual, tuple) or actual[1] is None or len(actual[1]) != len(expected[1]):
            return 1 << 32
        return max([distance(x, y) for x, y in zip(actual[1], expected[1])] or [0])
    if isinstance(expected, np.floating):
        return ulps(actual, expected) if isinstance(actual, np.floating) else 1 << 32
    return 0 if actual == expected else 1


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner",
                        default=os.path.join(root, "build", "asan", "tests", "components", "generic",
                                             "generic_allmaths_runner"))
    args = parser.parse_args()
    run = subprocess.run([args.runner], capture_output=True, text=True)
    if run.returncode != 0:
        print("runner failed with exit code %d" % run.returncode)
        print(run.stderr[-4000:])
        return 1
    worst = 0
    seen = set()
    lines = 0
    with np.errstate(all="ignore"):
        for line in run.stdout.splitlines():
            fields = line.split()
            if fields[0] == "ERROR":
                print(line)
                worst = max(worst, 1 << 32)
                continue
            id_, row_index = int(fields[0]), int(fields[1])
            member, table = TABLES[id_]
            row = table[row_index]
            values = [parse(token) for token in fields[2:]]
            if len(row) == 3:
                expected = expected_binary(member, row, values[0], values[1])
            else:
                expected = expected_unary(member, row, values[0])
            excess = max(0, distance(values[-1], expected) - TOLERANCE.get(member, 0))
            if excess and excess >= worst:
                print("difference %d: %s (expected %r)" % (excess, line, expected))
            worst = max(worst, excess)
            seen.add((id_, row_index))
            lines += 1
    missing = [(id_, row) for id_, (_, table) in TABLES.items() for row in range(len(table)) if (id_, row) not in seen]
    if missing:
        print("rows without results: %r" % missing)
        worst = max(worst, 1 << 32)
    print("%d results" % lines)
    print("max difference %d" % worst)
    return 0 if worst == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
