#!/usr/bin/env python3
"""Writes own-data records of the text array store, the element reader and
the queues and stacks, field by field from their stored layouts, and what
saving the loaded component must write (the newest layout: the record of
format version 156 with the same content):

  text store (338)        from version 70: int32 count, count texts;
                          before: nothing (an empty store)
  element reader (273)    from version 94: the element as one text;
                          before: nothing, the element is fetched at init
                          (READER_ARRAY at input 0, READER_INDEX at input 1)
  queues, stacks          int32 count, then the elements oldest first (a
  (559, 238, 587-590)     queue front first, a stack bottom first): float32,
                          int32 or texts; the float stack (238) reads
                          nothing below version 110

Texts are CString's archive form: a length prefix of one byte below 0xFF;
else 0xFF and a uint16 below 0xFFFE; else 0xFF 0xFFFF and a uint32 below
0xFFFFFFFF; then the bytes. All numbers little-endian.

<name>.rec is the record, <name>.saved the bytes a save after loading (and,
for the old reader record, after init) must give. bad_<name>.rec are
records whose counts cannot be there.

It also writes the seeds of the component record fuzz target (uint16
primitive id, uint16 format version, then the record), one per record.

Usage: make_fixtures.py [OUTPUT_FOLDER [SEED_FOLDER]]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from record_fixtures import float_list, folders, int_list, text, write_records  # noqa: E402

READER_ARRAY = (b"zero", b"one", b"two")
READER_INDEX = 2


def texts(items):
    return struct.pack("<i", len(items)) + b"".join(text(item) for item in items)


def bytes_of(length, seed):
    """length bytes running through every value, non-ASCII and NUL included."""
    return bytes((seed + 7 * i) % 256 for i in range(length))


def records():
    """(name, primitive id, version, record, saved)."""
    store = [b"", bytes_of(254, 1), bytes_of(255, 2), bytes_of(70000, 3)]
    return [
        ("store_v69", 338, 69, b"", texts([])),
        ("store_v70", 338, 70, texts(store), texts(store)),
        ("reader_v93", 273, 93, b"", text(READER_ARRAY[READER_INDEX])),
        ("reader_v94", 273, 94, text(b"kept \xe9"), text(b"kept \xe9")),
        ("float_stack_v109", 238, 109, b"", float_list([])),
        ("float_stack_v110", 238, 110, float_list([1.5, -2.0, 3.0]), float_list([1.5, -2.0, 3.0])),
        ("float_queue_v109", 559, 109, float_list([0.25, -8.0, 1e30]), float_list([0.25, -8.0, 1e30])),
        ("int_queue", 587, 156, int_list([1, 2, 3]), int_list([1, 2, 3])),
        ("int_stack", 588, 156, int_list([1, 2, 3]), int_list([1, 2, 3])),
        ("string_queue", 589, 156, texts([b"a", b"", b"\xe9\x00z"]), texts([b"a", b"", b"\xe9\x00z"])),
        ("string_stack", 590, 156, texts([b"x", b"yy", bytes_of(300, 4)]), texts([b"x", b"yy", bytes_of(300, 4)])),
    ]


def bad_records():
    """(name, primitive id, version, record)."""
    huge = struct.pack("<i", 2147483647) + b"\x01a\x01b\x01c\x00\x00\x00\x00\x00\x00"  # 16 bytes
    return [
        ("store_huge", 338, 156, huge),
        ("store_negative", 338, 156, struct.pack("<i", -1)),
        ("int_queue_negative", 587, 156, struct.pack("<i", -1)),
        ("string_stack_huge", 590, 156, huge),
        ("float_stack_short", 238, 156, struct.pack("<i2f", 3, 1.0, 2.0)),
        ("reader_huge_text", 273, 156, struct.pack("<BHI", 0xFF, 0xFFFF, 0x7FFFFFF0) + b"abc"),
    ]


def main(argv):
    output, seeds = folders(argv, HERE)
    write_records(output, seeds, "text_arrays_", records(), bad_records())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
