#!/usr/bin/python3
"""Writes the WAV fixtures of the audio file tests into a folder.

Each file is built byte by byte with struct, from the RIFF layout, so that
the tests can hold headers that no audio tool would write: wrong sizes,
unusual chunk orders, odd chunks with their pad bytes, sampler loops.

usage: make_fixtures.py OUTDIR
"""
import os
import struct
import sys


def chunk(tag, body, size=None):
    """A chunk with its pad byte; size overrides the stated size."""
    stated = len(body) if size is None else size
    pad = b"\0" if len(body) % 2 else b""
    return tag + struct.pack("<I", stated) + body + pad


def riff(*chunks, size=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if size is None else size) + body


def fmt(tag=1, channels=1, rate=44100, bits=16, extra=b"", size=None):
    align = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra
    return chunk(b"fmt ", body, size)


def data(raw, size=None):
    return chunk(b"data", raw, size)


def s16(*values):
    return struct.pack("<%dh" % len(values), *values)


def s24(*values):
    return b"".join(struct.pack("<i", v)[:3] for v in values)


def smpl(loops, count=None):
    header = struct.pack("<7I", 0, 0, 22675, 60, 0, 0, 0)
    body = header + struct.pack("<II", len(loops) if count is None else count, 0)
    for kind, start, end in loops:
        body += struct.pack("<6I", 0, kind, start, end, 0, 0)
    return chunk(b"smpl", body)


FIXTURES = {
    "list_between.wav": riff(fmt(), chunk(b"LIST", b"INFOjunk"), data(s16(100, -100, 200)),
                             chunk(b"LIST", b"INFOtail")),
    "data_before_fmt.wav": riff(data(s16(1, 2)), fmt()),
    "odd_chunk_first.wav": riff(chunk(b"junk", b"abc"), fmt(), data(s16(7))),
    "riff_size_short.wav": riff(fmt(), data(s16(1, 2, 3)), size=4),
    "fmt16.wav": riff(fmt(), data(s16(16384))),
    "fmt14.wav": riff(chunk(b"fmt ", struct.pack("<HHIIH", 1, 1, 44100, 88200, 2)), data(s16(1))),
    "extensible.wav": riff(fmt(tag=0xFFFE, extra=struct.pack("<HHI", 22, 16, 3) + b"\0" * 16), data(s16(1))),
    "u8.wav": riff(fmt(bits=8), data(bytes([0, 128, 255]))),
    "s16_min.wav": riff(fmt(), data(s16(-32768, 32767))),
    "s24.wav": riff(fmt(bits=24), data(s24(-0x800000, 0x7FFFFF))),
    "stereo_s16.wav": riff(fmt(channels=2, rate=22050), data(s16(1000, -1000, 2000, -2000))),
    "six_channels.wav": riff(fmt(channels=6), data(s16(600, 1200, 1800, 2400, 3000, 3600))),
    "empty_data.wav": riff(fmt(), data(b"")),
    "f64.wav": riff(fmt(tag=3, bits=64), data(struct.pack("<2d", 0.5, -0.5))),
    "i64.wav": riff(fmt(tag=1, bits=64), data(struct.pack("<2q", 1, -1))),
    "bits4.wav": riff(fmt(bits=4), data(b"\x12\x34")),
    "zero_channels.wav": riff(fmt(channels=0), data(s16(1, 2))),
    # 100 bytes or so that claim far more than they hold.
    "huge_data.wav": riff(fmt(), data(s16(*range(30)), size=0xFFFFFFF0)),
    "huge_fmt.wav": riff(chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16) + b"\0" * 60,
                               size=0xFFFFFFF0)),
    "half_value.wav": riff(fmt(), data(s16(5) + b"\x01")),
    # Sampler loops for the SFZ loop reader.
    "smpl_loop.wav": riff(fmt(), data(s16(0, 0)), smpl([(0, 1000, 1999)])),
    "smpl_after_odd_list.wav": riff(fmt(), chunk(b"LIST", b"INFOabcde"), data(s16(0)), smpl([(1, 1000, 1999)])),
    "smpl_count_huge.wav": riff(fmt(), data(s16(0)), chunk(b"smpl", struct.pack("<7I", 0, 0, 0, 60, 0, 0, 0)
                                                                   + struct.pack("<II", 2 ** 31, 0) + b"\0" * 4)),
    "smpl_no_loops.wav": riff(fmt(), data(s16(0)), smpl([])),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, content in FIXTURES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
