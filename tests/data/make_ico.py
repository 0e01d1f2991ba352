#!/usr/bin/python3
"""Writes icon files (.ico) from our own pixel patterns, with struct and zlib only.

  make_ico.py OUT KIND [PNG_OUT]

KIND: three (a 16x16 32-bit DIB, a 32x32 8-bit DIB with a mask, a 48x48 PNG;
PNG_OUT receives the PNG), dib (one 24x20 4-bit DIB with a mask, the largest),
or a damaged file: count_past_end, offset_past_end, huge_size, too_wide,
short_png, bad_depth, zero_count, not_icon.
Pixel (x, y) of every image is red x*8, green y*8, blue 128; DIB masks hide
the pixels where x == y.
"""
import struct
import sys
import zlib


def colour(x, y):
    return (x * 8) & 0xFF, (y * 8) & 0xFF, 128


def png(width, height):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(colour(x, y)) + b"\xff" for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def row_bytes(width, bits):
    return ((width * bits + 31) // 32) * 4


def mask(width, height):
    out = b""
    for row in range(height):
        y = height - 1 - row
        bits = bytearray(row_bytes(width, 1))
        for x in range(width):
            if x == y:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def dib(width, height, bits):
    palette = b""
    lookup = {}
    if bits <= 8:
        entries = []
        for y in range(height):
            for x in range(width):
                c = colour(x, y)
                if c not in lookup and len(entries) < (1 << bits):
                    lookup[c] = len(entries)
                    entries.append(c)
        palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries)
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0,
                         len(palette) // 4 if bits <= 8 else 0, 0)
    pixels = b""
    for row in range(height):
        y = height - 1 - row
        line = bytearray()
        if bits == 32:
            for x in range(width):
                r, g, b = colour(x, y)
                line += bytes((b, g, r, 0 if x == y else 255))
        elif bits == 24:
            for x in range(width):
                r, g, b = colour(x, y)
                line += bytes((b, g, r))
        else:
            acc = 0
            count = 0
            for x in range(width):
                acc = (acc << bits) | lookup.get(colour(x, y), 0)
                count += bits
                if count == 8:
                    line.append(acc)
                    acc = count = 0
            if count:
                line.append(acc << (8 - count))
        line += bytes(row_bytes(width, bits) - len(line))
        pixels += bytes(line)
    return header + palette + pixels + mask(width, height)


def icon(images, count=None, offsets=None, sizes=None):
    n = len(images) if count is None else count
    out = struct.pack("<HHH", 0, 1, n)
    at = 6 + 16 * len(images)
    body = b""
    for i, (width, height, bits, data) in enumerate(images):
        offset = at + len(body) if offsets is None or offsets[i] is None else offsets[i]
        size = len(data) if sizes is None else sizes[i]
        out += struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, 0, 0, 1, bits, size, offset)
        body += data
    return out + body


def main(argv):
    out, kind = argv[1], argv[2]
    three = [(16, 16, 32, dib(16, 16, 32)), (32, 32, 8, dib(32, 32, 8)), (48, 48, 32, png(48, 48))]
    files = {
        "three": lambda: icon(three),
        "dib": lambda: icon([(16, 16, 32, dib(16, 16, 32)), (24, 20, 4, dib(24, 20, 4))]),
        "count_past_end": lambda: icon(three, count=400),
        "offset_past_end": lambda: icon(three, offsets=[None, None, 1 << 20]),
        "huge_size": lambda: icon(three, sizes=[len(three[0][3]), 5 << 20, len(three[2][3])]),
        "too_wide": lambda: icon([(0, 0, 32, png(300, 16))]),
        "short_png": lambda: icon([(48, 48, 32, png(48, 48)[:20])]),
        "bad_depth": lambda: icon([(16, 16, 32, dib(16, 16, 32)[:14] + b"\x07\x00" + dib(16, 16, 32)[16:])]),
        "zero_count": lambda: struct.pack("<HHH", 0, 1, 0),
        "not_icon": lambda: b"GIF89a" + bytes(64),
    }
    with open(out, "wb") as f:
        f.write(files[kind]())
    if len(argv) > 3:
        with open(argv[3], "wb") as f:
            f.write(png(48, 48))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
