#!/usr/bin/env python3
"""Writes the stored records of the multi-line text box (ids 236 and 25) with
Python struct, field by field from the stored layout (little-endian):

  id 25             the text only
  id 236            float32 width, float32 height, the text, then
    from 144 to 152 int32 count and count int32 flags, one per line from 0
    from 153        int32 count and count pairs (int32 line, int32 flags)

Each good record <name>.rec comes with <name>.saved, what the loaded box saves
(always in the pairs form); bad_<name>.rec must not load. Every record is
also a fuzz seed (uint16 id, uint16 version, the record) of the
multiline_edit_record target.

Usage: make_records.py [OUTPUT_FOLDER [SEED_FOLDER]]
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import record_fixtures as rf  # noqa: E402

SEEDS = os.path.join(rf.ROOT, "tests", "fuzz", "corpus", "multiline_edit_record")


def sizes(width, height):
    return struct.pack("<ff", width, height)


def pairs(entries):
    data = struct.pack("<i", len(entries))
    for line, flags in entries:
        data += struct.pack("<ii", line, flags)
    return data


def saved(width, height, text, entries):
    return sizes(width, height) + rf.text(text) + pairs(entries)


def main():
    output, seeds = rf.folders(sys.argv, os.path.dirname(os.path.abspath(__file__)))
    if len(sys.argv) <= 2:
        seeds = SEEDS
        os.makedirs(seeds, exist_ok=True)
    records = [
        # Before 144: no line flags.
        ("v143", 236, 143, sizes(12, 6) + rf.text(b"a\r\nb"), saved(12, 6, b"a\r\nb", [])),
        # 144 to 152: one value per line; the non-zero ones are kept.
        ("v150", 236, 150, sizes(10, 14) + rf.text(b"x\r\ny\r\nz") + rf.int_list([0, 5, 0]),
         saved(10, 14, b"x\r\ny\r\nz", [(1, 5)])),
        ("v153", 236, 153, sizes(20, 3) + rf.text(b"hello") + pairs([(0, 1), (7, 0x100)]),
         saved(20, 3, b"hello", [(0, 1), (7, 0x100)])),
        # Sizes below the minimums are raised to 1 and 2.
        ("small", 236, 156, sizes(0.5, -3) + rf.text(b"") + pairs([]), saved(1, 2, b"", [])),
        # The retired id stores the text alone and keeps the default size.
        ("id25", 25, 100, rf.text(b"old text"), saved(10, 14, b"old text", [])),
    ]
    bad_records = [
        ("negative_count", 236, 153, sizes(10, 14) + rf.text(b"t") + struct.pack("<i", -1)),
        ("huge_count", 236, 153, sizes(10, 14) + rf.text(b"t") + struct.pack("<iii", 0x7FFFFFFF, 0, 0)),
        ("huge_flag_array", 236, 150, sizes(10, 14) + rf.text(b"t") + struct.pack("<ii", 1 << 28, 0)),
        ("nan_width", 236, 153, sizes(float("nan"), 14) + rf.text(b"t") + pairs([])),
    ]
    rf.write_records(output, seeds, "", records, bad_records)


if __name__ == "__main__":
    main()
