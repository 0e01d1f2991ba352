#!/usr/bin/python3
"""Which output connector type may feed which input connector type.

Prints 52 lines, one per output type 0..51; character k of a line is 1 when
that output may be linked to an input of type k, else 0. Template lists,
Shift and poly boundaries are left to the caller: this is the type table.
"""
import sys

STRING, FLOAT, INT, MIDI, POLY, MONO = 1, 2, 3, 4, 5, 6
AREA, TRIGGER, COLOUR, PEN, BOOLEAN = 8, 9, 13, 14, 15
FONT, STRINGFORMAT, TEMPLATE = 17, 18, 20
FLOATARRAY, INTARRAY, POLYBOOLEAN, PRESET, MONO4 = 23, 24, 25, 27, 28
MONOBOOLEAN, STRINGARRAY, MONOINT = 31, 33, 34
MEM, MEMARRAY, MEMSTEREO, MEMMONO, STREAM = 35, 36, 37, 38, 39
STREAMBOOLEAN, STREAMDOUBLE, POLYDOUBLE, MONODOUBLE, MONO4DOUBLE = 44, 45, 46, 47, 48
VALUE = 51

MONO_FAMILY = {MONO, MONO4, MONOBOOLEAN, MONOINT, MONODOUBLE, MONO4DOUBLE}
POLY_FAMILY = {POLY, POLYBOOLEAN, POLYDOUBLE}
GENERIC = {STREAM, STREAMBOOLEAN, STREAMDOUBLE}
STREAMS = MONO_FAMILY | POLY_FAMILY | GENERIC
MEMORY = {MEM, MEMARRAY, MEMSTEREO, MEMMONO}
PLAIN = {STRING, FLOAT, INT, TRIGGER, BOOLEAN}


def plain_or_other(t):
    return t not in STREAMS and t not in MEMORY


RULES = [
    lambda o, i: o == i,
    lambda o, i: i == TEMPLATE,
    lambda o, i: o == TEMPLATE,
    lambda o, i: o in PLAIN and i in PLAIN,
    lambda o, i: o in {FLOAT, INT, BOOLEAN, VALUE} and i in STREAMS,
    lambda o, i: o in GENERIC and i in (POLY_FAMILY | MONO_FAMILY | GENERIC),
    lambda o, i: o in POLY_FAMILY and i in (POLY_FAMILY | GENERIC),
    lambda o, i: o in MONO_FAMILY and i in (MONO_FAMILY | GENERIC),
    lambda o, i: o in {MIDI, POLY, FLOATARRAY, INTARRAY, PRESET, STRINGARRAY} and i == STRING,
    lambda o, i: o in {FLOATARRAY, INTARRAY, STRINGARRAY} and i in {BOOLEAN, FLOAT, INT},
    lambda o, i: o == STRING and i in {AREA, COLOUR, PEN, FONT, STRINGFORMAT, FLOATARRAY, INTARRAY, STRINGARRAY},
    lambda o, i: o == TRIGGER and plain_or_other(i),
    lambda o, i: plain_or_other(o) and i == TRIGGER,
    lambda o, i: o in {MEM, MEMSTEREO, MEMMONO} and i in {TRIGGER, MEM, MEMSTEREO, MEMMONO},
]


def allowed(out_type, in_type):
    return any(rule(out_type, in_type) for rule in RULES)


def main():
    for out_type in range(52):
        sys.stdout.write("".join("1" if allowed(out_type, t) else "0" for t in range(52)) + "\n")


if __name__ == "__main__":
    main()
