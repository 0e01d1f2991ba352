#!/usr/bin/env python3
"""Writes own-data records of the wave memory and integer array components,
field by field from their stored layouts (little-endian int32 fields, raw
sample bytes), and what saving the loaded component must write (always the
newest layout: the record of format version 156 with the same content):

  creator (344)          int32 length; length <= 0: no block, nothing more.
                         Else from version 106 int32 channels (before: mono),
                         then length bytes of samples. Saved without a block
                         as a single 0.
  wave array (537)       from version 85 int32 channels (before: stereo);
                         int32 slot count c (c < 1: nothing more); per slot
                         int32 floats f, 4f bytes of samples (none when f is
                         0: an empty slot), and from version 88 int32 frames
                         (before: f / channels, 0 for channels below 1). A
                         channel count below 1 loads as mono.
  integer array (336)    from version 89: int32 count, count int32 items;
                         before: nothing
  element pickers        from version 94: the int32 value (337) or the
  (337, 348)             float's bits (348); before: nothing, the value is
                         taken from the inputs after the load

<name>.rec is the record, <name>.saved the bytes a save after loading must
give (for the pickers older than version 94: after the load, before the
value is taken). bad_<name>.rec are records that must not load: each holds a
length or count that cannot be in it.

It also writes the seeds of the component record fuzz target (uint16
primitive id, uint16 format version, then the record), one per record.

Usage: make_fixtures.py [OUTPUT_FOLDER [SEED_FOLDER]]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from record_fixtures import folders, int_list, write_records  # noqa: E402
CURRENT_VERSION = 156


def i32(*values):
    return struct.pack("<%di" % len(values), *values)


def f32(*values):
    return struct.pack("<%df" % len(values), *values)


def creator(length, channels, samples):
    return i32(length, channels) + samples


def wave_array(channels, slots, stored_channels=True, stored_frames=True):
    """slots: (floats, frames) pairs, floats a list (empty: an empty slot)."""
    data = i32(channels) if stored_channels else b""
    data += i32(len(slots))
    for floats, frames in slots:
        data += i32(len(floats)) + f32(*floats)
        if stored_frames:
            data += i32(frames)
    return data


def records():
    """(name, primitive id, version, record, saved)."""
    twelve = f32(0.5, -1.0, 2.0)
    ten = bytes(range(1, 11))
    a = [1.0, 2.0, 3.0, 4.0]
    b = [-0.5, 0.25]
    c = [7.0, 8.0, 9.0]
    return [
        ("creator_v105", 344, 105, i32(12) + twelve, creator(12, 1, twelve)),
        ("creator_v105_empty", 344, 105, i32(0), i32(0)),
        ("creator_v106", 344, 106, creator(10, 2, ten), creator(10, 2, ten)),
        ("creator_v106_empty", 344, 106, i32(0), i32(0)),
        ("creator_v106_negative", 344, 106, i32(-5), i32(0)),
        ("creator_v156", 344, CURRENT_VERSION, creator(12, 1, twelve), creator(12, 1, twelve)),
        ("wave_array_v84", 537, 84,
         wave_array(2, [(a, 0), ([], 0), (b, 0)], stored_channels=False, stored_frames=False),
         wave_array(2, [(a, 2), ([], 0), (b, 1)])),
        ("wave_array_v85", 537, 85,
         wave_array(1, [(c, 0), ([], 0)], stored_frames=False),
         wave_array(1, [(c, 3), ([], 0)])),
        ("wave_array_v87", 537, 87,
         wave_array(2, [([], 0), (a, 0)], stored_frames=False),
         wave_array(2, [([], 0), (a, 2)])),
        ("wave_array_v87_no_channels", 537, 87,
         wave_array(-1, [(c, 0)], stored_frames=False),
         wave_array(1, [(c, 0)])),
        ("wave_array_v88", 537, 88,
         wave_array(2, [(a, 7), ([], 0), (c, 1)]),
         wave_array(2, [(a, 7), ([], 0), (c, 1)])),
        ("wave_array_v88_mono_zero", 537, 88,
         wave_array(0, [(b, 2)]),
         wave_array(1, [(b, 2)])),
        ("wave_array_v88_no_slots", 537, 88, i32(2, -4), i32(2, 0)),
        ("wave_array_v156", 537, CURRENT_VERSION,
         wave_array(2, [(a, 2), ([], 0), (b, 1)]),
         wave_array(2, [(a, 2), ([], 0), (b, 1)])),
        ("int_array_v88", 336, 88, b"", int_list([])),
        ("int_array_v89", 336, 89, int_list([3, -12, 0]), int_list([3, -12, 0])),
        ("int_array_v89_empty", 336, 89, int_list([]), int_list([])),
        ("int_get_at_v93", 337, 93, b"", i32(0)),
        ("int_get_at_v94", 337, 94, i32(-7), i32(-7)),
        ("float_get_at_v93", 348, 93, b"", f32(0.0)),
        ("float_get_at_v94", 348, 94, f32(2.5), f32(2.5)),
    ]


def bad_records():
    """(name, primitive id, version, record)."""
    return [
        # A length no 20-byte record can hold.
        ("creator_huge", 344, 106, i32(2147483647, 1) + bytes(12)),
        ("creator_short", 344, 105, i32(100) + bytes(10)),
        ("wave_array_slots_huge", 537, 88, i32(2, 2147483647) + i32(0, 0)),
        ("wave_array_floats_negative", 537, 88, i32(2, 1, -3, 0)),
        ("wave_array_floats_huge", 537, 85, i32(2, 1, 536870912) + bytes(8)),
        ("int_array_huge", 336, 89, i32(2147483647, 1, 2)),
        ("int_array_negative", 336, 89, i32(-2)),
    ]


def main(argv):
    output, seeds = folders(argv, HERE)
    write_records(output, seeds, "wave_memory_", records(), bad_records())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
