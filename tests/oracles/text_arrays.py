#!/usr/bin/python3
"""The text array converters and the text case selector against a model
written from their rules with Python bytes, on the seeded cases that the
runner (tests/components/values/TextArraysRunner.cpp) writes with our
answers:

  find         the index of the first (or last) item equal to the sought
               text, whole items byte for byte; without case sensitivity
               both sides ASCII upper-cased; -1 when none or no array
  split        head: the first n items (none for n <= 0); tail: the items
               from max(n, 0); no array answers none on both
  join         the items one after another; with a separator between
               consecutive items; an empty text for no array
  bytes        one item per byte
  cut          a non-empty separator: the text trimmed of C white space at
               both ends (empty: no parts), cut at every occurrence, each part
               trimmed; an empty separator: the text untrimmed as one part;
               then each part in chunks of n bytes when 1 <= n < its length
  case         type lower-cased (ASCII): "int" reads each case as C atol
               (white space, sign, digits, saturated to int32) and compares
               int32s; "float" reads each case as a decimal strtod (no hex,
               inf or nan) into a double and compares with the value widened
               from float32, NaN matching nothing; anything else compares
               bytes (unsigned, a proper prefix first); operators "=", "<",
               "<=", ">=", ">", anything else "="; the first matching case of
               the first min(len(cases), len(results)) gives its result;
               else, or a missing table, the else text

Usage: text_arrays.py --runner PATH [--seed N] [--count N]
Prints the mismatches and exits 1 when there is any.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

SPACE = b" \t\n\v\f\r"
INT_MIN, INT_MAX = -(2**31), 2**31 - 1
NUMBER = re.compile(rb"[ \t\n\v\f\r]*([+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)")
INTEGER = re.compile(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)")


def read_records(path):
    data = open(path, "rb").read()
    offset = 0

    def take(fmt):
        nonlocal offset
        values = struct.unpack_from("<" + fmt, data, offset)
        offset += struct.calcsize("<" + fmt)
        return values

    def text():
        nonlocal offset
        (length,) = take("I")
        value = data[offset:offset + length]
        offset += length
        return value

    def part():
        (count,) = take("I")
        ints = list(take("%di" % count))
        (count,) = take("I")
        texts = [text() for _ in range(count)]
        (count,) = take("I")
        arrays = []
        for _ in range(count):
            (length,) = take("i")
            arrays.append(None if length < 0 else [text() for _ in range(length)])
        return ints, texts, arrays

    records = []
    while offset < len(data):
        (kind,) = take("I")
        records.append((kind, part(), part()))
    return records


def find(items, sought, case_sensitive, from_end):
    if items is None:
        return -1
    if not case_sensitive:
        sought = sought.upper()
        items = [item.upper() for item in items]
    order = range(len(items) - 1, -1, -1) if from_end else range(len(items))
    for i in order:
        if items[i] == sought:
            return i
    return -1


def chunks(part, n):
    if n < 1 or n >= len(part):
        return [part]
    return [part[i:i + n] for i in range(0, len(part), n)]


def cut(text, separator, n):
    if not separator:
        return chunks(text, n)
    text = text.strip(SPACE)
    if not text:
        return []
    result = []
    for piece in text.split(separator):
        result += chunks(piece.strip(SPACE), n)
    return result


def atol(text):
    match = INTEGER.match(text)
    if not match:
        return 0
    return max(INT_MIN, min(INT_MAX, int(match.group(1))))


def atof(text):
    match = NUMBER.match(text)
    return float(match.group(1)) if match else 0.0


def satisfies(op, order):
    return {
        b"<": order < 0,
        b"<=": order <= 0,
        b">=": order >= 0,
        b">": order > 0,
    }.get(op, order == 0)


def sign(a, b):
    return (a > b) - (a < b)


def select(value_kind, int_value, float_bits, type_text, op, text_value, otherwise, cases, results):
    if cases is None or results is None:
        return otherwise
    kind = type_text.lower()
    float_value = struct.unpack("<f", struct.pack("<i", float_bits))[0]
    for case, result in zip(cases, results):
        if kind == b"int":
            match = satisfies(op, sign(int_value, atol(case)))
        elif kind == b"float":
            read = atof(case)
            match = float_value == float_value and read == read and satisfies(op, sign(float_value, read))
        else:
            match = satisfies(op, sign(text_value, case))
        if match:
            return result
    return otherwise


def check(record):
    kind, (ints, texts, arrays), (out_ints, out_texts, out_arrays) = record
    if kind == 0:
        expected, ours = find(arrays[0], texts[0], ints[0], ints[1]), out_ints[0]
    elif kind == 1:
        items, n = arrays[0], ints[0]
        if items is None:
            expected = [None, None]
        else:
            expected = [items[:max(n, 0)], items[max(n, 0):]]
        ours = out_arrays
    elif kind == 2:
        expected, ours = b"".join(arrays[0] or []), out_texts[0]
    elif kind == 3:
        expected, ours = texts[0].join(arrays[0] or []), out_texts[0]
    elif kind == 4:
        expected, ours = [bytes([b]) for b in texts[0]], out_arrays[0]
    elif kind == 5:
        expected, ours = cut(texts[0], texts[1], ints[0]), out_arrays[0]
    elif kind == 6:
        value_kind, int_value, float_bits = ints
        type_text, op, text_value, otherwise = texts
        # The runner feeds the value from a source of the kind it meant the
        # type text to select.
        if {b"int": 0, b"float": 1}.get(type_text.lower(), 2) != value_kind:
            return ["type %r fed as kind %d" % (type_text, value_kind)]
        expected = select(value_kind, int_value, float_bits, type_text, op, text_value, otherwise, *arrays)
        ours = out_texts[0]
    else:
        return ["unknown kind %d" % kind]
    if expected != ours:
        return ["kind %d inputs %r %r %r: ours %r, model %r" % (kind, ints, texts, arrays, ours, expected)]
    return []


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--seed", default="20240613")
    parser.add_argument("--count", default="3000")
    args = parser.parse_args(argv[1:])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "text_arrays.rec")
        subprocess.run([args.runner, path, args.seed, args.count], check=True)
        records = read_records(path)
    problems = []
    for record in records:
        problems += check(record)
    for problem in problems[:40]:
        print(problem)
    print("%d records, %d mismatches" % (len(records), len(problems)))
    return 1 if problems or len(records) != int(args.count) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
