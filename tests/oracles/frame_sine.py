#!/usr/bin/python3
# One period of a sine over n samples as a Frame fills it: the step and the
# phase accumulate in float32, each sample is sin(phase) rounded to float32.
# Prints the samples' bit patterns as hexadecimal, comma-separated.
import sys

import numpy as np


def main():
    count = int(sys.argv[1])
    step = np.float32(6.2831855) / np.float32(count)
    phase = np.float32(0.0)
    bits = []
    for _ in range(count):
        sample = np.float32(np.sin(np.float64(phase)))
        bits.append("%08x" % np.array([sample], dtype=np.float32).view(np.uint32)[0])
        phase = np.float32(phase + step)
    print(",".join(bits))


if __name__ == "__main__":
    main()
