#!/usr/bin/python3
"""Reference model of the Windows C runtime's rand/srand.

Usage: crt_rand.py SEED COUNT  -- prints COUNT results after srand(SEED).
"""
import sys


def rand_sequence(seed, count):
    state = seed & 0xFFFFFFFF
    for _ in range(count):
        state = (state * 214013 + 2531011) & 0xFFFFFFFF
        yield (state >> 16) & 0x7FFF


if __name__ == "__main__":
    seed, count = int(sys.argv[1], 0), int(sys.argv[2])
    print(" ".join(str(value) for value in rand_sequence(seed, count)))
