#!/usr/bin/python3
"""Writes vectors.bin beside this script: the outputs' bits of every stream
template primitive over the generated inputs of tests/stream/TemplateVectors.h,
as the 64-bit build computes them.

    /usr/bin/python3 tests/data/templates/make_vectors.py build/asan/tools/tk_template_vectors/tk_template_vectors
"""
import os
import subprocess
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_vectors.py PATH_TO_tk_template_vectors")
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vectors.bin")
    subprocess.run([sys.argv[1], target], check=True)
    print("wrote", target, os.path.getsize(target), "bytes")


if __name__ == "__main__":
    main()
