#!/usr/bin/env python3
"""Writes the own-data records of the bus group (134), the bus end (200), the
multiplexer (149), the array builder (1059) and the array splitter (1063)
with Python struct, field by field from the stored layouts (little-endian),
not through the C++ writer:

  bus group (134)     uint8 member count; from version 91 float32 width
  bus end (200)       uint8 output count; from version 91 float32 width
  multiplexer (149)   int32 outputs beyond the first, int32 data type
  builder (1059)      from 148: uint8 fixed, int32 element type, int32 count
                      128-147: uint8 fixed, int32 type, int32 count, int32 skipped
                      below 128: int32 count, int32 skipped, int32 type
                      (fixed, and one more pin than the count says)
  splitter (1063)     from 148: as the builder
                      128-147: uint8 fixed, int32 skipped, int32 count, int32 type
                      below 128: int32 count, int32 type

<name>.rec is a record; buses.tks a schematic whose loaded links name a
multiplexer output beyond its stored count and reach a bus end from a group
inside a module; index.txt lists "<name> <primitive id> <version>
<record whose bytes a save after loading must give>". Every version-156
record saves to itself.

The script also writes seeds of the component record fuzz target (a uint16
primitive id, a uint16 format version, then the record) into
tests/fuzz/corpus/component_record/, among them counts that no pin index can
hold, and schematic files holding buses and multiplexers into
tests/fuzz/corpus/schematic_load/.

Usage: make_fixtures.py [OUTPUT_FOLDER]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "data"))
from make_schematic_fixtures import Out, base, contents, link, module, out_port  # noqa: E402

STRING, FLOAT, INT, TEMPLATE, MONO = 1, 2, 3, 20, 6
GROUP, END, MUX, BUILDER, SPLITTER = 134, 200, 149, 1059, 1063


def bus(count, width=None):
    data = struct.pack("<B", count)
    if width is not None:
        data += struct.pack("<f", width)
    return data


def mux(count, type_):
    return struct.pack("<ii", count, type_)


def current(fixed, type_, count):
    return struct.pack("<Bii", fixed, type_, count)


def builder_130(fixed, type_, count, skipped=0):
    return struct.pack("<Biii", fixed, type_, count, skipped)


def builder_120(count, type_, skipped=0):
    return struct.pack("<iii", count, skipped, type_)


def splitter_130(fixed, type_, count, skipped=0):
    return struct.pack("<Biii", fixed, skipped, count, type_)


def splitter_120(count, type_):
    return struct.pack("<ii", count, type_)


# name, id, version, record, the record a resave must equal
RECORDS = [
    ("group_v090", GROUP, 90, bus(3), "group_v156"),
    ("group_v091", GROUP, 91, bus(3, 2.5), "group_v156"),
    ("group_v156", GROUP, 156, bus(3, 6.0), "group_v156"),
    ("group_wide_v156", GROUP, 156, bus(2, 10.5), "group_wide_v156"),
    ("end_v090", END, 90, bus(2), "end_v156"),
    ("end_v156", END, 156, bus(2, 6.0), "end_v156"),
    ("mux_count0", MUX, 156, mux(0, TEMPLATE), "mux_count0"),
    ("mux_count3", MUX, 156, mux(3, FLOAT), "mux_count3"),
    ("builder_v120", BUILDER, 120, builder_120(2, FLOAT, skipped=7), "builder_v156"),
    ("builder_v130", BUILDER, 130, builder_130(1, FLOAT, 3, skipped=9), "builder_v156"),
    ("builder_v156", BUILDER, 156, current(1, FLOAT, 3), "builder_v156"),
    ("splitter_v120", SPLITTER, 120, splitter_120(2, INT), "splitter_v156"),
    ("splitter_v130", SPLITTER, 130, splitter_130(0, INT, 2, skipped=5), "splitter_v156"),
    ("splitter_v156", SPLITTER, 156, current(0, INT, 2), "splitter_v156"),
]

# Seeds only: counts beyond the last pin index a link can name, fixed bytes
# other than 0 and 1, records cut short.
CRAFTED = [
    ("mux_count_max", MUX, 156, mux(0x7FFFFFFF, FLOAT)),
    ("mux_count_256", MUX, 156, mux(256, FLOAT)),
    ("mux_count_255", MUX, 156, mux(255, FLOAT)),
    ("mux_count_negative", MUX, 156, mux(-1, FLOAT)),
    ("mux_short", MUX, 156, struct.pack("<i", 3)),
    ("builder_count_max_v120", BUILDER, 120, builder_120(0x7FFFFFFF, FLOAT)),
    ("builder_count_255_v120", BUILDER, 120, builder_120(255, FLOAT)),
    ("builder_fixed7", BUILDER, 156, current(7, STRING, 1)),
    ("splitter_count_negative", SPLITTER, 156, current(0, INT, -1)),
    ("splitter_count_max_v130", SPLITTER, 130, splitter_130(0, INT, 0x7FFFFFFF)),
    ("group_count_255", GROUP, 156, bus(255, 6.0)),
    ("group_nan_width", GROUP, 156, struct.pack("<BI", 1, 0x7FC00000)),
    ("end_short", END, 156, struct.pack("<B", 4)),
]


def seed(pid, version, record):
    return struct.pack("<HH", pid, version) + record


# ---------------------------------------------------------------------------
# Schematic files for the schematic_load target (version 156).

V = 156


def in_port(x, y, label, type_):
    """A module input port: int32 type, uint8 flags, its text."""
    return base(V, 138, x, y, label).i32(type_).u8(0).text("")


def component(pid, x, y, label, record):
    o = base(V, pid, x, y, label)
    o.data += record
    return o


def buses_file():
    # Root: [0] module 'inner' holding [0] a names port, [1] a group, [2] the
    # bus port; [1] a names port for the end, [2] the end, [3] a multiplexer,
    # [4] a builder, [5] a splitter.
    inner = module(V, "inner", 10, 10, contents(V, [
        in_port(1, 1, "names", STRING),
        component(GROUP, 5, 1, "group", bus(3, 6.0)),
        out_port(V, 30, 2, "bus", 21, 0),
    ], [
        link(V, 0, 0, 1, 0),
        link(V, 1, 0, 2, 0),
    ]))
    root = module(V, "buses", 0, 0, contents(V, [
        inner,
        in_port(1, 20, "names", STRING),
        component(END, 20, 10, "end", bus(2, 7.0)),
        component(MUX, 40, 10, "mux", mux(2, FLOAT)),
        component(BUILDER, 40, 30, "builder", current(0, FLOAT, 2)),
        component(SPLITTER, 60, 30, "splitter", current(0, FLOAT, 2)),
    ], [
        link(V, 0, 0, 2, 1),
        link(V, 1, 0, 2, 0),
        link(V, 2, 0, 3, 1),
        link(V, 2, 1, 3, 0),
        # A link to output 200 of the multiplexer grows it on load.
        link(V, 3, 200, 4, 1),
        link(V, 3, 1, 4, 0),
        link(V, 4, 0, 5, 0),
    ]))
    return Out().i16(V).raw(root)


def many_outputs_file():
    # A multiplexer and a splitter whose loaded links name pin 255: they grow
    # to the last index a link can name and still save and load.
    root = module(V, "edge", 0, 0, contents(V, [
        component(MUX, 1, 1, "mux", mux(0, FLOAT)),
        component(SPLITTER, 20, 1, "splitter", current(0, FLOAT, 0)),
        component(BUILDER, 40, 1, "builder", current(0, FLOAT, 0)),
    ], [
        link(V, 0, 255, 2, 0),
        link(V, 1, 255, 0, 1),
    ]))
    return Out().i16(V).raw(root)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    seeds = os.path.join(ROOT, "tests", "fuzz", "corpus", "component_record")
    schematics = os.path.join(ROOT, "tests", "fuzz", "corpus", "schematic_load")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "index.txt"), "w") as index:
        for name, pid, version, record, saved in RECORDS:
            with open(os.path.join(out, name + ".rec"), "wb") as f:
                f.write(record)
            index.write("%s %d %d %s\n" % (name, pid, version, saved))
            with open(os.path.join(seeds, "buses_" + name), "wb") as f:
                f.write(seed(pid, version, record))
    for name, pid, version, record in CRAFTED:
        with open(os.path.join(seeds, "buses_" + name), "wb") as f:
            f.write(seed(pid, version, record))
    for folder in (schematics, out):
        with open(os.path.join(folder, "buses.tks"), "wb") as f:
            f.write(buses_file().data)
    with open(os.path.join(schematics, "buses_pin255.tks"), "wb") as f:
        f.write(many_outputs_file().data)


if __name__ == "__main__":
    main()
