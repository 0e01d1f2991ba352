#!/usr/bin/python3
"""Compares two zipped schematic streams: their entries must be equal but for
the 64-bit immediates of movabs instructions (REX.W B8+r) in stored machine
code. Loading patches the process's own wave-table addresses there, so a
stream written again by another process differs in exactly those bytes.

    same_stream.py A.tks B.tks     exit 0 when they agree, 1 with the first difference
"""
import sys
import zipfile


def entry(path):
    with zipfile.ZipFile(path) as archive:
        return archive.read(archive.namelist()[0])


def in_movabs_immediate(data, index):
    for start in range(max(0, index - 9), index - 1):
        if data[start] in (0x48, 0x49) and 0xB8 <= data[start + 1] <= 0xBF and start + 2 <= index < start + 10:
            return True
    return False


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: same_stream.py A.tks B.tks")
    first, second = entry(sys.argv[1]), entry(sys.argv[2])
    if len(first) != len(second):
        print("lengths differ: %d and %d" % (len(first), len(second)))
        return 1
    for index, (a, b) in enumerate(zip(first, second)):
        if a != b and not (in_movabs_immediate(first, index) and in_movabs_immediate(second, index)):
            print("byte %d differs: %02x and %02x" % (index, a, b))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
