#!/usr/bin/env python3
"""Writes the seeds of the component record fuzz target for the float scalar,
float slide and area components: a uint16 primitive id, a uint16 format
version, then the record. Only the random source stores anything: its current
number as an int32, read at every format version. The retired tangent id 39
loads as 412.

Usage: make_float_seeds.py [SEED_FOLDER]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from record_fixtures import SEED_FOLDER, seed, write  # noqa: E402
CURRENT_VERSION = 156

EMPTY_RECORD_IDS = (410, 411, 412, 413, 414, 415, 416, 417, 418, 39, 240, 99, 305, 306, 283, 37, 19, 328, 130, 133,
                    54, 422, 423, 424, 425)


def seeds():
    """(name, primitive id, version, record)."""
    out = [("floats_%d_v%d" % (id_, CURRENT_VERSION), id_, CURRENT_VERSION, b"") for id_ in EMPTY_RECORD_IDS]
    out += [
        ("floats_483_v156", 483, CURRENT_VERSION, struct.pack("<i", 18467)),
        ("floats_483_v1", 483, 1, struct.pack("<i", 32767)),
        ("floats_483_negative", 483, CURRENT_VERSION, struct.pack("<i", -2147483648)),
    ]
    return out


def main(argv):
    folder = argv[1] if len(argv) > 1 else SEED_FOLDER
    os.makedirs(folder, exist_ok=True)
    for name, id_, version, record in seeds():
        write(os.path.join(folder, name), seed(id_, version, record))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
