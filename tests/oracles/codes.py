#!/usr/bin/python3
"""The code conversions and the text search against a model written from
their rules, on generated inputs:

  hexadecimal to integer   the "%X" scan: C white space, a sign, a "0x"/"0X"
                           prefix only when a hexadecimal digit follows it,
                           digits accumulated modulo 2^32, negated for '-';
                           no digit gives 0
  text to hexadecimal      every byte as two upper-case digits
  hexadecimal to text      pairs scanned as above; a number gives its low eight
                           bits as one byte, no number nothing; an odd last
                           byte is ignored
  binary digits to hex     groups of eight bytes from the right, weights 1..128,
                           a digit byte its decimal value, others 0; each group
                           "%02X", put in front
  hexadecimal to binary    pairs as for hexadecimal to text, each the eight
                           binary digits of its low byte
  note names               trimmed; fewer than two bytes give 0; letter D 2, E 4,
                           F 5, G 7, A 9, B 11; second byte '#' +1, 'b' -1 or an
                           octave digit 0-8 (12 x (d + 1)); third byte an octave digit
  shifts                   by the count's low five bits; left 32-bit, right
                           arithmetic
  search                   first or last occurrence (overlaps count), ASCII
                           upper case when not case sensitive, -1 for an
                           empty sought text

The runner (tests/components/values/CodesRunner.cpp) answers through the
components; every answer must equal the model's.

Usage: codes.py [--runner PATH] [--seed N] [--count N]
(the runner defaults to the one of the build/asan tree)
Prints "<n> mismatches" and exits 1 when n is not 0.
"""
import argparse
import os
import random
import sys

from exact_answers import check_answers

SPACE = b" \t\n\v\f\r"
HEX_DIGITS = b"0123456789abcdefABCDEF"


