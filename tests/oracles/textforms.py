#!/usr/bin/python3
"""The text forms of values against a model written from their rules, on
generated texts:

  splitting        trailing C white space removed; each separator followed by
                   CR LF, and each CR LF, counts as one separator; then white
                   space removed from both ends; an empty text gives no parts;
                   the text is cut at every separator and each part trimmed
                   (empty parts kept)
  integers         C atol: white space, a sign, decimal digits; saturated at
                   the int32 limits; no digits give 0
  floats           C atof: white space, a sign, digits with an optional '.',
                   an exponent only when digits follow; narrowed to float32
  colour           upper-cased; starting with "(": every leading "(" and
                   trailing ")" removed, nothing left is white, else split at
                   ":" and exactly four parts give a, r, g, b clamped to
                   0..255, any other count white; otherwise an exact colour
                   name ("RED", "TRED" at alpha 0x80, ...) or white
  area             trimmed; three times the text before the first "," is the
                   next field (none without a ","); the rest is the height
  arrays           an empty text, or no parts, gives no array; else one
                   element per part
  words            a leading non-zero integer is the value; else substrings
                   of the upper-cased text: flags RIGHTTO 1 + VERT 2 +
                   NOWRAP 4096; alignment CENT 1, RIGHT or FAR 2, else 0; line
                   alignment CENT 1, BOTT, DOWN or FAR 2, else 0
  format           the three comma parts read as words; GDI+ keeps any flags
                   and refuses alignments outside 0..2 (they stay 0)

The runner (tests/components/generic/TextFormsRunner.cpp) answers through the
forms; every answer must equal the model's.

Usage: textforms.py [--runner PATH] [--seed N] [--count N]
(count texts per form; the runner defaults to the one of the build/asan tree)
Prints "<n> mismatches" and exits 1 when n is not 0.
"""
import argparse
import os
import random
import re
import struct
import sys

import numpy

from exact_answers import check_answers

SPACE = b" \t\n\v\f\r"

COLOURS = {
    b"BLACK": 0xFF000000, b"WHITE": 0xFFFFFFFF, b"RED": 0xFFFF0000, b"GREEN": 0xFF00FF00,
    b"BLUE": 0xFF0000FF, b"YELLOW": 0xFFFFFF00, b"GREY": 0xFF808080,
}
COLOURS.update({b"T" + name: (value & 0x00FFFFFF) | 0x80000000 for name, value in list(COLOURS.items())})

ATOF = re.compile(rb"[ \t\n\v\f\r]*([+-]?)((\d+)(\.\d*)?|\.\d+)([eE][+-]?\d+)?")
ATOL = re.compile(rb"[ \t\n\v\f\r]*([+-]?)(\d*)")


def atol(data):
    match = ATOL.match(data)
    digits = match.group(2)
    value = int(digits) if digits else 0
    if match.group(1) == b"-":
        value = -value
    return max(-2 ** 31, min(2 ** 31 - 1, value))


def atof32(data):
    match = ATOF.match(data)
    if not match:
        return numpy.float32(0.0)
    text = match.group(0).lstrip(SPACE)
    with numpy.errstate(over="ignore"):
        return numpy.float32(float(text.decode("ascii")))


def float_bits(value):
    return "%08X" % struct.unpack("<I", numpy.float32(value).tobytes())[0]


def upper(data):
    return bytes(c - 32 if 0x61 <= c <= 0x7A else c for c in data)


def split(data, separator):
    data = data.rstrip(SPACE)
    data = data.replace(separator + b"\r\n", separator).replace(b"\r\n", separator)
    data = data.strip(SPACE)
    if not data:
        return []
    return [part.strip(SPACE) for part in data.split(separator)]


def colour(data):
    data = upper(data)
    if data.startswith(b"("):
        inside = data.lstrip(b"(").rstrip(b")")
        if not inside:
            return 0xFFFFFFFF
        parts = split(inside, b":")
        if len(parts) != 4:
            return 0xFFFFFFFF
        value = 0
        for part in parts:
            value = value << 8 | max(0, min(255, atol(part)))
        return value
    return COLOURS.get(data, 0xFFFFFFFF)


def area(data):
    rest = data.strip(SPACE)
    fields = []
    for _ in range(3):
        comma = rest.find(b",")
        if comma < 0:
            fields.append(b"")
        else:
            fields.append(rest[:comma])
            rest = rest[comma + 1:]
    fields.append(rest)
    return " ".join(float_bits(atof32(field)) for field in fields)


def array(data, element):
    if not data:
        return "none"
    parts = split(data, b",")
    if not parts:
        return "none"
    return " ".join([str(len(parts))] + [element(part) for part in parts])


def words(data, tests):
    if not data:
        return 0
    number = atol(data)
    if number != 0:
        return number
    return tests(upper(data))


def flags(data):
    return words(data, lambda u: (1 if b"RIGHTTO" in u else 0) + (2 if b"VERT" in u else 0) +
                 (4096 if b"NOWRAP" in u else 0))


