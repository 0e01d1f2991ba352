#!/usr/bin/python3
"""Seed corpus of the module_panel_record fuzz target, written with struct.

usage: panel_record_seeds.py DIR

Each seed: a version byte (even 154, odd 155), a zoom byte, a kind byte (odd:
properties panel), then the panel's own data record.
"""
import os
import struct
import sys


def record(version155, position, box, alignment, anchor, snap, inner, draw):
    data = struct.pack("<2f", *position)
    data += struct.pack("<2f", *box) if version155 else struct.pack("<2i", *(int(v) for v in box))
    if version155:
        data += bytes([alignment | (16 if anchor else 0)])
        if anchor:
            data += struct.pack("<4f", *anchor)
    data += bytes([snap])
    if snap & 15 != 15:
        data += struct.pack("<4f", *inner)
    data += bytes([draw])
    return data


SEEDS = {
    "framed_snapped": (1, 7, 0, record(True, (0, 0), (6, 3), 0, None, 15, None, 1)),
    "unframed_snapped": (1, 7, 0, record(True, (2, 3), (20, 10), 0, None, 15 | 16, None, 1)),
    "inner_rect": (1, 9, 0, record(True, (1.5, 2.25), (50, 30), 0, None, 0, (0, 0, 50, 30), 1)),
    "anchored": (1, 7, 1, record(True, (30, 4), (10, 8), 5, (-10, 0, 6, 5), 0, (1, 1, 6, 5), 0)),
    "version154": (0, 7, 0, record(False, (4, 8), (12, 10), 0, None, 3, (1, 1, 8, 8), 1)),
    "huge_box": (1, 31, 0, record(True, (0, 0), (3e38, 3e38), 0, None, 15, None, 1)),
}


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, (version_byte, zoom_byte, kind_byte, data) in SEEDS.items():
        with open(os.path.join(argv[1], name), "wb") as out:
            out.write(bytes([version_byte, zoom_byte, kind_byte]) + data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
