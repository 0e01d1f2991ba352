#!/usr/bin/env python3
"""Writes own-data records of the any-type comparison, change detection,
switch, gate and array-tool components with Python struct, field by field
from the stored layouts (little-endian) and not through the C++ writer, and
the bytes that saving the loaded component must give.

Type data (the any-type base):
  before version 128     nothing
  versions 128 to 147    uint8 fixed flag, int32 type: every input whose
                         choices hold the type takes it (and is fixed when
                         the flag is set and the user may fix it), so does
                         every output
  from version 148       four int32 lists (count, then entries): input types,
                         output types, fixed inputs, fixed outputs
Saving always writes the four lists.

After the type data:
  comparison             nothing; versions 148-151 read the type data as 147
  change detection       from version 132 the kept value by the input's type;
                         versions 148-149 read the type data as 147
  sampling switch        the sampled value by the input's type (an area only
                         from passed-on version 128); versions 148-150 read
                         the type data as 147
  last-triggered switch  one byte: the selected input
  selector               one byte: the last selector state (non-zero is
                         true, saved as 1); version 148 reads the type data
                         as 147
  gates, append, length  nothing; the append and the length read type data
                         only from version 152, a sort made from a retired
                         id never
Values: float32, int32, a text as a one-byte length and its bytes, a boolean
as one byte, a colour as an int32, an area as four float32, an array as an
int32 count and its elements.

<name>.rec is the record, <name>.saved what a save after loading must give;
index.txt lists every record as "<name> <primitive id> <version>".
count_<name>.rec are records whose array count is -1 or 2^31-1, listed the
same way in crafted.txt: each must end the load with endOfFile.
The script also writes the seeds of the component record fuzz target (a
uint16 primitive id, a uint16 format version, then the record): every record
below, and records whose array counts the data cannot hold.

Usage: make_records.py [OUTPUT_FOLDER [SEED_FOLDER]]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from record_fixtures import folders, seed, write, write_records  # noqa: E402

STRING, FLOAT, INT, AREA, TRIGGER, COLOUR, BOOLEAN, TEMPLATE = 1, 2, 3, 8, 9, 13, 15, 20
FLOAT_ARRAY, INT_ARRAY, STRING_ARRAY = 23, 24, 33

COMPARE_LESS, CHANGED, TSWITCH, LSWITCH, SELECT = 1049, 1058, 1053, 1054, 1057
BLOCKER, TRIGGER_SWITCH, SORT, APPEND, LENGTH = 1056, 1060, 1169, 1171, 1172


def i32(value):
    return struct.pack("<i", value)


def f32(value):
    return struct.pack("<f", value)


def f32_bits(bits):
    return struct.pack("<I", bits)


def text(data):
    assert len(data) < 0xFF
    return struct.pack("<B", len(data)) + data


def old_types(fixed, type_):
    return struct.pack("<Bi", fixed, type_)


def int_list(values):
    return i32(len(values)) + b"".join(i32(value) for value in values)


def type_lists(inputs, outputs, fixed_inputs, fixed_outputs=()):
    return int_list(inputs) + int_list(outputs) + int_list(fixed_inputs) + int_list(fixed_outputs)


# Per value type: the stored form of a value, and of the start value that a
# holder of another kind saves.
VALUES = {
    FLOAT: (f32_bits(0xC0600000), f32(0.0)),  # -3.5
    INT: (i32(-7), i32(0)),
    STRING: (text(b"h\xe9l\x00lo"), text(b"")),
    BOOLEAN: (b"\x01", b"\x00"),
    COLOUR: (struct.pack("<I", 0x80112233), struct.pack("<I", 0xFF000000)),
    AREA: (f32(1) + f32(2) + f32(3.5) + f32_bits(0x80000000), f32(0) * 4),
    # -0.0 and a NaN with a payload keep their bits.
    FLOAT_ARRAY: (i32(3) + f32(1.5) + f32_bits(0x80000000) + f32_bits(0x7FC00123), i32(0)),
    INT_ARRAY: (i32(3) + i32(1) + i32(-2) + i32(2147483647), i32(0)),
    STRING_ARRAY: (i32(3) + text(b"a") + text(b"") + text(b"b\x00c"), i32(0)),
    TEMPLATE: (b"", b""),
}
NAMES = {
    FLOAT: "float", INT: "int", STRING: "string", BOOLEAN: "bool", COLOUR: "colour", AREA: "area",
    FLOAT_ARRAY: "floats", INT_ARRAY: "ints", STRING_ARRAY: "texts", TEMPLATE: "none",
}


def changed_records():
    """The change detector's kept value of every kind, around version 132
    and the remapped versions."""
    result = []
    for type_, (value, start) in VALUES.items():
        name = NAMES[type_]
        # An undecided pin is left unfixed.
        flag = 0 if type_ == TEMPLATE else 1
        saved_types = type_lists([type_], [type_], [0] * flag)
        # No kept value before 132: the start value is saved.
        result.append(("changed_%s_v131" % name, CHANGED, 131, old_types(flag, type_), saved_types + start))
        result.append(("changed_%s_v132" % name, CHANGED, 132, old_types(flag, type_) + value, saved_types + value))
        result.append(("changed_%s_v148" % name, CHANGED, 148, old_types(flag, type_) + value, saved_types + value))
        result.append(("changed_%s_v156" % name, CHANGED, 156, saved_types + value, saved_types + value))
    # Any non-zero byte is true.
    result.append(("changed_bool2_v149", CHANGED, 149, old_types(0, BOOLEAN) + b"\x02",
                   type_lists([BOOLEAN], [BOOLEAN], []) + b"\x01"))
    return result


def switch_records():
    result = [
        # The integer array [1, 2] after the type data.
        ("tswitch_ints_v156", TSWITCH, 156, type_lists([INT_ARRAY, TRIGGER], [INT_ARRAY], [0]) + int_list([1, 2]),
         type_lists([INT_ARRAY, TRIGGER], [INT_ARRAY], [0]) + int_list([1, 2])),
        # Retired id 129 fixes an area; before 128 no area is stored.
        ("tswitch_area_v127", 129, 127, b"", type_lists([AREA, TRIGGER], [AREA], [0]) + f32(0) * 4),
        ("tswitch_area_v128", TSWITCH, 128, old_types(1, AREA) + VALUES[AREA][0],
         type_lists([AREA, TRIGGER], [AREA], [0]) + VALUES[AREA][0]),
        # Retired id 90 fixes Int; a record before 128 holds the value only.
        ("tswitch_int_v100", 90, 100, i32(42), type_lists([INT, TRIGGER], [INT], [0]) + i32(42)),
    ]
    for version, type_ in ((148, FLOAT), (149, STRING), (150, STRING_ARRAY)):
        value = VALUES[type_][0]
        result.append(("tswitch_%s_v%d" % (NAMES[type_], version), TSWITCH, version, old_types(1, type_) + value,
                       type_lists([type_, TRIGGER], [type_], [0]) + value))
    result += [
        ("lswitch_v156", LSWITCH, 156, type_lists([FLOAT, FLOAT], [FLOAT], [0, 1]) + b"\x01",
         type_lists([FLOAT, FLOAT], [FLOAT], [0, 1]) + b"\x01"),
        ("lswitch_colour_v100", 404, 100, b"\x01", type_lists([COLOUR, COLOUR], [COLOUR], [0]) + b"\x01"),
        ("select_v148", SELECT, 148, old_types(1, INT) + b"\x01",
         type_lists([INT, INT, BOOLEAN], [INT], [0, 1]) + b"\x01"),
        ("select_v156", SELECT, 156, type_lists([STRING_ARRAY, STRING_ARRAY, BOOLEAN], [STRING_ARRAY], [1]) + b"\x02",
         type_lists([STRING_ARRAY, STRING_ARRAY, BOOLEAN], [STRING_ARRAY], [1]) + b"\x01"),
        ("select_string_v120", 94, 120, b"\x00", type_lists([STRING, STRING, BOOLEAN], [STRING], [0, 1]) + b"\x00"),
    ]
    return result


def compare_records():
    result = []
    for version in range(147, 152):
        result.append(("compare_v%d" % version, COMPARE_LESS, version, old_types(1, FLOAT),
                       type_lists([FLOAT, FLOAT], [BOOLEAN], [0, 1])))
    result.append(("compare_v152", COMPARE_LESS, 152, type_lists([INT_ARRAY, INT_ARRAY], [BOOLEAN], [1]),
                   type_lists([INT_ARRAY, INT_ARRAY], [BOOLEAN], [1])))
    # Stored types replace the fixed type of retired id 309.
    result.append(("compare_309_v150", 309, 150, old_types(0, FLOAT), type_lists([FLOAT, FLOAT], [BOOLEAN], [])))
    return result


def gate_and_tool_records():
    return [
        ("blocker_v156", BLOCKER, 156, type_lists([COLOUR], [COLOUR], [], [0]), type_lists([COLOUR], [COLOUR], [], [0])),
        ("blocker_563_v127", 563, 127, b"", type_lists([BOOLEAN], [BOOLEAN], [0])),
        ("tswitch_gate_v156", TRIGGER_SWITCH, 156, type_lists([TRIGGER, BOOLEAN], [TRIGGER], [0]),
         type_lists([TRIGGER, BOOLEAN], [TRIGGER], [0])),
        # The append and the length read type data from 152 on.
        ("append_v151", APPEND, 151, b"", type_lists([TEMPLATE, TEMPLATE], [TEMPLATE], [])),
        ("append_v152", APPEND, 152, type_lists([INT_ARRAY, INT_ARRAY], [INT_ARRAY], [0]),
         type_lists([INT_ARRAY, INT_ARRAY], [INT_ARRAY], [0])),
        ("append_1011_v140", 1011, 140, b"", type_lists([STRING_ARRAY, STRING_ARRAY], [STRING_ARRAY], [0])),
        ("length_v152", LENGTH, 152, type_lists([STRING], [INT], [0]), type_lists([STRING], [INT], [0])),
        ("length_434_v100", 434, 100, b"", type_lists([STRING], [INT], [0])),
        ("sort_v156", SORT, 156, type_lists([STRING_ARRAY], [STRING_ARRAY], []),
         type_lists([STRING_ARRAY], [STRING_ARRAY], [])),
        # Made from 147, the sort reads nothing.
        ("sort_147_v156", 147, 156, b"", type_lists([FLOAT_ARRAY], [FLOAT_ARRAY], [0])),
    ]


def records():
    """(name, primitive id, version, record, saved)."""
    return changed_records() + switch_records() + compare_records() + gate_and_tool_records()


def crafted_counts():
    """(name, primitive id, version, record) whose array count is negative or
    larger than the rest of the record can hold."""
    result = []
    for type_ in (FLOAT_ARRAY, INT_ARRAY, STRING_ARRAY):
        for count in (-1, 2147483647):
            name = "%s_%s" % (NAMES[type_], "minus1" if count < 0 else "max")
            result.append(("changed_" + name, CHANGED, 156, type_lists([type_], [type_], [0]) + i32(count)))
            result.append(("tswitch_" + name, TSWITCH, 156,
                           type_lists([type_, TRIGGER], [type_], [0]) + i32(count) + b"\x00" * 8))
    return result


def main(argv):
    output, seed_folder = folders(argv, HERE)
    write_records(output, seed_folder, "anyvalue_", records())
    write(os.path.join(output, "index.txt"), "".join("%s %d %d\n" % (name, id_, version)
                                                     for name, id_, version, _, _ in records()).encode())
    crafted = []
    for name, id_, version, record in crafted_counts():
        crafted.append("count_%s %d %d\n" % (name, id_, version))
        write(os.path.join(output, "count_%s.rec" % name), record)
        write(os.path.join(seed_folder, "anyvalue_count_" + name), seed(id_, version, record))
    write(os.path.join(output, "crafted.txt"), "".join(crafted).encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
