#!/usr/bin/env python3
"""Preset bank chunks written and read with struct, independently of the C++ code.

The layout is fixed: in order, a float (kind 0), a float array of two
elements (kind 1), a string (kind 2) and another float, in three programs,
with program 1 current.

  preset_chunk.py write DIR         chunks of LAYOUT for the loader to take
  preset_chunk.py check FILE bank|preset
                                    parses a chunk written by the C++ code, compares
                                    its values with LAYOUT and its bytes with ours
  preset_chunk.py seeds DIR         seed corpus of the preset_chunk fuzz target
  preset_chunk.py tableseeds DIR    seed corpus of the preset_table fuzz target
  preset_chunk.py single FILE VALUE a bank of one program holding one float
  preset_chunk.py recordseeds DIR   own-data records of the float array and text
                                    presets for the component_record fuzz target
  preset_chunk.py dump FILE bank|preset
                                    prints the program names and each record's values
"""
import os
import struct
import sys

NAMES = ["Lead", "Pad", "Bass"]
CURRENT = 1
FLOAT_A = [0.5, 0.25, 1.0]
ARRAY = [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]]
STRINGS = ["a", "b\tc", "C:\\temp"]
FLOAT_B = [-1.0, 0.0, 2.5]


def text(value):
    data = value.encode("cp1252")
    assert len(data) < 255
    return struct.pack("<B", len(data)) + data


def i32(value):
    return struct.pack("<i", value)


def f32(value):
    return struct.pack("<f", value)


def float_array(values):
    return i32(len(values)) + b"".join(f32(v) for v in values)


def records(bank, program):
    if bank:
        return [
            i32(0) + i32(3) + b"".join(f32(v) for v in FLOAT_A),
            i32(1) + i32(3) + b"".join(float_array(a) for a in ARRAY),
            i32(2) + i32(3) + b"".join(text(s) for s in STRINGS),
            i32(0) + i32(3) + b"".join(f32(v) for v in FLOAT_B),
        ]
    return [
        i32(0) + f32(FLOAT_A[program]),
        i32(1) + float_array(ARRAY[program]),
        i32(2) + text(STRINGS[program]),
        i32(0) + f32(FLOAT_B[program]),
    ]


def chunk(bank, fmt=2, header=True, stamp=0, program=CURRENT):
    out = b""
    if header:
        out += b"/C/" + i32(stamp)
    out += b"TkCa" if bank else b"TkCc"
    programs = 3 if bank else 1
    out += i32(fmt) + i32(programs)
    if fmt == 2:
        out += i32(program if bank else CURRENT)
    names = NAMES if bank else [NAMES[program]]
    out += b"".join(text(n) for n in names)
    recs = records(bank, program)
    out += i32(len(recs)) + b"".join(recs)
    return out


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, count):
        if self.at + count > len(self.data):
            raise ValueError("chunk ends early")
        part = self.data[self.at:self.at + count]
        self.at += count
        return part

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def f32(self):
        return struct.unpack("<f", self.take(4))[0]

    def text(self):
        length = self.take(1)[0]
        if length == 0xFF:
            raise ValueError("long texts are not in this layout")
        return self.take(length).decode("cp1252")


def parse(data, bank):
    r = Reader(data)
    stamp = None
    if data[:3] == b"/C/":
        r.take(3)
        stamp = r.i32()
    tag = r.take(4)
    if tag != (b"TkCa" if bank else b"TkCc"):
        raise ValueError("tag %r" % tag)
    fmt = r.i32()
    programs = r.i32()
    index = r.i32() if fmt == 2 else None
    names = [r.text() for _ in range(programs)]
    values = []
    for _ in range(r.i32()):
        kind = r.i32()
        if kind == 0:
            values.append([r.f32() for _ in range(r.i32())] if bank else r.f32())
        elif kind == 1:
            read_array = lambda: [r.f32() for _ in range(r.i32())]
            values.append([read_array() for _ in range(r.i32())] if bank else read_array())
        elif kind == 2:
            values.append([r.text() for _ in range(r.i32())] if bank else r.text())
        else:
            raise ValueError("kind %d" % kind)
    if r.at != len(data):
        raise ValueError("%d bytes left over" % (len(data) - r.at))
    return {"stamp": stamp, "format": fmt, "index": index, "names": names, "values": values}


