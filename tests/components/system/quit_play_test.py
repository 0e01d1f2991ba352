#!/usr/bin/python3
"""The stand-alone player stops early when a schematic's trigger reaches the
quit component: it exits 0 and its fake driver's capture is far shorter than
the seconds asked for."""
import argparse
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

SECONDS = 60
RATE = 48000


def wav_frames(path):
    """Frames in a RIFF WAV file, from its fmt and data chunks."""
    data = path.read_bytes()
    position = 12
    channels = bits = size = None
    while position + 8 <= len(data):
        name, length = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        if name == b"fmt ":
            channels, bits = struct.unpack_from("<H", data, position + 10)[0], struct.unpack_from("<H", data, position + 22)[0]
        elif name == b"data":
            size = length
        position += 8 + length + (length & 1)
    return size // (channels * bits // 8)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--play", required=True)
    parser.add_argument("--writer", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        schematic = Path(folder) / "quit.tks"
        out = Path(folder) / "out.wav"
        subprocess.run([args.writer, str(schematic)], check=True, timeout=120)
        played = subprocess.run(
            [args.play, str(schematic), "--fake-driver", "--out", str(out), "--seconds", str(SECONDS)],
            capture_output=True, text=True, timeout=240)
        if played.returncode != 0:
            print("tessark-play exited with", played.returncode, played.stderr, file=sys.stderr)
            return 1
        # The quit comes at the first tick after the load, long before half
        # of the seconds asked for.
        frames = wav_frames(out)
        if frames >= SECONDS * RATE // 2:
            print("played", frames, "frames: the quit did not stop the player", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
