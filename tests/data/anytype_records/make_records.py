#!/usr/bin/env python3
"""Writes the stored type data of any-type components, field by field from
the stored layouts (little-endian), and what saving the loaded component must
write:

  before version 128     nothing
  versions 128 to 147    uint8 fixed flag, int32 type: every input whose
                         choices hold the type takes it (and is fixed when the
                         flag is set), so does every output
  from version 148       int32 count and that many int32 input types; the
                         same for the output types; int32 count and int32
                         indexes of the fixed inputs; the same for the fixed
                         outputs. Entries that no pin takes are read and
                         dropped.

Saving always writes the layout of version 148 for every pin. <name>.rec is
the record, <name>.saved the bytes a save after loading must give.

It also writes the seeds of the component record fuzz target (a uint16
primitive id, a uint16 format version, then the record) for every class of
the any-type arithmetic family at versions 127, 130, 148 and 156, and for
every fixed-type id of the family at version 127.

Usage: make_records.py [OUTPUT_FOLDER [SEED_FOLDER]]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from record_fixtures import folders, int_list, seed, write  # noqa: E402
CURRENT_VERSION = 156

STRING, FLOAT, INT, TEMPLATE, FLOAT_ARRAY, INT_ARRAY, STRING_ARRAY = 1, 2, 3, 20, 23, 24, 33

ADD, ABS, SUM = 1042, 1166, 1168


def old_types(fixed, type_):
    return struct.pack("<Bi", fixed, type_)


def type_lists(inputs, outputs, fixed_inputs, fixed_outputs):
    return int_list(inputs) + int_list(outputs) + int_list(fixed_inputs) + int_list(fixed_outputs)


def records():
    """(name, primitive id, version, record, saved)."""
    return [
        # Nothing stored: the constructor's undecided pins.
        ("add_v100", ADD, 100, b"", type_lists([TEMPLATE, TEMPLATE], [TEMPLATE], [], [])),
        # Both inputs and the output take Float; both inputs are fixed.
        ("add_v130", ADD, 130, old_types(1, FLOAT), type_lists([FLOAT, FLOAT], [FLOAT], [0, 1], [])),
        # A third input type, a second output type, a fixed input 7 and a
        # fixed output (which no member allows) are read and dropped.
        ("add_v148", ADD, 148, type_lists([INT, INT_ARRAY, FLOAT], [INT_ARRAY, FLOAT_ARRAY], [1, 7], [0]),
         type_lists([INT, INT_ARRAY], [INT_ARRAY], [1], [])),
        ("abs_v156", ABS, 156, type_lists([FLOAT_ARRAY], [FLOAT_ARRAY], [0], []),
         type_lists([FLOAT_ARRAY], [FLOAT_ARRAY], [0], [])),
    ]


# Per class: generic id, fixed-type ids, one type its inputs may take, and a
# current-layout record of a row of its table.
FAMILY = [
    (1042, (127, 59, 128, 292, 359, 360), STRING,
     type_lists([STRING_ARRAY, STRING], [STRING_ARRAY], [0], [])),
    (1043, (63, 291, 548, 549), INT, type_lists([INT, INT_ARRAY], [INT_ARRAY], [1], [])),
    (1044, (164, 56, 289, 358, 502), FLOAT, type_lists([INT_ARRAY, FLOAT], [FLOAT_ARRAY], [0, 1], [])),
    (1045, (174, 66, 290), INT, type_lists([INT, INT], [INT], [0], [])),
    (1170, (173, 301), FLOAT_ARRAY, type_lists([FLOAT_ARRAY, INT_ARRAY], [FLOAT_ARRAY], [], [])),
    (1046, (58, 299), FLOAT, type_lists([FLOAT, FLOAT_ARRAY], [FLOAT_ARRAY], [0], [])),
    (1047, (57, 300), INT_ARRAY, type_lists([INT_ARRAY, INT], [INT_ARRAY], [1], [])),
    (1194, (), FLOAT, type_lists([FLOAT_ARRAY, FLOAT], [FLOAT_ARRAY], [0, 1], [])),
    (1199, (), FLOAT_ARRAY, type_lists([FLOAT, FLOAT], [FLOAT], [], [])),
    (1166, (302, 304, 547), INT, type_lists([INT_ARRAY], [INT_ARRAY], [0], [])),
    (1168, (148,), FLOAT_ARRAY, type_lists([INT_ARRAY], [INT], [0], [])),
]


def seeds():
    """(name, primitive id, version, record)."""
    result = []
    for generic, fixed_ids, type_, current in FAMILY:
        result.append(("%d_v127" % generic, generic, 127, b""))
        result.append(("%d_v130" % generic, generic, 130, old_types(1, type_)))
        result.append(("%d_v148" % generic, generic, 148, current))
        result.append(("%d_v156" % generic, generic, CURRENT_VERSION, current))
        for id_ in fixed_ids:
            result.append(("%d_v127" % id_, id_, 127, b""))
    return result


def main(argv):
    output, seed_folder = folders(argv, HERE)
    for name, id_, version, record, saved in records():
        write(os.path.join(output, name + ".rec"), record)
        write(os.path.join(output, name + ".saved"), saved)
    for name, id_, version, record in seeds():
        write(os.path.join(seed_folder, "anytype_" + name), seed(id_, version, record))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
