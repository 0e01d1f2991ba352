#!/usr/bin/env python3
"""Writes the component record fuzz seeds of the edit box (a uint16 primitive
id, a uint16 format version, then the record), field by field from the stored
layout (little-endian) with Python struct:

  from version 4    float32 width
  from version 53   uint8 panel shown
  from version 54   uint8 has panel (a set byte refuses the load until panels
                    load; one seed keeps it set)
  then the value    Float: float32; Int: int32; Boolean: uint8;
                    String: one-byte length and the text

One seed per value type (ids 11, 29, 406, 88) and version 3, 53, 54 and 156.

Usage: make_records.py [SEED_FOLDER]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))

VALUES = {
    11: struct.pack("<f", 2.5),
    29: struct.pack("<i", 384),
    406: struct.pack("<B", 1),
    88: struct.pack("<B", 5) + b"Level",
}
NAMES = {11: "float", 29: "int", 406: "boolean", 88: "string"}


def record(version, value, has_panel=0):
    data = b""
    if version >= 4:
        data += struct.pack("<f", 14.0)
    if version >= 53:
        data += struct.pack("<B", 1)
    if version >= 54:
        data += struct.pack("<B", has_panel)
    return data + value


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "component_record")
    os.makedirs(folder, exist_ok=True)
    seeds = {}
    for pid, value in VALUES.items():
        for version in (3, 53, 54, 156):
            seeds["edit_%s_v%d" % (NAMES[pid], version)] = struct.pack("<HH", pid, version) + record(version, value)
    seeds["edit_int_panel_v156"] = struct.pack("<HH", 29, 156) + record(156, VALUES[29], has_panel=1)
    for name, data in sorted(seeds.items()):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