def check(path, kind):
    bank = kind == "bank"
    with open(path, "rb") as handle:
        data = handle.read()
    parsed = parse(data, bank)
    if bank:
        expected_values = [FLOAT_A, ARRAY, STRINGS, FLOAT_B]
        expected_names = NAMES
    else:
        expected_values = [FLOAT_A[CURRENT], ARRAY[CURRENT], STRINGS[CURRENT], FLOAT_B[CURRENT]]
        expected_names = [NAMES[CURRENT]]
    problems = []
    if parsed["stamp"] != 0:
        problems.append("stamp %r" % parsed["stamp"])
    if parsed["format"] != 2 or parsed["index"] != CURRENT:
        problems.append("format %r index %r" % (parsed["format"], parsed["index"]))
    if parsed["names"] != expected_names:
        problems.append("names %r" % parsed["names"])
    if parsed["values"] != expected_values:
        problems.append("values %r" % parsed["values"])
    if data != chunk(bank):
        problems.append("bytes differ from the oracle's")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def write(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "bank_f2_header.bin": chunk(True),
        "bank_f2.bin": chunk(True, header=False),
        "bank_f1.bin": chunk(True, fmt=1, header=False),
        "bank_f1_header.bin": chunk(True, fmt=1, stamp=7),
        "preset_f2_header.bin": chunk(False),
        "preset_f1.bin": chunk(False, fmt=1, header=False),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(data)
    return 0


def fuzz_chunk(bank, values_per_record, programs, fmt=2, header=True):
    """A chunk for the fuzz fixture: three floats, four programs."""
    out = (b"/C/" + i32(0)) if header else b""
    out += (b"TkCa" if bank else b"TkCc") + i32(fmt) + i32(programs if bank else 1)
    if fmt == 2:
        out += i32(1)
    out += b"".join(text("P%d" % i) for i in range(programs if bank else 1))
    out += i32(3)
    for record in range(3):
        out += i32(0)
        if bank:
            out += i32(values_per_record) + b"".join(f32(record + v / 10) for v in range(values_per_record))
        else:
            out += f32(record)
    return out


def seeds(folder):
    os.makedirs(folder, exist_ok=True)
    files = {
        "bank": b"\x00" + fuzz_chunk(True, 4, 4),
        "bank_surplus": b"\x00" + fuzz_chunk(True, 6, 4),
        "bank_short": b"\x00" + fuzz_chunk(True, 2, 2, fmt=1, header=False),
        "program": b"\x01" + fuzz_chunk(False, 1, 1),
        "program_as_bank": b"\x00" + fuzz_chunk(False, 1, 1),
        "bank_kinds": b"\x00" + chunk(True),
        "program_kinds": b"\x01" + chunk(False),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(data)
    return 0


def table_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    head = "Preset Table Format\r\nNumber of programs = 4\r\nNumber of parameters = 3\r\n\r\n"
    files = {
        "bank": "\x00" + head + "Parameter\tType\tA\tB\\tx\tC\tD\r\n"
                "a\tFloat\t0.500000\t1\t-2e3\t\r\nb\tFloat\t1\r\nc\tFloat Array (2)\r\n1\t\t1\r\n",
        "program": "\x01\r\n  preset table format with ordering\r\nnumber of programs=1\r\n"
                   "number of parameters = 3\r\nParameter\tType\tOrder\tOne\r\nx\tFloat\t1\t0.25\r\n",
        "broken": "\x00Preset Table Format\r\nNumber of programs = 0\r\n",
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(data.encode("cp1252"))
    return 0


def single(path, value):
    """A bank for a schematic with one float preset and one program."""
    data = (b"/C/" + i32(0) + b"TkCa" + i32(2) + i32(1) + i32(0) + text("Program 1")
            + i32(1) + i32(0) + i32(1) + f32(float(value)))
    with open(path, "wb") as handle:
        handle.write(data)
    return 0


def record_seeds(folder):
    """Primitive id and format version (uint16 each), then the record."""
    os.makedirs(folder, exist_ok=True)
    head = lambda primitive, version: struct.pack("<HH", primitive, version)
    arrays = b"".join(f32(v) for program in ARRAY for v in program)
    files = {
        "preset_array_409_v156": head(409, 156) + i32(3) + i32(2) + arrays + b"\x01"
        + f32(7.0) + f32(8.0) + f32(2.5),
        "preset_array_409_v100": head(409, 100) + i32(3) + i32(2) + arrays + b"\x00"
        + f32(7.0) + f32(8.0) + i32(4),
        "preset_array_409_v70": head(409, 70) + i32(3) + i32(2) + arrays + b"\x00",
        "preset_array_409_empty": head(409, 156) + i32(0) + i32(3) + b"\x00" + f32(1) + f32(2) + f32(3)
        + f32(0.0),
        "preset_string_536_v156": head(536, 156) + i32(3) + b"".join(text(s) for s in STRINGS) + b"\x00"
        + text("now") + f32(1.5),
        "preset_string_536_v146": head(536, 146) + i32(1) + text("p") + b"\x01" + text("") + i32(6),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(data)
    return 0


def dump(path, kind):
    with open(path, "rb") as handle:
        parsed = parse(handle.read(), kind == "bank")
    print("names %r" % parsed["names"])
    for index, values in enumerate(parsed["values"]):
        print("record %d: %r" % (index, values))
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "write":
        return write(argv[2])
    if len(argv) == 4 and argv[1] == "check":
        return check(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "seeds":
        return seeds(argv[2])
    if len(argv) == 4 and argv[1] == "single":
        return single(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "recordseeds":
        return record_seeds(argv[2])
    if len(argv) == 4 and argv[1] == "dump":
        return dump(argv[2], argv[3])
    if len(argv) == 3 and argv[1] == "tableseeds":
        return table_seeds(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
