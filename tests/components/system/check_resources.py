#!/usr/bin/env python3
"""Checks the replacement modules 4500 to 4565: tkdump --resource N prints the
label of each, in resource order, and two runs of the generator write the
same source byte for byte.

Usage: check_resources.py TKDUMP MAKE_MODULE_RESOURCES [labels[K/N]|generator]

labelsK/N checks every N-th module from the K-th, so that the checks can run
in several test entries.
"""
import filecmp
import os
import subprocess
import sys
import tempfile

LABELS = [
    "Dummy", "ADSR", "Slider - Horizontal", "Server", "Client", "Int Add", "To PolyInt", "Float Array to Poly",
    "Int to Float", "Float to Int", "Read Int", "Read Nibbles", "Write Byte", "Is Playing", "MonoToGraph", "ADSR",
    "ADSR", "MIDI to Poly", "RampLFO", "SineLFO", "TimeInfo", "Down", "DCounter", "Biquad", "Clock", "PSection",
    "TextFile", "WFile", "GtoF", "Envelope", "MsgLog", "ARGBtoBitmap", "BmpToARGB", "Dbg", "Debug", "Graph",
    "1st Channel", "Dead Primitive", "Table", "Mem2FA", "MemAddress (32Bit ONLY)", "Read", "Read", "ReadByte",
    "Wave Array Read", "Wave Array Read", "Table Read", "vlcBitmap", "VLC", "", "Crash", "Block (depcrated)", "Chord",
    "FFT Display", "XBox360", "XBox360", "GUI (deprecated)", "FFT", "iFFT", "RealImg", "MagPhase", "GraphFFT",
    "GraphLines", "LynxMotion PS2", "Wave Display", "Log"]


def main():
    tkdump, generator = sys.argv[1], sys.argv[2]
    part = sys.argv[3] if len(sys.argv) > 3 else "all"
    shard, shards = (int(n) for n in part[6:].split("/")) if part.startswith("labels") and "/" in part else (0, 1)
    failures = []
    for offset, label in enumerate(LABELS if part == "all" or part.startswith("labels") else []):
        if offset % shards != shard:
            continue
        resource = 4500 + offset
        first = subprocess.run([tkdump, "--resource", str(resource)], check=True, capture_output=True,
                               text=True).stdout.splitlines()[0]
        if not first.startswith('module "%s" ' % label):
            failures.append("%d: %s" % (resource, first))
    with tempfile.TemporaryDirectory() as folder:
        if part not in ("all", "generator"):
            return report(failures)
        a, b = os.path.join(folder, "a.cpp"), os.path.join(folder, "b.cpp")
        subprocess.run([generator, a], check=True)
        subprocess.run([generator, b], check=True)
        if not filecmp.cmp(a, b, shallow=False):
            failures.append("two generator runs differ")
    return report(failures)


def report(failures):
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
