#!/usr/bin/env python3
"""Writes the own-data records of value components, field by field from their
stored layouts (little-endian; a boolean is one byte, any non-zero byte reads
as true), and what saving the loaded component must write:

  edge detectors (197, 198)   from version 40: uint8 state; before: nothing
  counter (326)               from version 75: int32 count; before: nothing
  up/down counter (257)       from version 102: int32 count, uint8 going up,
                              int32 maximum, minimum, mode, reset value;
                              before: int32 count, uint8 going up, and the
                              other four are read from the inputs at init

Saving always writes the newest layout. <name>.rec is the record,
<name>.saved the bytes a save after loading (and, for the old up/down record,
after init with the inputs below) must give.

It also writes the seeds of the component record fuzz target: a uint16
primitive id, a uint16 format version, then the record; one seed per record
here and one newest-layout record per component of the value family.

Usage: make_records.py [OUTPUT_FOLDER [SEED_FOLDER]]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from record_fixtures import folders, seed, write, write_records  # noqa: E402
CURRENT_VERSION = 156

# Maximum, minimum, mode and reset value at the inputs of the old up/down
# record when it initialises; the reset value is clamped to the limits.
UPDOWN_INPUTS = (10, -3, 2, 15)


def edge(state):
    return struct.pack("<B", 1 if state else 0)


def counter(count):
    return struct.pack("<i", count)


def updown(count, going_up, maximum, minimum, mode, reset):
    return struct.pack("<iBiiii", count, 1 if going_up else 0, maximum, minimum, mode, reset)


def updown_old(count, going_up):
    return struct.pack("<iB", count, 1 if going_up else 0)


def records():
    """(name, primitive id, version, record, saved)."""
    maximum, minimum, mode, reset = UPDOWN_INPUTS
    reset = min(maximum, max(reset, minimum))
    return [
        ("bool_to_true_v39", 197, 39, b"", edge(False)),
        ("bool_to_true_v40", 197, 40, edge(True), edge(True)),
        ("bool_to_false_v39", 198, 39, b"", edge(False)),
        ("bool_to_false_v40", 198, 40, b"\x02", edge(True)),
        ("counter_v74", 326, 74, b"", counter(0)),
        ("counter_v75", 326, 75, counter(12345), counter(12345)),
        ("counter_updown_v101", 257, 101, updown_old(7, False), updown(7, False, maximum, minimum, mode, reset)),
        ("counter_updown_v102", 257, 102, updown(3, True, 9, 1, 1, 4), updown(3, True, 9, 1, 1, 4)),
    ]


# Newest-layout records of the rest of the family: most store nothing.
FAMILY_SEEDS = [
    (id_, b"") for id_ in (439, 440, 1020, 256, 507, 1022, 1021, 1023, 303, 431, 510, 272, 266, 435, 437, 436, 433,
                           249, 432, 592, 593, 1000, 1001, 511, 267, 508, 509)
] + [
    # Parser rules and the state machine store nothing.
    (id_, b"") for id_ in (251, 254, 245, 244, 247, 265, 252, 246, 264, 248, 255, 250, 268)
] + [
    (197, edge(True)),
    (326, counter(2147483647)),
    (257, updown(2147483647, True, 2147483647, -2147483648, 2, 0)),
]


def main(argv):
    output, seeds = folders(argv, HERE)
    write_records(output, seeds, "values_", records())
    for id_, record in FAMILY_SEEDS:
        write(os.path.join(seeds, "values_%d_v%d" % (id_, CURRENT_VERSION)), seed(id_, CURRENT_VERSION, record))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
