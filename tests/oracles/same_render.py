#!/usr/bin/python3
"""Compares two float WAV renders of the same schematic sample for sample.

    same_render.py FIRST.wav SECOND.wav

Exit 0 when rate, shape and every sample bit agree. Otherwise exit 1 and list
each run of differing frames per channel: where it starts and ends and the
largest difference in it, so that each can be traced to its cause.
"""
import os
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wav_peak import read_wav  # noqa: E402


def differing_runs(first, second):
    """(channel, first frame, last frame, largest difference) of each run."""
    runs = []
    differs = first.view("<u4") != second.view("<u4")
    for channel in range(first.shape[1]):
        frames = numpy.flatnonzero(differs[:, channel])
        if len(frames) == 0:
            continue
        breaks = numpy.flatnonzero(numpy.diff(frames) > 1)
        starts = numpy.concatenate(([frames[0]], frames[breaks + 1]))
        ends = numpy.concatenate((frames[breaks], [frames[-1]]))
        for start, end in zip(starts, ends):
            part = slice(int(start), int(end) + 1)
            largest = float(numpy.max(numpy.abs(first[part, channel].astype(numpy.float64) -
                                                second[part, channel].astype(numpy.float64))))
            runs.append((channel, int(start), int(end), largest))
    return runs


def main(argv):
    if len(argv) != 3:
        raise SystemExit("usage: same_render.py FIRST.wav SECOND.wav")
    rate, first = read_wav(argv[1])
    other_rate, second = read_wav(argv[2])
    if rate != other_rate or first.shape != second.shape:
        print("rates %d and %d, shapes %s and %s" % (rate, other_rate, first.shape, second.shape))
        return 1
    runs = differing_runs(first, second)
    print("frames=%d channels=%d largest=%.6f differing runs=%d" %
          (first.shape[0], first.shape[1], float(numpy.max(numpy.abs(first))), len(runs)))
    for channel, start, end, largest in runs[:50]:
        print("channel %d frames %d..%d largest difference %.9g" % (channel, start, end, largest))
    return 0 if not runs else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
