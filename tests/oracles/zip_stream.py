#!/usr/bin/python3
"""Zip containers of a schematic stream, made with Python's zipfile and struct.

  zip_stream.py make OUT PLAIN NAME deflated|stored SIZE   a good container and its plain bytes
  zip_stream.py lying OUT                                   declares more bytes than it holds
  zip_stream.py crc OUT                                     a wrong checksum
  zip_stream.py bomb OUT                                    declares 10 GB (zip64) over a little data
  zip_stream.py zeros OUT SIZE                              SIZE zero bytes, deflated
"""
import io
import struct
import sys
import zipfile
import zlib


def plain_bytes(size):
    pattern = b"".join(struct.pack("<I", i * 2654435761 % 1000) for i in range(4096))
    return (pattern * (size // len(pattern) + 1))[:size]


def make(name, method, data):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        archive.writestr(zipfile.ZipInfo(name, (1980, 1, 1, 0, 0, 0)), data, compress_type=method)
    return bytearray(buffer.getvalue())


def central_offset(blob):
    end = blob.rfind(b"PK\x05\x06")
    return struct.unpack_from("<I", blob, end + 16)[0]


def patch(blob, local_offset, central_field_offset, fmt, value):
    struct.pack_into(fmt, blob, local_offset, value)
    struct.pack_into(fmt, blob, central_offset(blob) + central_field_offset, value)


def bomb():
    data = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = data.compress(b"\0" * 100000) + data.flush()
    crc = zlib.crc32(b"\0" * 100000)
    name = b"schematic.pqm"
    extra = struct.pack("<HHQQ", 1, 16, 10 * 1000 ** 3, len(packed))
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                        len(name), len(extra)) + name + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF,
                          0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    body = local + packed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(body), 0)
    return body + central + end


def write_zeros(out, size):
    """Streams the entry, so that a large size needs little memory here."""
    piece = b"\0" * (1 << 20)
    info = zipfile.ZipInfo("schematic.pqm", (1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    with zipfile.ZipFile(out, "w") as archive:
        with archive.open(info, "w") as entry:
            left = size
            while left > 0:
                entry.write(piece[:min(left, len(piece))])
                left -= min(left, len(piece))
    return 0


def main(argv):
    command, out = argv[1], argv[2]
    if command == "make":
        plain_path, name, method, size = argv[3], argv[4], argv[5], int(argv[6])
        data = plain_bytes(size)
        open(plain_path, "wb").write(data)
        blob = make(name, zipfile.ZIP_DEFLATED if method == "deflated" else zipfile.ZIP_STORED, data)
    elif command == "lying":
        blob = make("schematic.pqm", zipfile.ZIP_DEFLATED, plain_bytes(5000))
        patch(blob, 22, 24, "<I", 6000)
    elif command == "crc":
        blob = make("schematic.pqm", zipfile.ZIP_DEFLATED, plain_bytes(5000))
        crc = struct.unpack_from("<I", blob, 14)[0] ^ 0x1
        patch(blob, 14, 16, "<I", crc)
    elif command == "bomb":
        blob = bomb()
    elif command == "zeros":
        return write_zeros(out, int(argv[3]))
    else:
        return 2
    open(out, "wb").write(bytes(blob))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
