#!/usr/bin/python3
"""Writes the seeds of the value_text_forms fuzz target: a selector byte, a
zoom and a value (little-endian float32) and a text.

Usage: make_seeds.py [corpus folder] (default tests/fuzz/corpus/value_text_forms)
"""
import os
import struct
import sys

SEEDS = {
    "colour_channels": (0, 8.0, 3.5, b"((128:255:0:0))"),
    "colour_name": (1, 8.0, 3.5, b"tGrey"),
    "area": (2, 8.0, 1.0, b" 10,20,30,40,50"),
    "font": (3, 8.0, 2.0, b"Times New Roman,2,bold italic"),
    "font_unknown": (4, 0.5, 2.0, b"NoSuchFont,0,6"),
    "pen": (5, 10.0, 7.0, b"BLUE,0.5,dot"),
    "string_format": (6, 8.0, 7.0, b"NOWRAP,CENTER,BOTTOM"),
    "arrays": (7, 8.0, 7.0, b"1, 2,,3.5\r\n-2.5,"),
    "expression": (0, 8.0, 1e10, b"2*pi + max(1, 2) - 5k + 0x1F + $1F + 0b1 + 0o7 + log(8, 2)"),
    "nested": (1, 8.0, -1e10, b"(" * 300 + b"1" + b")" * 300),
    "format_float": (0, 8.0, 3.14159, b"%.2f"),
    "format_int": (2, 8.0, 7.0, b"%03d"),
    "format_hostile": (0, 8.0, 1e9, b"%S %ls %p %*d %.*f %d %d %1$d %I64d %lld %c %%"),
    "format_wide": (2, 8.0, 1e9, b"%*d"),
    "format_precision": (0, 8.0, 0.5, b"%.5000f"),
    "format_refused": (4, 8.0, 1.0, b"Name: %s %n"),
    "midi": (0, 8.0, struct.unpack("<f", bytes([0xE0, 3, 0x7F, 0x40]))[0], b"True"),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "fuzz", "corpus",
                                                                   "value_text_forms")
    os.makedirs(folder, exist_ok=True)
    for name, (selector, zoom, value, text) in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bytes([selector]) + struct.pack("<ff", zoom, value) + text)


if __name__ == "__main__":
    main()
