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


def run(runner, path, peephole):
    environment = dict(os.environ, TESSARK_ASM_PEEPHOLE=peephole)
    result = subprocess.run([runner, path], capture_output=True, env=environment)
    return result.returncode, result.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runner", required=True)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    cases = sorted(path for folder in args.folders for path in glob.glob(os.path.join(folder, "*.case")))
    if not cases:
        sys.exit("no cases in " + ", ".join(args.folders))
    differ = []
    for path in cases:
        if run(args.runner, path, "1") != run(args.runner, path, "0"):
            differ.append(os.path.basename(path))
    print("%d cases, %d differ" % (len(cases), len(differ)))
    if differ:
        sys.exit("with and without the rewrite differ: " + ", ".join(differ))


if __name__ == "__main__":
    main()
