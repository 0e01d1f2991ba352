#!/usr/bin/python3
"""The board modules' claw-data decodings, written from their description.

Prints one line per 16-bit value w (0..65535):
  w <w> <gyro> <segway> <proximity> <temperature>
and one line per byte b (0..255):
  b <b> <acceleration>
Floats are printed with repr, so the test can compare them closely.
"""
import math
import sys


def offset_binary(w):
    v = w ^ 0x8000
    return v - 65535 if v >= 32768 else v


def main():
    out = []
    for w in range(65536):
        gyro = offset_binary(w)
        segway = offset_binary(w) * 0.001
        proximity = 0.2 * math.log10(w + 1)
        temperature = w * 0.01
        out.append("w %d %d %r %r %r" % (w, gyro, segway, proximity, temperature))
    for b in range(256):
        axis = (b - 128) / 128 if b <= 128 else (b - 128) / 127
        out.append("b %d %r" % (b, axis))
    sys.stdout.write("\n".join(out) + "\n")


main()
