#!/usr/bin/python3
"""Generated Windows paths taken apart by Python's ntpath, one per line:
path, base, drive, folder, name, extension, absolute, separated by tabs.
The folder is the text between the drive and the file name with "/" as "\\";
the extension has no dot; absolute is the path rebuilt from those parts,
joined to the base and normalised (a relative folder only, else empty). Usage: ntpath_check.py COUNT SEED"""
import ntpath
import random
import sys

PARTS = ["a", "b", "Music", "my dir", "x.y", "..", ".", "...", "file.txt", "a.b.c", "Z", "n.", ".hidden", "é"]
SEPARATORS = ["\\", "/"]


def make_path(rng):
    drive = rng.choice(["", "", "C:", "d:"])
    rooted = drive != "" or rng.random() < 0.4
    pieces = [rng.choice(PARTS) for _ in range(rng.randint(0, 5))]
    text = drive + (rng.choice(SEPARATORS) if rooted else "")
    for i, piece in enumerate(pieces):
        text += piece
        if i + 1 < len(pieces) or rng.random() < 0.2:
            text += rng.choice(SEPARATORS)
    return text


def split(path, base):
    drive, rest = ntpath.splitdrive(path)
    tail = ntpath.basename(path)
    folder = rest[: len(rest) - len(tail)].replace("/", "\\")
    name, extension = ntpath.splitext(tail)
    extension = extension.replace(".", "")
    absolute = ""
    if folder and not folder.startswith("\\") and base:
        # The path as its parts rebuild it: an extension of dots alone goes.
        rebuilt = folder + name + ("." + extension if extension else "")
        absolute = ntpath.normpath(ntpath.join(base, rebuilt))
    return drive, folder, name, extension, absolute


def main():
    count = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    out = sys.stdout.buffer
    for _ in range(count):
        path = make_path(rng)
        base = rng.choice(["C:\\Proj", "C:\\Proj\\Sub\\", "\\root", "D:\\"])
        fields = (path, base) + split(path, base)
        out.write("\t".join(fields).encode("cp1252") + b"\n")


main()
