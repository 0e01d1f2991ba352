#!/usr/bin/python3
"""Checks a render of ruby-sum.tks: from the block that holds each change of
A (parameter 0) or B (parameter 1) on, every sample is float32(A + B), and
before the first change every sample is 0. The changes are read from the
host script ("<seconds>s param <index> <value>" lines). Exits with 1 when a
sample is off.

    ruby-sum-report.py BLOCK SCRIPT.txt RENDER.wav
"""
import sys

import numpy

from riff_wave import first_channel, read_riff


def read_changes(path, rate):
    """(frame, index, value) of each parameter change, in script order."""
    changes = []
    with open(path, encoding="utf-8") as script:
        for line in script:
            words = line.split("#", 1)[0].split()
            if len(words) != 4 or words[1] != "param":
                continue
            when = words[0]
            frame = round(float(when[:-1]) * rate) if when.endswith("s") else int(when)
            changes.append((frame, int(words[2]), float(words[3])))
    return sorted(changes, key=lambda change: change[0])


def main(arguments):
    if len(arguments) != 3:
        print(__doc__)
        return 2
    block = int(arguments[0])
    tag, channels, rate, bits, data = read_riff(arguments[2])
    if tag != 3 or bits != 32:
        print("%s: not 32-bit float samples" % arguments[2])
        return 1
    samples = first_channel(numpy.frombuffer(data, dtype="<f4"), channels)
    changes = read_changes(arguments[1], rate)
    if not changes:
        print("%s: no parameter changes" % arguments[1])
        return 1
    values = [numpy.float32(0), numpy.float32(0)]
    spans = [(0, numpy.float32(0))]
    for frame, index, value in changes:
        values[index] = numpy.float32(value)
        spans.append(((frame // block) * block, numpy.float32(values[0] + values[1])))
    failed = False
    for number, (start, expected) in enumerate(spans):
        end = spans[number + 1][0] if number + 1 < len(spans) else len(samples)
        part = samples[start:end]
        wrong = numpy.flatnonzero(part != expected)
        good = end > start and wrong.size == 0
        failed |= not good
        detail = "" if wrong.size == 0 else ", first wrong frame %d holds %r" % (start + wrong[0],
                                                                                   float(part[wrong[0]]))
        print("frames %d-%d: %r in %d of %d%s %s" % (start, end, float(expected), part.size - wrong.size,
                                                     part.size, detail, "ok" if good else "FAILED"))
    if failed:
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
