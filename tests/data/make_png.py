#!/usr/bin/python3
"""Writes small RGBA PNG files with Python's zlib and struct, for the image tests.

  make_png.py OUT WIDTH HEIGHT PATTERN      PATTERN: gradient, checker, transparent-red, transparent-blue, opaque-white
  make_png.py OUT WIDTH HEIGHT header-only  a valid signature and header declaring that size, no pixels
  make_png.py OUT WIDTH HEIGHT zeros        8-bit grey, every pixel 0: a small file that decodes huge
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pixel(pattern, x, y):
    if pattern == "gradient":
        return (x * 40 % 256, y * 60 % 256, (x + y) * 25 % 256, (255, 128, 0, 64)[(x + y) % 4])
    if pattern == "checker":
        return (255, 255, 255, 255) if (x + y) % 2 else (0, 0, 0, 255)
    if pattern == "transparent-red":
        return (255, 0, 0, 0) if x == 0 else (10, 20, 30, 255)
    if pattern == "transparent-blue":
        return (0, 0, 255, 0) if x == 0 else (10, 20, 30, 255)
    if pattern == "opaque-white":
        return (255, 255, 255, 255) if x == 0 else (10, 20, 30, 255)
    raise SystemExit("unknown pattern " + pattern)


def main(argv):
    out, width, height, pattern = argv[1], int(argv[2]), int(argv[3]), argv[4]
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    if pattern == "header-only":
        rows = b""
    elif pattern == "zeros":
        header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
        compressor = zlib.compressobj(9)
        row = bytes(width + 1)
        parts = [compressor.compress(row) for _ in range(height)]
        rows = b"".join(parts) + compressor.flush()
    else:
        raw = bytearray()
        for y in range(height):
            raw.append(0)
            for x in range(width):
                raw.extend(pixel(pattern, x, y))
        rows = zlib.compress(bytes(raw))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", rows) + chunk(b"IEND", b"")
    open(out, "wb").write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
