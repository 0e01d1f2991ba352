#!/usr/bin/python3
"""Runs every case of the folders through the native runner twice, with the
assembler's rewrite (TESSARK_ASM_PEEPHOLE=1) and without it (=0), and
requires the same output, byte for byte.

Usage: dsp_peephole_check.py --runner PATH FOLDER...
"""
import argparse
import glob
import os
import subprocess
import sys


def run(runner, paths, peephole):
    """Each case's output, all cases in one runner process (the switch is read once)."""
    environment = dict(os.environ, TESSARK_ASM_PEEPHOLE=peephole)
    result = subprocess.run([runner, "--each"] + paths, capture_output=True, env=environment)
    if result.returncode != 0:
        sys.exit("the runner failed (rewrite %s): %s" % (peephole, result.stderr.decode(errors="replace")))
    outputs = {}
    lines = None
    for line in result.stdout.splitlines(keepends=True):
        if line.startswith(b"case "):
            lines = outputs.setdefault(line[5:].rstrip(b"\n").decode(), [])
        elif lines is not None:
            lines.append(line)
    return outputs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runner", required=True)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    cases = sorted(path for folder in args.folders for path in glob.glob(os.path.join(folder, "*.case")))
    if not cases:
        sys.exit("no cases in " + ", ".join(args.folders))
    with_rewrite, without = run(args.runner, cases, "1"), run(args.runner, cases, "0")
    differ = [os.path.basename(path) for path in cases if with_rewrite.get(path) != without.get(path)]
    print("%d cases, %d differ" % (len(cases), len(differ)))
    if differ:
        sys.exit("with and without the rewrite differ: " + ", ".join(differ))


if __name__ == "__main__":
    main()
