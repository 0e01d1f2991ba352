#!/usr/bin/python3
"""Reference model of a Wii remote's pitch and roll from acceleration (in g).

Usage: wii_tilt.py X Y Z [X Y Z ...] -- prints "pitch roll" in degrees after
each reading, starting from 0 0. The angles follow a reading only while the
squared length stays within 0.8 ... 1.2 for two readings in a row (the
remote is nearly at rest); pitch is the tip about the x axis (asin of y over
the length), roll the tip about the y axis (asin of x over the length).
"""
import math
import sys


def tilt(readings):
    pitch = roll = 0.0
    resting_before = False
    for x, y, z in readings:
        square = x * x + y * y + z * z
        resting = 0.8 <= square <= 1.2
        if resting and resting_before:
            length = math.sqrt(square)
            pitch = math.degrees(math.asin(max(-1.0, min(1.0, y / length))))
            roll = math.degrees(math.asin(max(-1.0, min(1.0, x / length))))
        resting_before = resting
        yield pitch, roll


if __name__ == "__main__":
    values = [float(v) for v in sys.argv[1:]]
    readings = [tuple(values[i:i + 3]) for i in range(0, len(values) - 2, 3)]
    for pitch, roll in tilt(readings):
        print(f"{pitch:.6f} {roll:.6f}")
