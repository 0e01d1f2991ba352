#!/usr/bin/python3
"""The stand-alone player on ALSA PCMs that need no sound card.

  alsa_play_test.py CASE --play TESSARK_PLAY --writer TESSARK_DEMO_SCHEMATIC [--render DS_RENDER]

no_devices: ALSA's configuration is an empty file, so no PCM exists. Asking
for a looping-ring output device ends with exit code 2 and a message, and
nothing crashes.

demo: the demo written with --device ds plays for two seconds into tk_out, a
`file` PCM over `null` defined by the .asoundrc of a temporary HOME. The raw
file, from its first sound on, is the fake-device render of the same
schematic block for block (silence may come between blocks: a block that
found the stream lock busy, or a ring that ran dry), and numpy finds its
220 Hz tone.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy

RATE = 44100
BLOCK = 256
TONE = 220.0


def check(condition, text):
    if not condition:
        raise AssertionError(text)


def write_demo(args, folder, extra):
    demo = os.path.join(folder, "demo.tks")
    subprocess.run([args.writer, *extra, "--out", demo], check=True, stdout=subprocess.DEVNULL)
    return demo


def case_no_devices(args, folder):
    demo = write_demo(args, folder, [])
    empty = os.path.join(folder, "empty.conf")
    with open(empty, "w") as config:
        config.write("\n")
    env = dict(os.environ, HOME=folder, ALSA_CONFIG_PATH=empty)
    for extra in (["--ds-out", "tk_out"], ["--ds-out", "Default", "--ds-in", "Default"]):
        result = subprocess.run([args.play, demo, *extra, "--seconds", "1"], env=env, capture_output=True,
                                text=True, timeout=60)
        check(result.returncode == 2 and "no sound output device named" in result.stderr,
              "exit %d, wanted 2\n%s" % (result.returncode, result.stderr))


def read_frames(path):
    samples = numpy.fromfile(path, dtype="<i2")
    return samples[: len(samples) // 2 * 2].reshape(-1, 2)


def first_sound(frames):
    loud = numpy.flatnonzero(numpy.any(frames != 0, axis=1))
    return int(loud[0]) if len(loud) else -1


def match_blocks(recorded, reference):
    """Walks the recording from its first sound: each stretch is either the
    reference's next block or a silent frame. Returns the matched blocks one
    after another (the engine's blocks without the gaps) and the number of
    silent frames passed over."""
    at = first_sound(recorded)
    wanted = first_sound(reference)
    check(at >= 0 and wanted >= 0, "no sound in the recording or in the render")
    blocks = []
    silent = 0
    while at + BLOCK <= len(recorded) and wanted + BLOCK <= len(reference):
        if numpy.array_equal(recorded[at:at + BLOCK], reference[wanted:wanted + BLOCK]):
            blocks.append(recorded[at:at + BLOCK])
            at += BLOCK
            wanted += BLOCK
            continue
        check(not recorded[at].any(),
              "frame %d differs from render frame %d after %d equal blocks" % (at, wanted, len(blocks)))
        at += 1
        silent += 1
    return (numpy.concatenate(blocks) if blocks else numpy.zeros((0, 2), dtype="<i2")), silent


def tone_frequency(frames):
    signal = frames[:, 0].astype(numpy.float64)
    windowed = signal * numpy.hanning(len(signal))
    size = 1 << 22
    spectrum = numpy.abs(numpy.fft.rfft(windowed, size))
    peak = int(numpy.argmax(spectrum[1:])) + 1
    # The parabola through the peak bin and its neighbours.
    left, middle, right = numpy.log(spectrum[peak - 1:peak + 2])
    offset = 0.5 * (left - right) / (left - 2 * middle + right)
    return (peak + offset) * RATE / size


def case_demo(args, folder):
    demo = write_demo(args, folder, ["--device", "ds"])
    out = os.path.join(folder, "out.raw")
    with open(os.path.join(folder, ".asoundrc"), "w") as rc:
        rc.write('pcm.tk_out {\n type file\n slave.pcm "null"\n file "%s"\n format "raw"\n'
                 ' hint { show on description "Tessark test output" }\n}\n' % out)
    env = dict(os.environ, HOME=folder)
    env.pop("ALSA_CONFIG_PATH", None)
    result = subprocess.run([args.play, demo, "--ds-out", "tk_out", "--seconds", "2"], env=env,
                            capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, "exit %d\n%s" % (result.returncode, result.stderr))
    reference = os.path.join(folder, "render.raw")
    subprocess.run([args.render, demo, reference, "3000"], check=True, env=env, timeout=120)
    recorded = read_frames(out)
    # The render ends in the silence its device played after the stop.
    rendered = read_frames(reference)
    loud = numpy.flatnonzero(numpy.any(rendered != 0, axis=1))
    rendered = rendered[:loud[-1] + 1] if len(loud) else rendered
    check(len(recorded) >= RATE, "only %d frames were written" % len(recorded))
    matched, silent = match_blocks(recorded, rendered)
    check(len(matched) >= RATE, "only %d frames equal the render" % len(matched))
    check(silent <= len(recorded) // 10, "%d silent frames between %d equal ones" % (silent, len(matched)))
    frequency = tone_frequency(matched)
    check(abs(frequency - TONE) < 0.05, "the tone is at %.3f Hz" % frequency)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["no_devices", "demo"])
    parser.add_argument("--play", required=True)
    parser.add_argument("--writer", required=True)
    parser.add_argument("--render")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        try:
            if args.case == "no_devices":
                case_no_devices(args, folder)
            else:
                case_demo(args, folder)
        except AssertionError as error:
            sys.stderr.write("%s\n" % error)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
