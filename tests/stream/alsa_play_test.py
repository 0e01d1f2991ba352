#!/usr/bin/python3
"""The stand-alone player on a machine without any sound device: ALSA's
configuration is an empty file, so no PCM exists. Asking for a looping-ring
output device ends with exit code 2 and a message, and nothing crashes.

  alsa_play_test.py --play TESSARK_PLAY --writer TESSARK_DEMO_SCHEMATIC
"""
import argparse
import os
import subprocess
import sys
import tempfile


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--play", required=True)
    parser.add_argument("--writer", required=True)
    args = parser.parse_args()
    folder = tempfile.TemporaryDirectory()
    demo = os.path.join(folder.name, "demo.tks")
    subprocess.run([args.writer, "--out", demo], check=True, stdout=subprocess.DEVNULL)
    empty = os.path.join(folder.name, "empty.conf")
    with open(empty, "w") as config:
        config.write("\n")
    env = dict(os.environ, HOME=folder.name, ALSA_CONFIG_PATH=empty)
    for extra in (["--ds-out", "tk_out"], ["--ds-out", "Default", "--ds-in", "Default"]):
        result = subprocess.run([args.play, demo, *extra, "--seconds", "1"], env=env, capture_output=True,
                                text=True, timeout=60)
        if result.returncode != 2 or "no sound output device named" not in result.stderr:
            sys.stderr.write("exit %d, wanted 2\n%s" % (result.returncode, result.stderr))
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
