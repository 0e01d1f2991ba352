#!/usr/bin/python3
"""Compares two float WAV files sample for sample and finds the strongest
frequency of the first one's first channel, with numpy.

  wav_peak.py FIRST.wav SECOND.wav

Prints "frames=N channels=C equal=0|1 peak=HZ largest=L". Only 32-bit float PCM
(format 3) is read.
"""
import struct
import sys

import numpy


def read_wav(path):
    data = open(path, "rb").read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("%s: not a WAV file" % path)
    at = 12
    channels = rate = bits = fmt = None
    samples = None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            fmt, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
        elif chunk == b"data":
            samples = body
        at += 8 + size + (size & 1)
    if fmt not in (3, 0xFFFE) or bits != 32 or samples is None:
        raise SystemExit("%s: not 32-bit float samples" % path)
    frames = numpy.frombuffer(samples, dtype="<f4").reshape(-1, channels)
    return rate, frames


def main(argv):
    rate, first = read_wav(argv[1])
    other_rate, second = read_wav(argv[2])
    equal = other_rate == rate and first.shape == second.shape and numpy.array_equal(first, second)
    spectrum = numpy.abs(numpy.fft.rfft(first[:, 0] * numpy.hanning(len(first))))
    spectrum[0] = 0
    peak = numpy.argmax(spectrum) * rate / len(first)
    print("frames=%d channels=%d equal=%d peak=%.1f largest=%.3f" % (first.shape[0], first.shape[1], int(equal), peak,
                                                                   float(numpy.max(numpy.abs(first)))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
