#!/usr/bin/python3
"""Decodes an exported application's header (docs/formats.md), with struct only.

  app_header.py FILE TREE_BYTES

FILE holds the plain header stream; TREE_BYTES is the length of the module
record (field 14), which only a module reader could find. Prints one
"number name=value" line per field.
"""
import struct
import sys


def text(data, at):
    n = data[at]
    at += 1
    if n == 0xFF:
        n = struct.unpack_from("<H", data, at)[0]
        at += 2
        if n == 0xFFFF:
            n = struct.unpack_from("<I", data, at)[0]
            at += 4
    return data[at:at + n].decode("cp1252"), at + n


def main(argv):
    data = open(argv[1], "rb").read()
    tree = int(argv[2])
    out = []
    width, height, options, zoom, constant = struct.unpack_from("<ffiff", data, 0)
    at = 20
    name, at = text(data, at)
    modules, nowave, codesize, ruby, day, month, year, trigger = struct.unpack_from("<iBiihhhi", data, at)
    at += 4 + 1 + 4 + 4 + 6 + 4
    images = struct.unpack_from("<i", data, at)[0]
    at += 4
    for _ in range(images):
        length = struct.unpack_from("<i", data, at)[0]
        at += 4 + length
    at += tree
    count = struct.unpack_from("<i", data, at)[0]
    path = struct.unpack_from("<%di" % max(count, 0), data, at + 4)
    at += 4 + 4 * max(count, 0)
    red, green, blue = data[at], data[at + 1], data[at + 2]
    if at + 3 != len(data):
        raise SystemExit("%d bytes after the background colour" % (len(data) - at - 3))
    fields = [("width", "%g" % width), ("height", "%g" % height), ("options", options), ("zoom", "%g" % zoom),
              ("constant", "%g" % constant), ("name", name), ("modules", modules), ("nowave", nowave),
              ("codesize", codesize), ("ruby", ruby), ("date", "%d.%d.%d" % (day, month, year)),
              ("trigger", trigger), ("images", images), ("tree", tree),
              ("preset", ",".join(str(v) for v in path)), ("background", "%d,%d,%d" % (red, green, blue))]
    for number, (key, value) in enumerate(fields, 1):
        out.append("%d %s=%s" % (number, key, value))
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
