#!/usr/bin/python3
"""Checks a render of ruby-frames.tks, whose script halves each frame of the
input: with L = max(256, BLOCK) samples of latency, every output sample from
L on is float32(0.5 * input[n - L]), bit for bit. Exits with 1 when a sample
is off.

    ruby-frames-report.py BLOCK INPUT.wav RENDER.wav
    ruby-frames-report.py --sweep SECONDS RATE OUT.wav   (a float32 sweep, for
                                                           hosts without sox)
"""
import struct
import sys

import numpy

from riff_wave import first_channel, read_riff

# The frame-to-stream component plays a frame one largest block ahead, at
# least this many samples.
MINIMUM_LEAD = 256


def float_samples(path):
    tag, channels, rate, bits, data = read_riff(path)
    if tag != 3 or bits != 32:
        raise SystemExit("%s: not 32-bit float samples" % path)
    return first_channel(numpy.frombuffer(data, dtype="<f4"), channels), rate


def write_sweep(seconds, rate, path):
    """A mono float32 sine sweep from 20 Hz to 20 kHz at 0.9."""
    count = int(round(seconds * rate))
    times = numpy.arange(count) / rate
    low, high = 20.0, 20000.0
    phase = 2 * numpy.pi * low * seconds / numpy.log(high / low) * (numpy.exp(times / seconds * numpy.log(high / low)) - 1)
    data = (0.9 * numpy.sin(phase)).astype("<f4").tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 3, 1, rate, rate * 4, 4,
                         32, b"data", len(data))
    with open(path, "wb") as out:
        out.write(header + data)


def main(arguments):
    if len(arguments) == 4 and arguments[0] == "--sweep":
        write_sweep(float(arguments[1]), int(arguments[2]), arguments[3])
        return 0
    if len(arguments) != 3:
        print(__doc__)
        return 2
    block = int(arguments[0])
    source, _ = float_samples(arguments[1])
    render, _ = float_samples(arguments[2])
    lead = max(MINIMUM_LEAD, block)
    count = min(len(render), len(source) + lead)
    if count <= lead:
        print("%s: only %d frames" % (arguments[2], len(render)))
        return 1
    expected = (numpy.float32(0.5) * source[:count - lead]).astype(numpy.float32)
    got = render[lead:count]
    # Bit patterns, so that a NaN or a -0 for +0 counts as wrong too.
    wrong = numpy.flatnonzero(got.view(numpy.uint32) != expected.view(numpy.uint32))
    print("latency %d: frames %d-%d: %d of %d exact" % (lead, lead, count, got.size - wrong.size, got.size))
    nonzero = numpy.count_nonzero(expected)
    print("non-zero expected samples: %d" % nonzero)
    if wrong.size:
        first = wrong[0]
        print("first wrong frame %d holds %r, expected %r" % (lead + first, float(got[first]), float(expected[first])))
        return 1
    if nonzero == 0:
        print("the input is silent")
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
