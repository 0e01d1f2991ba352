#!/usr/bin/env python3
"""Program (fxp) and bank (fxb) files written and read with struct.

Header fields are 32-bit big-endian: "CcnK", byte size (chunk length + 52 for
a program, + 152 for a bank), "FPCh"/"FBCh", format version 1, plug-in id,
version, parameter count 1 / program count, then a 28-byte zero-filled program
name / 128 zero bytes, the chunk length and the chunk. The chunk starts with
"/C/" and the version (int32 little-endian); the rest is the preset bank chunk
that preset_chunk.py parses. The values are preset_chunk.py's layout.

  fxp.py check FILE     parses a file written by the C++ code (kind by its tag)
  fxp.py write DIR      files for the loader: good ones and spoilt variants
  fxp.py seeds DIR      seed corpus of the preset_file fuzz target
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import preset_chunk  # noqa: E402

PLUGIN_ID = b"TkPl"
VERSION = 7


def be32(value):
    return struct.pack(">i", value)


def body(bank):
    """The bank chunk after "/C/" and the version."""
    return preset_chunk.chunk(bank, header=False)


def make_file(bank, version=VERSION, chunk_version=None, plugin_id=PLUGIN_ID, magic=b"CcnK", fmt=1, cut=0):
    chunk = b"/C/" + struct.pack("<i", VERSION if chunk_version is None else chunk_version) + body(bank)
    if cut:
        chunk = chunk[:-cut]
    out = magic + be32(len(chunk) + (152 if bank else 52))
    out += (b"FBCh" if bank else b"FPCh") + be32(fmt) + plugin_id + be32(version)
    if bank:
        out += be32(3) + bytes(128)
    else:
        name = preset_chunk.NAMES[preset_chunk.CURRENT].encode("cp1252")[:27]
        out += be32(1) + name + bytes(28 - len(name))
    return out + be32(len(chunk)) + chunk


def check(path):
    with open(path, "rb") as handle:
        data = handle.read()
    problems = []
    magic, size, tag, fmt, plugin_id, version, count = struct.unpack(">4si4si4sii", data[:28])
    bank = tag == b"FBCh"
    if magic != b"CcnK" or tag not in (b"FBCh", b"FPCh") or fmt != 1:
        problems.append("magic %r tag %r format %r" % (magic, tag, fmt))
    header = 160 if bank else 60
    (length,) = struct.unpack(">i", data[header - 4:header])
    if length != len(data) - header or size != length + (152 if bank else 52):
        problems.append("size %d chunk length %d file %d" % (size, length, len(data)))
    if plugin_id != PLUGIN_ID or version != VERSION:
        problems.append("id %r version %r" % (plugin_id, version))
    if bank:
        if count != 3 or data[28:156] != bytes(128):
            problems.append("program count %r or reserved bytes" % count)
    else:
        name = data[28:56]
        expected = preset_chunk.NAMES[preset_chunk.CURRENT].encode("cp1252")
        if count != 1 or name != expected + bytes(28 - len(expected)):
            problems.append("parameter count %r name %r" % (count, name))
    chunk = data[header:]
    if chunk[:3] != b"/C/" or struct.unpack("<i", chunk[3:7])[0] != VERSION:
        problems.append("chunk start %r" % chunk[:7])
    try:
        parsed = preset_chunk.parse(chunk, bank)
    except ValueError as error:
        problems.append("chunk: %s" % error)
    else:
        current = preset_chunk.CURRENT
        if bank:
            values = [preset_chunk.FLOAT_A, preset_chunk.ARRAY, preset_chunk.STRINGS, preset_chunk.FLOAT_B]
            names = preset_chunk.NAMES
        else:
            values = [preset_chunk.FLOAT_A[current], preset_chunk.ARRAY[current],
                      preset_chunk.STRINGS[current], preset_chunk.FLOAT_B[current]]
            names = [preset_chunk.NAMES[current]]
        if parsed["values"] != values or parsed["names"] != names or parsed["index"] != current:
            problems.append("chunk values %r names %r" % (parsed["values"], parsed["names"]))
        if chunk[7:] != body(bank):
            problems.append("chunk bytes differ from the oracle's")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def variants():
    return {
        "bank.fxb": make_file(True),
        "program.fxp": make_file(False),
        "bad_magic.fxb": make_file(True, magic=b"CcnX"),
        "format_2.fxb": make_file(True, fmt=2),
        "other_id.fxb": make_file(True, plugin_id=b"Othr"),
        "version_11.fxb": make_file(True, version=11),
        "chunk_version_11.fxb": make_file(True, chunk_version=11),
        "short_chunk.fxb": make_file(True, cut=5),
    }


def write(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in variants().items():
        with open(os.path.join(folder, name), "wb") as handle:
            handle.write(data)
    return 0


def seeds(folder):
    """The first byte chooses a program file (1) or a bank file (0)."""
    os.makedirs(folder, exist_ok=True)
    for name, data in variants().items():
        mode = b"\x01" if name.endswith(".fxp") else b"\x00"
        with open(os.path.join(folder, name.replace(".", "_")), "wb") as handle:
            handle.write(mode + data)
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    if len(argv) == 3 and argv[1] == "write":
        return write(argv[2])
    if len(argv) == 3 and argv[1] == "seeds":
        return seeds(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