def alignment(data):
    return words(data, lambda u: 1 if b"CENT" in u else 2 if (b"RIGHT" in u or b"FAR" in u) else 0)


def line_alignment(data):
    return words(data, lambda u: 1 if b"CENT" in u else 2 if (b"BOTT" in u or b"DOWN" in u or b"FAR" in u) else 0)


def string_format(data):
    parts = split(data, b",") + [b"", b"", b""]
    accepted = lambda value: value if 0 <= value <= 2 else 0
    return "%d %d %d" % (flags(parts[0]), accepted(alignment(parts[1])), accepted(line_alignment(parts[2])))


FORMS = {
    "colour": lambda data: "%08X" % colour(data),
    "area": area,
    "floats": lambda data: array(data, lambda part: float_bits(atof32(part))),
    "ints": lambda data: array(data, lambda part: str(atol(part))),
    "strings": lambda data: array(data, lambda part: part.hex().upper() if part else "-"),
    "words": lambda data: "%d %d %d" % (flags(data), alignment(data), line_alignment(data)),
    "format": string_format,
}

TOKENS = [b"0", b"1", b"7", b"12", b"255", b"300", b"4096", b"99999999999", b"+", b"-", b",", b",", b":", b":",
          b"(", b"(", b")", b")", b" ", b"  ", b"\t", b"\r\n", b"\r", b"\n", b".", b"e", b"E5", b"e-3", b"1e40",
          b"\xe9", b"\xa0", b"\xb5", b"x", b"red", b"Red", b"tGrey", b"BLUE", b"yellow", b"TWhite", b"black",
          b"green", b"vert", b"NoWrap", b"RightTo", b"right", b"Centre", b"center", b"bott", b"Down", b"far",
          b"left"]


def number(rng):
    """A number text with the odd sign, fraction, exponent or stray byte."""
    text = rng.choice([b"", b"", b"-", b"+", b" ", b"\t"])
    text += str(rng.choice([0, 1, 7, 128, 255, 256, 300, rng.randint(0, 99999), 2 ** 31, 10 ** 11])).encode()
    if rng.random() < 0.3:
        text += b"." + str(rng.randint(0, 999)).encode()
    if rng.random() < 0.1:
        text += rng.choice([b"e3", b"E-2", b"e", b"e+", b"e40", b"e-50"])
    if rng.random() < 0.1:
        text += rng.choice(TOKENS)
    return text


def separated(rng, separator, count):
    pieces = []
    for _ in range(count):
        pieces.append(number(rng) if rng.random() < 0.85 else rng.choice(TOKENS))
    glue = lambda: rng.choice([separator] * 6 + [separator + b" ", b" " + separator, separator + b"\r\n", b"\r\n"])
    text = pieces[0]
    for piece in pieces[1:]:
        text += glue() + piece
    return text


def mixed_case(rng, word):
    return bytes(c ^ 0x20 if 0x41 <= c <= 0x5A and rng.random() < 0.5 else c for c in word)


def generate_colour(rng):
    choice = rng.random()
    if choice < 0.5:
        count = rng.choice([4, 4, 4, 3, 5, 0])
        inside = separated(rng, b":", count) if count else b""
        return b"(" * rng.randint(0, 3) + inside + b")" * rng.randint(0, 3) + rng.choice([b"", b"", b" ", b"\r\n"])
    if choice < 0.8:
        name = mixed_case(rng, rng.choice(list(COLOURS)))
        return rng.choice([b"", b"", b"", b" "]) + name + rng.choice([b"", b"", b"", b" ", b"X"])
    return generate_soup(rng)


def generate_separated(rng):
    if rng.random() < 0.7:
        return rng.choice([b"", b" ", b"\r\n"]) + separated(rng, b",", rng.randint(1, 6)) + rng.choice(
            [b"", b"", b",", b" ", b"\r\n"])
    return generate_soup(rng)


def generate_soup(rng):
    if rng.random() < 0.05:
        return b""
    count = rng.randint(1, 10)
    return b"".join(rng.choice(TOKENS) for _ in range(count))


GENERATORS = {
    "colour": generate_colour,
    "area": generate_separated,
    "floats": generate_separated,
    "ints": generate_separated,
    "strings": generate_separated,
    "words": generate_soup,
    "format": lambda rng: generate_separated(rng) if rng.random() < 0.3 else generate_soup(rng),
}


def main():
    parser = argparse.ArgumentParser()
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--runner", default=os.path.join(root, "build", "asan", "tests", "components", "generic",
                                                         "generic_textforms_runner"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=5000)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    cases = []
    for form, model in FORMS.items():
        for _ in range(args.count):
            data = GENERATORS[form](rng)
            cases.append(("%s %s" % (form, data.hex().upper() if data else "-"), model(data)))
    return check_answers(args.runner, cases)


if __name__ == "__main__":
    sys.exit(main())
