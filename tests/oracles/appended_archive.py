#!/usr/bin/python3
"""Independent reader and writer of the archive appended to the run-time library.

  appended_archive.py list ARCHIVE                 entries, first record first: name offset size
  appended_archive.py extract ARCHIVE NAME OUT     an entry's bytes (schematic entries un-rotated)
  appended_archive.py write RUNTIME OUT [--stream NAME=PATH] [--file PATH] ...
"""
import struct
import sys

ROTATION = (3, 6, 1, 5)
MARKER = b"PQXV"


def rotate(data, left):
    out = bytearray(data)
    for i, byte in enumerate(out):
        bits = ROTATION[i % 4]
        if not left:
            bits = (8 - bits) % 8
        out[i] = ((byte << bits) | (byte >> (8 - bits))) & 0xFF
    return bytes(out)


def read_entries(blob):
    if len(blob) < 8 or blob[-4:] != MARKER:
        return []
    (count,) = struct.unpack_from("<I", blob, len(blob) - 8)
    entries = []
    end = len(blob) - 8
    for _ in range(count):
        (length,) = struct.unpack_from("<i", blob, end - 4)
        name = blob[end - 4 - length:end - 4].split(b"\0")[0]
        size, = struct.unpack_from("<I", blob, end - 8 - length)
        offset, = struct.unpack_from("<I", blob, end - 12 - length)
        entries.append((name.decode("latin-1"), offset, size))
        end -= length + 12
    entries.reverse()
    return entries


def main(argv):
    command = argv[1]
    if command == "list":
        blob = open(argv[2], "rb").read()
        for name, offset, size in read_entries(blob):
            print(name, offset, size)
        return 0
    if command == "extract":
        blob = open(argv[2], "rb").read()
        for name, offset, size in read_entries(blob):
            if name == argv[3]:
                data = blob[offset:offset + size]
                if name.endswith(".tks"):
                    data = rotate(data, left=False)
                open(argv[4], "wb").write(data)
                return 0
        return 1
    if command == "write":
        out = bytearray(open(argv[2], "rb").read())
        records = []
        args = argv[4:]
        while args:
            kind, value = args[0], args[1]
            args = args[2:]
            if kind == "--stream":
                name, path = value.split("=", 1)
                data = rotate(open(path, "rb").read(), left=True)
            else:
                name, data = value, open(value, "rb").read()
            records.append((name.encode("latin-1"), len(out), len(data)))
            out += data
        for name, offset, size in records:
            out += struct.pack("<II", offset, size) + name + struct.pack("<I", len(name))
        out += struct.pack("<I", len(records)) + MARKER
        open(argv[3], "wb").write(out)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
