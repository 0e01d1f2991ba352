#!/usr/bin/python3
"""Checks a render of the demo whose Level knob was dragged: the level over
the second window is 1.5 times that over the first, and over the third 0.5
times it, each within 2 %. Exits with 1 when a ratio is off.

    demo-knob-report.py RENDER.wav
"""
import sys

import numpy

from riff_wave import first_channel, read_riff

# Seconds: before the first drag, between the drags, after the second.
WINDOWS = [(0.2, 0.9), (1.2, 2.3), (2.7, 3.8)]
RATIOS = [1.5, 0.5]
TOLERANCE = 0.02


def rms(samples, rate, start, end):
    part = samples[int(start * rate):int(end * rate)]
    return float(numpy.sqrt(numpy.mean(numpy.square(part, dtype=numpy.float64))))


def main(arguments):
    if len(arguments) != 1:
        print(__doc__)
        return 2
    tag, channels, rate, bits, data = read_riff(arguments[0])
    if tag == 3 and bits == 32:
        values = numpy.frombuffer(data, dtype="<f4")
    elif tag == 1 and bits == 16:
        values = numpy.frombuffer(data, dtype="<i2") / 32768.0
    else:
        print("%s: neither 32-bit float nor 16-bit samples" % arguments[0])
        return 1
    samples = first_channel(values, channels).astype(numpy.float64)
    levels = [rms(samples, rate, start, end) for start, end in WINDOWS]
    failed = False
    print("rms %s" % " ".join("%.6f" % level for level in levels))
    if levels[0] <= 0:
        print("no sound before the first drag")
        return 1
    for level, expected, (start, end) in zip(levels[1:], RATIOS, WINDOWS[1:]):
        ratio = level / levels[0]
        good = abs(ratio - expected) <= TOLERANCE * expected
        failed |= not good
        print("%.1f-%.1f s: %.4f times the first (want %.2f) %s" % (start, end, ratio, expected,
                                                                   "ok" if good else "FAILED"))
    if failed:
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