def to_signed(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def scan_hex(data):
    """The number the "%X" scan reads, or None."""
    i = 0
    while i < len(data) and data[i] in SPACE:
        i += 1
    negative = False
    if i < len(data) and data[i] in b"+-":
        negative = data[i] == ord("-")
        i += 1
    if i + 2 < len(data) and data[i] == ord("0") and data[i + 1] in b"xX" and data[i + 2] in HEX_DIGITS:
        i += 2
    start = i
    value = 0
    while i < len(data) and data[i] in HEX_DIGITS:
        value = (value * 16 + int(chr(data[i]), 16)) & 0xFFFFFFFF
        i += 1
    if i == start:
        return None
    return (-value) & 0xFFFFFFFF if negative else value


def pairs(data):
    for i in range(0, len(data) - 1, 2):
        value = scan_hex(data[i:i + 2])
        if value is not None:
            yield value & 0xFF


def hex_to_int(data):
    value = scan_hex(data)
    return 0 if value is None else to_signed(value)


def text_to_hex(data):
    return "".join("%02X" % byte for byte in data).encode()


def hex_to_text(data):
    return bytes(pairs(data))


def binary_to_hex(data):
    result = b""
    while data:
        group, data = data[-8:], data[:-8]
        value = sum((1 << k) * (byte - 48 if 48 <= byte <= 57 else 0) for k, byte in enumerate(reversed(group)))
        result = ("%02X" % value).encode() + result
    return result


def hex_to_binary(data):
    return b"".join(format(byte, "08b").encode() for byte in pairs(data))


def octave(byte):
    return 12 * (byte - 48 + 1) if 48 <= byte <= 56 else 0


def note_number(data):
    data = data.strip(SPACE)
    if len(data) < 2:
        return 0
    number = {"D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}.get(chr(data[0]).upper() if data[0] < 128 else "", 0)
    second = data[1]
    if second == ord("#"):
        number += 1
    elif second == ord("b"):
        number -= 1
    else:
        number += octave(second)
    number += octave(data[2] if len(data) > 2 else ord(" "))
    return number


def shift_left(value, count):
    return to_signed(value << (count & 31))


def shift_right(value, count):
    return value >> (count & 31)


def search(text, sought, case_sensitive, from_end):
    if not case_sensitive:
        text, sought = text.upper(), sought.upper()
    if not sought:
        return -1
    return text.rfind(sought) if from_end else text.find(sought)


# Generators of inputs that reach the rules' corners.

def pick_bytes(rng, alphabet, low, high):
    return bytes(rng.choice(alphabet) for _ in range(rng.randint(low, high)))


def hex_text(rng):
    parts = []
    if rng.random() < 0.3:
        parts.append(pick_bytes(rng, SPACE, 1, 3))
    if rng.random() < 0.3:
        parts.append(rng.choice([b"-", b"+"]))
    if rng.random() < 0.3:
        parts.append(rng.choice([b"0x", b"0X", b"0"]))
    parts.append(pick_bytes(rng, HEX_DIGITS, 0, 12))
    if rng.random() < 0.4:
        parts.append(pick_bytes(rng, b"xXgG -+\x00\x80\xff z0123456789aF", 1, 4))
    return b"".join(parts)


def pair_text(rng):
    alphabet = HEX_DIGITS + b" \t-+xXgG\x00\xe9"
    return pick_bytes(rng, alphabet, 0, 16)


def any_text(rng):
    return bytes(rng.randint(0, 255) for _ in range(rng.randint(0, 12)))


def binary_text(rng):
    return pick_bytes(rng, b"0101010123456789a -\x00", 0, 30)


def note_text(rng):
    letters = b"CDEFGABcdefgabxH "
    middle = b"#b0123456789B- "
    text = pick_bytes(rng, SPACE, 0, 2) + pick_bytes(rng, letters, 0, 1) + pick_bytes(rng, middle, 0, 2)
    return text + pick_bytes(rng, SPACE + b"5#", 0, 2)


def int_value(rng):
    return rng.choice([0, 1, -1, -2147483648, 2147483647, rng.randint(-2147483648, 2147483647),
                       rng.randint(-300, 300)])


def search_pair(rng):
    alphabet = rng.choice([b"ab", b"aA", b"abc", b"aB\xe9\xc9", b"a\x00b"])
    text = pick_bytes(rng, alphabet, 0, 14)
    sought = pick_bytes(rng, alphabet, 0, 4)
    if text and rng.random() < 0.3:
        start = rng.randint(0, len(text) - 1)
        sought = text[start:start + rng.randint(1, 5)]
    return text, sought


def hexarg(data):
    return data.hex().upper() if data else "-"


def requests(rng, count):
    """(request line, expected answer line)."""
    text_conversions = [
        ("hexint", hex_text, lambda d: str(hex_to_int(d))),
        ("texthex", any_text, lambda d: hexarg(text_to_hex(d))),
        ("hextext", pair_text, lambda d: hexarg(hex_to_text(d))),
        ("binhex", binary_text, lambda d: hexarg(binary_to_hex(d))),
        ("hexbin", pair_text, lambda d: hexarg(hex_to_binary(d))),
        ("note", note_text, lambda d: str(note_number(d))),
    ]
    for name, generate, model in text_conversions:
        for _ in range(count):
            data = generate(rng)
            yield "%s %s" % (name, hexarg(data)), model(data)
    for name, model in (("shl", shift_left), ("shr", shift_right)):
        for _ in range(count):
            value, shift = int_value(rng), int_value(rng)
            yield "%s %d %d" % (name, value, shift), str(model(value, shift))
    for _ in range(count):
        text, sought = search_pair(rng)
        case_sensitive, from_end = rng.random() < 0.5, rng.random() < 0.7
        flags = "%d%d" % (case_sensitive, from_end)
        yield ("find %s %s %s" % (hexarg(text), hexarg(sought), flags),
               str(search(text, sought, case_sensitive, from_end)))


def main():
    parser = argparse.ArgumentParser()
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--runner",
                        default=os.path.join(root, "build", "asan", "tests", "components", "values", "values_codes_runner"))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=2000)
    args = parser.parse_args()
    cases = list(requests(random.Random(args.seed), args.count))
    return check_answers(args.runner, cases)


if __name__ == "__main__":
    sys.exit(main())
