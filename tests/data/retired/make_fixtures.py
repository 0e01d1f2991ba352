#!/usr/bin/env python3
"""Writes version-156 schematics that hold retired primitive ids, from the
table of retired ids and the old data each one stored:

  26   8 bytes                      71   12 bytes
  120  two arrays: int32 count, count x 4 bytes, twice
  156  int32 n, n x 8 bytes
  146  a front panel record (1191)  479, 480, 503, 504  a float array pair
                                    record (1195-1198): two int32-counted
                                    float lists
  every other retired id: nothing

retired_<id>.tks: the root module holds [0] the retired component (empty
label) and [1] a trailing multiplexer labelled "tail" (int32 1, int32 Float);
a link joins the multiplexer's output 0 to the retired component's pin 0.
index.txt lists "<id> <file>". The crafted files each must give one load
error: 156 with n beyond the data, 120 with count -1.

The script also writes the files into tests/fuzz/corpus/schematic_load/ and
component record seeds (uint16 id, uint16 version, record) of the selector
(137), the trigger-to-index column (1085) and the clock (484) into
tests/fuzz/corpus/component_record/.

Usage: make_fixtures.py [OUTPUT_FOLDER]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "data"))
from make_schematic_fixtures import Out, base, contents, link, module, panel  # noqa: E402

V = 156
FLOAT, TEMPLATE = 2, 20
MUX = 149

RETIRED = [7, 13, 26, 28, 31, 34, 45, 46, 47, 48, 49, 50, 51, 52, 68, 71, 79, 120, 121, 124, 146, 156, 159,
           163, 175, 176, 177, 178, 179, 183, 184, 185, 186, 191, 192, 201, 204, 217, 260, 279, 284, 341, 342,
           349, 363, 368, 377, 379, 442, 452, 461, 471, 479, 480, 482, 491, 503, 504, 519, 527, 528, 540, 560,
           581, 582, 591, 601, 608, 621, 640, 644, 657, 660, 1190]


def float_list(values):
    return struct.pack("<i", len(values)) + b"".join(struct.pack("<f", v) for v in values)


def old_data(pid):
    if pid == 26:
        return bytes(range(8))
    if pid == 71:
        return bytes(range(12))
    if pid == 120:
        return struct.pack("<i", 2) + bytes(8) + struct.pack("<i", 1) + bytes(4)
    if pid == 156:
        return struct.pack("<i", 3) + bytes(24)
    if pid == 146:
        return bytes(panel(V, 10.0, 6.0).data)
    if pid in (479, 480, 503, 504):
        return float_list([1.0, 2.0]) + float_list([3.0])
    return b""


def component(pid, x, y, label, record):
    o = base(V, pid, x, y, label)
    o.data += record
    return o


def schematic(pid, record):
    root = module(V, "retired", 0, 0, contents(V, [
        component(pid, 5, 5, "", record),
        component(MUX, 20, 5, "tail", struct.pack("<ii", 1, FLOAT)),
    ], [
        link(V, 1, 0, 0, 0),
    ]))
    return bytes(Out().i16(V).raw(root).data)


CRAFTED = [
    ("retired_156_overrun", 156, struct.pack("<i", 0x10000000) + bytes(16)),
    ("retired_120_negative", 120, struct.pack("<i", -1)),
]

SEEDS = [
    ("general_selector_3_float", 137, 156, struct.pack("<ii", 3, FLOAT)),
    ("general_selector_0_template", 137, 156, struct.pack("<ii", 0, TEMPLATE)),
    ("general_selector_count_1000", 137, 156, struct.pack("<ii", 1000, FLOAT)),
    ("general_selector_bad_type", 137, 156, struct.pack("<ii", 1, 11)),
    ("general_trigger_index_v156", 1085, 156, struct.pack("<i", 6)),
    ("general_trigger_index_v130", 1085, 130, struct.pack("<Biii", 1, 9, 6, 9)),
    ("general_trigger_index_v120", 1085, 120, struct.pack("<iii", 5, 0, 0)),
    ("general_trigger_index_max_v120", 1085, 120, struct.pack("<iii", 0x7FFFFFFF, 0, 0)),
    ("general_clock", 484, 156, struct.pack("<8h", 3, 17, 5, 2023, 10, 15, 30, 250)),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    schematics = os.path.join(ROOT, "tests", "fuzz", "corpus", "schematic_load")
    seeds = os.path.join(ROOT, "tests", "fuzz", "corpus", "component_record")
    os.makedirs(out, exist_ok=True)
    files = [("retired_%d" % pid, schematic(pid, old_data(pid))) for pid in RETIRED]
    files += [(name, schematic(pid, record)) for name, pid, record in CRAFTED]
    with open(os.path.join(out, "index.txt"), "w") as index:
        for pid in RETIRED:
            index.write("%d retired_%d.tks\n" % (pid, pid))
    for name, data in files:
        for folder in (out, schematics):
            with open(os.path.join(folder, name + ".tks"), "wb") as f:
                f.write(data)
    for name, pid, version, record in SEEDS:
        with open(os.path.join(seeds, name), "wb") as f:
            f.write(struct.pack("<HH", pid, version) + record)


if __name__ == "__main__":
    main()
