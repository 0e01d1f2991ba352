#!/usr/bin/env python3
"""Writes own-data records of the float array components, field by field from
their stored layouts (little-endian int32 counts, IEEE single floats), and
what saving the loaded component must write (always the newest layout, the
record of format version 156 with the same content):

  element store (87)      int32 count, count floats; a count of 0 or below
                          has no block and saves as a single 0
  list (350)              from version 77: int32 count, count floats;
                          before: nothing
  history (449)           int32 count, count floats, newest first
  normalised (195)        from version 102: int32 count, count floats;
                          before: nothing, the result is computed at init
  spectrum (1195-1198)    int32 count, count floats, twice

<name>.rec is the record, <name>.saved the bytes a save after loading (and,
for the old normalised record, after init with NORM_INPUT at its input) must
give. bad_<name>.rec are records that must not load.

It also writes the seeds of the component record fuzz target (uint16
primitive id, uint16 format version, then the record), one per record.

Usage: make_fixtures.py [OUTPUT_FOLDER [SEED_FOLDER]]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from record_fixtures import float_list, folders, write_records  # noqa: E402
CURRENT_VERSION = 156

# The array at the input of the old normalised record when it initialises.
NORM_INPUT = (-4.0, 2.0, 1.0)


def pair(first, second):
    return float_list(first) + float_list(second)


def normalised(values):
    peak = max(abs(max(values)), abs(min(values)))
    return [v / peak for v in values]


def records():
    """(name, primitive id, version, record, saved)."""
    spectrum = ([0.25, 0.0, -0.25, 0.0, 1.5], [0.0, -0.25, 0.0, 0.25, -2.0])
    return [
        ("store_empty", 87, CURRENT_VERSION, float_list([]), float_list([])),
        ("store_three", 87, CURRENT_VERSION, float_list([1.5, -2.0, 3.0]), float_list([1.5, -2.0, 3.0])),
        ("store_negative", 87, CURRENT_VERSION, struct.pack("<i", -3), float_list([])),
        ("list_v76", 350, 76, b"", float_list([])),
        ("list_v77", 350, 77, float_list([1.0, 2.5, -8.0]), float_list([1.0, 2.5, -8.0])),
        ("history", 449, CURRENT_VERSION, float_list([4.0, 3.0, 2.0]), float_list([4.0, 3.0, 2.0])),
        ("norm_v101", 195, 101, b"", float_list(normalised(NORM_INPUT))),
        ("norm_v102", 195, 102, float_list([-1.0, 0.5]), float_list([-1.0, 0.5])),
        ("fft_empty", 1195, CURRENT_VERSION, pair([], []), pair([], [])),
        ("fft_five", 1195, CURRENT_VERSION, pair(*spectrum), pair(*spectrum)),
        ("ifft_five", 1196, CURRENT_VERSION, pair(*spectrum), pair(*spectrum)),
        ("to_mag_phase", 1197, CURRENT_VERSION, pair([5.0], [0.9272952]), pair([5.0], [0.9272952])),
        ("from_mag_phase", 1198, CURRENT_VERSION, pair([0.0, 1.0], [2.0, 0.0]), pair([0.0, 1.0], [2.0, 0.0])),
    ]


def bad_records():
    """(name, primitive id, version, record): counts that cannot be there."""
    huge = struct.pack("<i", 2147483647) + struct.pack("<2f", 1.0, 2.0)  # 12 bytes
    return [
        ("store_huge", 87, CURRENT_VERSION, huge),
        ("list_huge", 350, 77, huge),
        ("list_negative", 350, 77, struct.pack("<i", -1)),
        ("history_huge", 449, CURRENT_VERSION, huge),
        ("history_negative", 449, CURRENT_VERSION, struct.pack("<i", -2)),
        ("norm_huge", 195, 102, huge),
        ("norm_negative", 195, 102, struct.pack("<i", -1)),
        ("fft_huge", 1195, CURRENT_VERSION, huge),
        ("fft_negative_first", 1195, CURRENT_VERSION, struct.pack("<i", -1) + float_list([])),
        ("fft_negative_second", 1196, CURRENT_VERSION, float_list([1.0]) + struct.pack("<i", -5)),
        ("mag_phase_second_huge", 1197, CURRENT_VERSION, float_list([]) + huge),
        ("store_short", 87, CURRENT_VERSION, struct.pack("<i", 3) + struct.pack("<2f", 1.0, 2.0)),
    ]


def main(argv):
    output, seeds = folders(argv, HERE)
    write_records(output, seeds, "float_arrays_", records(), bad_records())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
