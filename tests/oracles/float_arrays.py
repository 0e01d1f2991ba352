#!/usr/bin/python3
"""The float array transforms against a numpy float32 model written from
their rules, on the seeded inputs that the runner dumps with our outputs
(tests/components/values/FloatArraysRunner.cpp, "transforms"):

  decibels     20 x ln(x) x (1 / ln 10), single precision; within 2 ulp
  max / min    the first strictly larger (smaller) element from element 0;
               index, value, and the value truncated to int32 (NaN,
               infinities and out-of-range values give -2147483648)
  normalise    r = 1 / max(|largest|, |smallest|), each element x r; all
               zeros when that maximum is 0
  resample     length (negative as 0), mode clamped to 0..2, wrap; step =
               (m - 1 + w) / (length - 1 + w) in single precision, the read
               position a running single-precision sum; nearest, linear and
               Catmull-Rom; cubic points clamped into the array without wrap
               and taken modulo m with wrap; sends only a non-empty request
  section      count (1 when not positive), start (kept at 0 when negative);
               empty and nothing sent when start is past the end
  shift        rotation by the shift modulo n towards higher indexes

Every result but the decibels must agree bit for bit (any NaN with any
NaN). Records: kind, input integers, input arrays, output integers, output
arrays (uint32 counts, int32 integers, float32 arrays, little-endian).

Usage: float_arrays.py --runner PATH
Prints the mismatches and exits 1 when there is any.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

F32 = np.float32
INT_MIN = -2147483648


def read_records(path):
    """[(kind, in_ints, in_arrays, out_ints, out_arrays)]"""
    data = open(path, "rb").read()
    offset = 0

    def take(fmt):
        nonlocal offset
        values = struct.unpack_from("<" + fmt, data, offset)
        offset += struct.calcsize("<" + fmt)
        return values

    def ints():
        (count,) = take("I")
        return list(take("%di" % count))

    def arrays():
        nonlocal offset
        (count,) = take("I")
        result = []
        for _ in range(count):
            (length,) = take("I")
            result.append(np.frombuffer(data, dtype="<f4", count=length, offset=offset).copy())
            offset += 4 * length
        return result

    records = []
    while offset < len(data):
        (kind,) = take("I")
        records.append((kind, ints(), arrays(), ints(), arrays()))
    return records


def bits(values):
    return np.asarray(values, dtype=F32).view(np.uint32)


def same_bits(ours, model):
    """Equal bit for bit; any NaN equals any NaN."""
    ours = np.asarray(ours, dtype=F32)
    model = np.asarray(model, dtype=F32)
    if ours.shape != model.shape:
        return False
    both_nan = np.isnan(ours) & np.isnan(model)
    return bool(np.all(both_nan | (bits(ours) == bits(model))))


def ordered(values):
    """float32 bits mapped to integers that count ulps across zero."""
    raw = bits(values).astype(np.int64)
    return np.where(raw & 0x80000000, 0x80000000 - raw, raw)


def within_ulps(ours, model, ulps):
    ours = np.asarray(ours, dtype=F32)
    model = np.asarray(model, dtype=F32)
    if ours.shape != model.shape:
        return False
    both_nan = np.isnan(ours) & np.isnan(model)
    exact = bits(ours) == bits(model)
    close = np.isfinite(ours) & np.isfinite(model) & (np.abs(ordered(ours) - ordered(model)) <= ulps)
    return bool(np.all(both_nan | exact | close))


def to_int32(value):
    value = float(value)
    if not (-2147483649.0 < value < 2147483648.0):
        return INT_MIN
    return int(value)


def extreme(values, larger):
    if len(values) == 0:
        return 0, F32(0)
    index, kept = 0, values[0]
    for i in range(1, len(values)):
        if (values[i] > kept) if larger else (values[i] < kept):
            index, kept = i, values[i]
    return index, kept


def decibels(values):
    inverse = F32(1) / np.log(F32(10))
    return (F32(20) * np.log(values)) * inverse


def normalise(values):
    if len(values) == 0:
        return np.zeros(0, F32)
    largest = abs(extreme(values, True)[1])
    smallest = abs(extreme(values, False)[1])
    peak = largest if largest > smallest else smallest
    if peak == 0:
        return np.zeros(len(values), F32)
    return values * (F32(1) / peak)


def cubic(y0, y1, y2, y3, f):
    c1 = (y2 - y0) * F32(0.5)
    c2 = F32(2) * y2 + y0 - (F32(5) * y1 + y3) * F32(0.5)
    c3 = ((y1 - y2) * F32(3) - y0 + y3) * F32(0.5)
    return ((c3 * f + c2) * f + c1) * f + y1


def resample(a, length, mode, wrap):
    """(result, sent)"""
    length = max(length, 0)
    mode = min(max(mode, 0), 2)
    if length == 0:
        return np.zeros(0, F32), 0
    m = len(a)
    result = np.zeros(length, F32)
    if m == 0:
        return result, 1
    result[0] = a[0]
    if length == 1:
        return result, 1
    w = 1 if wrap else 0
    step = F32(m - 1 + w) / F32(length - 1 + w)
    position = F32(0)
    values = [F32(x) for x in a]
    clamp = lambda j: values[min(max(j, 0), m - 1)]
    wrapped = lambda j: values[j % m]
    for i in range(length):
        k = int(position)
        f = position - F32(k)
        if mode == 0:
            result[i] = values[int(position + F32(0.5)) % m]
        elif mode == 1:
            first, second = wrapped(k), wrapped(k + 1)
            result[i] = (second - first) * f + first
        elif wrap:
            y0 = values[m - 1] if k == 0 else wrapped(k - 1)
            result[i] = cubic(y0, wrapped(k), wrapped(k + 1), wrapped(k + 2), f)
        else:
            result[i] = cubic(clamp(k - 1), clamp(k), clamp(k + 1), clamp(k + 2), f)
        position = position + step
    return result, 1


def section(a, count, start):
    count = count if count > 0 else 1
    start = start if start >= 0 else 0
    if start >= len(a):
        return np.zeros(0, F32), 0
    return a[start:min(len(a), start + count)], 1


def shift(a, places):
    n = len(a)
    if n == 0:
        return a
    e = places % n
    return np.concatenate([a[n - e:], a[:n - e]])


def check(record):
    """A text for each disagreement."""
    kind, in_ints, in_arrays, out_ints, out_arrays = record
    a = in_arrays[0]
    name = ["decibels", "max", "min", "normalise", "resample", "section", "shift"][kind]
    where = "%s of %d elements %s" % (name, len(a), in_ints)
    if kind == 0:
        return [] if within_ulps(out_arrays[0], decibels(a), 2) else [where]
    if kind in (1, 2):
        index, value = extreme(a, kind == 1)
        model = [index, to_int32(value)]
        good = out_ints == model and same_bits(out_arrays[0], [value])
        return [] if good else ["%s: ours %s %s, model %s %s" % (where, out_ints, out_arrays[0], model, value)]
    if kind == 3:
        return [] if same_bits(out_arrays[0], normalise(a)) else [where]
    if kind == 4:
        model, sent = resample(a, *in_ints[:2], in_ints[2] != 0)
    elif kind == 5:
        model, sent = section(a, *in_ints)
    else:
        model, sent = shift(a, in_ints[0]), None
    problems = []
    if sent is not None and out_ints != [sent]:
        problems.append("%s: sent %s, model %d" % (where, out_ints, sent))
    if not same_bits(out_arrays[0], model):
        ours = np.asarray(out_arrays[0], dtype=F32)
        differ = [i for i in range(min(len(ours), len(model))) if not same_bits(ours[i:i + 1], model[i:i + 1])]
        problems.append("%s: %d elements (model %d), first difference at %s" %
                        (where, len(ours), len(model), differ[:1]))
    return problems


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    args = parser.parse_args(argv[1:])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "transforms.rec")
        subprocess.run([args.runner, "transforms", path], check=True)
        records = read_records(path)
    problems = []
    with np.errstate(all="ignore"):
        for record in records:
            problems += check(record)
    for problem in problems[:40]:
        print(problem)
    print("%d records, %d mismatches" % (len(records), len(problems)))
    return 1 if problems or not records else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
